/*
 * Recognises questions about tasks and the calendar in free wording and answers them through
 * AgendaService. Sentence templates pick the kind of question, and a callback then reads the day,
 * stretch of time or subject out of the match and may refuse it. Phrases of time are worked out by
 * read_span, which leans on day_of for dates and spoken_clock for clock times. Registration
 * arranges the readers as numbered look-up steps, where an absent reply passes the request on.
 * Narrow readers therefore come before the loose word look-ups that share their vocabulary.
 */
#include "services/commands.hpp"

#include "commands/command_registry.hpp"
#include "commands/offers.hpp"
#include "calendar/calendar_tables.hpp"
#include "commands/sentence_template.hpp"
#include "services/agenda.hpp"
#include "services/command_sets.hpp"
#include "services/task_table.hpp"
#include "services/time_format.hpp"
#include "services/time_parser.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace {

// One kind is enough for the template table here, and reads_tasks ignores the value it is handed.
enum class AgendaRead { tasks };

// Asking for the open tasks and reminders, for every day or for one: "tell me my reminders",
// "what are my tasks for tomorrow", "do I have any to-dos on Friday".
const TemplateTable<AgendaRead>& agenda_sentences() {
    // Built on the first call and kept. Words in square brackets may be left out, round ones offer
    // a required choice, and {day} is a slot the callback reads.
    static const TemplateTable<AgendaRead> table{
        {AgendaRead::tasks,
         "[tell me|show me|give me|read me|read out|read back|show|list|read|check|see|what "
         "are|what're|what's|whats|what is|are there|what's on|whats on|what is on|go over|go "
         "through|pull up|open] [back] "
         "[all|any] [of] (my|the) (reminders|tasks|to-dos|todos|to dos|follow-ups|followups|open "
         "tasks|to do list|to-do list|todo list|task list|chores|chores list|list of things to "
         "do|things to do) [to me|for me|out|out loud|aloud|back] "
         "[(for|on|due|due on|from)] [{day}]"},
        {AgendaRead::tasks,
         "what (did|do) (i|we) (want|need|ask you|tell you|have) to remember [(for|on)] [{day}]"},
        {AgendaRead::tasks,
         "what (was|were|am) (i|we) (supposed|meant) to (remember|do) [(for|on)] [{day}]"},
        {AgendaRead::tasks,
         "(do|have) (i|we) (have|got) (any|some) (reminders|tasks|to-dos|todos|follow-ups|things "
         "to do) "
         "[(for|on|due|due on)] [{day}]"},
        {AgendaRead::tasks,
         "what (reminders|tasks|to-dos|todos|follow-ups) (do|have) (i|we) (have|got) "
         "[(for|on|due|due on)] [{day}]"},
        {AgendaRead::tasks, "what do (i|we) (have|need|got) to do [(for|on)] [{day}]"},
        {AgendaRead::tasks, "(any|open) (reminders|tasks|to-dos|todos) [(for|on|due)] [{day}]"},
    };
    return table;
}

struct TasksAsked {
    std::optional<std::chrono::local_seconds> day;  // absent: every open task
};

// The tasks a sentence asks for, or absent when it does not ask for tasks.
std::optional<TasksAsked> reads_tasks(const std::string& lower,
                                      std::optional<std::chrono::local_seconds> reference) {
    std::optional<std::chrono::local_seconds> day;
    auto hit =
        agenda_sentences().match(without_courtesy(lower), [&](AgendaRead, const TemplateMatch& m) {
            // A sentence without a day is accepted and leaves `day` absent, which read_tasks
            // answers with the whole list.
            if (!m.has("day")) return true;
            // Today is today's date, even late in the evening when "an hour from now" is tomorrow.
            if (m["day"] == "today" || m["day"] == "tonight") {
                day = reference ? *reference : local_now();
                return true;
            }
            day = parse_when(m["day"], reference);
            // Words in the day slot that do not read as a time refuse the sentence; accepting it
            // would answer for every day although one was asked for.
            return day.has_value();
        });
    if (!hit) return std::nullopt;
    return TasksAsked{day};
}

std::optional<std::string> read_tasks(AgendaService& agenda, const CommandRequest& r) {
    auto asked = reads_tasks(r.lower, r.reference);
    if (!asked) return std::nullopt;
    // The list for one day uses its own default limit, which is also ten.
    std::string reply = asked->day ? agenda.tasks_due_text(*asked->day) : agenda.list_tasks_text(10);
    // Reminders are also those of the events created here.
    if (contains(r.lower, "remind")) {
        // A clock read here is cut to whole minutes; a given reference is used as it stands.
        const auto now = r.reference ? *r.reference : std::chrono::floor<std::chrono::minutes>(local_now());
        // The event part is added when the sentence itself speaks of reminders, so asking for
        // to-dos gives tasks alone. An empty text means no reminders are ahead, and then not even
        // the line break is added.
        if (std::string events = agenda.event_reminders_text(now, asked->day); !events.empty())
            reply += "\n" + events;
    }
    return reply;
}

// A span is answered with a list for a stretch of time. The other two both end in a search for the
// next event about a subject, but when_is is held to stricter tests because its wording fits
// nearly any question.
enum class CalendarRead { span, next_with, when_is };

// Asking what is on the calendar for a day, a part of one, two clock times or the weekend, and
// when the next meeting with someone (or about something) is. {span} is read by read_span.
const TemplateTable<CalendarRead>& calendar_sentences() {
    // Some templates are very broad: "what's {span}" fits almost any question. What keeps
    // unrelated sentences out is read_span refusing words that name no stretch of time, so
    // loosening it widens all the span templates at once.
    static const TemplateTable<CalendarRead> table{
        {CalendarRead::span,
         "(what's|whats|what is|what) [on|in] (my|the) (calendar|schedule|agenda|diary) [look "
         "like] [for|on] {span}"},
        {CalendarRead::span,
         "(what's|whats|what is|what) (on|happening|going on|planned|scheduled|up) [for|on] "
         "{span}"},
        {CalendarRead::span,
         "(what's|whats|what is) my (day|schedule|calendar|agenda) [look|looking] [like] [for|on] "
         "{span}"},
        {CalendarRead::span,
         "what (does|will) (my|the) (day|schedule|calendar|agenda) look like [for|on] {span}"},
        {CalendarRead::span,
         "(do|have|will) (i|we) (have|got|get) (anything|something|much|any meetings|meetings|any "
         "events|events|any appointments|appointments|plans|any plans) [on|in|for|planned|going "
         "on|scheduled] [my calendar|my schedule|the calendar] [on|for|at] {span}"},
        {CalendarRead::span,
         "what (do|have) (i|we) (got|have|get) [on|going on|planned|scheduled|happening] "
         "[on|for|at] "
         "{span}"},
        {CalendarRead::span,
         "what (meetings|events|appointments|plans) (do|have) (i|we) (got|have) [on|for|at] "
         "{span}"},
        {CalendarRead::span,
         "how many (meetings|events|appointments) (do|have) (i|we) (got|have) [on|for] {span}"},
        {CalendarRead::span, "(any|what) (meetings|events|appointments|plans) [on|for] {span}"},
        {CalendarRead::span,
         "(am|are) (i|we) (free|busy|available|booked|open) [on|for|at|in] {span}"},
        {CalendarRead::span,
         "is (there|anything|something) [anything|something|a meeting|an event|an appointment] "
         "(on|in) (my|the) (calendar|schedule) [on|for] {span}"},
        {CalendarRead::span,
         "(show|show me|tell me|give me|read me|read|check|open|pull up|list) [what's on|what is "
         "on|whats on] (my|the) (calendar|schedule|agenda|events|meetings) [for|on] {span}"},
        {CalendarRead::span, "[my] (calendar|schedule|agenda) (for|on) {span}"},
        {CalendarRead::span,
         "(show|show me|tell me|give me|read me|read|check|open|pull up|what's|whats|what is|how "
         "is|how's|hows) {span}"},
        {CalendarRead::span,
         "what (am|are) (i|we) (doing|up to) [on|for|at|over|in] {span}"},
        {CalendarRead::span,
         "what (do|have) (i|we) (got|have) (going on|on|planned|scheduled) [on|for|at|over] {span}"},
        {CalendarRead::span, "(any|what) plans (for|on|over) {span}"},
        {CalendarRead::next_with,
         "(when's|whens|when is|when will be|what time is) [my|the] next (meeting|call|appointment|"
         "catch up|catch-up|one-on-one|1:1|session) with {who}"},
        {CalendarRead::next_with,
         "when (do|will) (i|we) (meet|see|talk to|speak to|speak with|talk with|have a call with|"
         "have a meeting with) {who} [next|again]"},
        {CalendarRead::next_with, "when am i (meeting|seeing) {who} [next|again]"},
        {CalendarRead::when_is,
         "(when's|whens|when is|what time is|what day is) [my|the|our] [next] {what}"},
    };
    return table;
}

}  // namespace

// Reads a clock time as minutes after midnight, absent when the words are not one. A bare hour is
// given the half of the day that fits waking hours, and `after` lets the end of a range be read in
// the light of its start.
std::optional<std::chrono::minutes> spoken_clock(std::string_view said,
                                                 std::optional<std::chrono::minutes> after) {
    using namespace std::chrono;
    const std::string text = to_lower(trim(said));
    if (text == "noon" || text == "midday") return minutes{12 * 60};
    // Midnight is the end of the day, 1440 minutes, so "from 10 to midnight" has an end later than
    // its start.
    if (text == "midnight") return minutes{24 * 60};
    static const Regex clock(R"(^(\d{1,2})(?::(\d{2}))?\s*(am|pm|a\.m\.|p\.m\.)?$)");
    auto m = clock.match(text);
    if (!m) return std::nullopt;
    int hour = std::stoi(m->str(1));
    const int minute = m->str(2).empty() ? 0 : std::stoi(m->str(2));
    // The pattern admits any two digits, so 24:00 and 9:75 are turned down here.
    if (hour > 23 || minute > 59) return std::nullopt;
    const std::string half = m->str(3);
    if (!half.empty()) {
        // With am or pm the hour must be on the twelve-hour clock: "14 pm" and "0 am" are refused.
        if (hour < 1 || hour > 12) return std::nullopt;
        // The remainder turns 12 into 0 before the half is added: 12 am is 0, 12 pm is 12 and 3 pm
        // is 15. The first letter decides, which covers "p.m." as well.
        hour = hour % 12 + (half[0] == 'p' ? 12 : 0);
    } else if (hour >= 1 && hour <= 7) {
        // Without a half, 1 to 7 are taken as afternoon or evening, so "3:30" is 15:30, while 8 to
        // 11 stay in the morning. Hours of 13 and above are already on the 24-hour clock.
        hour += 12;
    }
    minutes at{hour * 60 + minute};
    // A bare end that is not after the start moves to the second half of the day. In "from 3 to
    // 11" the start is 15:00, and 11:00 is earlier, so the end becomes 23:00. An end with its own
    // am or pm is left alone, and the test on the hour keeps the sum within the day.
    if (after && at <= *after && half.empty() && hour < 12) at += hours{12};
    return at;
}

namespace {

// A stretch from `from` up to but not including `until`, with the label the reply shows.
// `whole_days` makes calendar_text compare dates alone, which brings in entries stored without a
// clock time.
struct Span {
    std::chrono::local_seconds from;
    std::chrono::local_seconds until;
    std::string label;
    bool whole_days;
};

// The date a day phrase names, at midnight: "today", "tomorrow", "friday", "january 1st",
// "3/13", "next week". A phrase with other words in it ("to do on friday") names no day.
std::optional<std::chrono::local_days> day_of(std::string_view said,
                                              std::optional<std::chrono::local_seconds> reference) {
    using namespace std::chrono;
    std::string text = to_lower(trim(said));
    static const Regex lead(R"(^(?:on|for|this coming|the)\s+)");
    text = lead.replace_all(text, "");
    const local_seconds now = reference ? *reference : local_now();
    if (text.empty()) return std::nullopt;
    // Answered directly because the pattern below does not list "today".
    if (text == "today") return floor<days>(now);
    static const Regex date_words(
        R"(^(?:(?:next|this|coming)\s+)?(?:tomorrow|day after tomorrow|monday|tuesday|wednesday|thursday|friday|saturday|sunday|mon|tue|tues|wed|thu|thur|thurs|fri|sat|sun)$|^(?:(?:jan|feb|mar|apr|may|jun|jul|aug|sep|sept|oct|nov|dec)[a-z]*\.?\s+\d{1,2}(?:st|nd|rd|th)?(?:,?\s+\d{4})?|(?:the\s+)?\d{1,2}(?:st|nd|rd|th)?(?:\s+of)?\s+(?:jan|feb|mar|apr|may|jun|jul|aug|sep|sept|oct|nov|dec)[a-z]*(?:\s+\d{4})?|(?:the\s+)?\d{1,2}(?:st|nd|rd|th)|\d{1,2}/\d{1,2}(?:/\d{2,4})?|\d{4}-\d{2}-\d{2})$)");
    // The pattern has to fit the phrase from end to end, so parse_when is handed nothing but a
    // date and cannot pick one out of a longer sentence.
    if (!date_words.match(text)) return std::nullopt;
    // "this friday" and "next friday" both mean the coming one here.
    static const Regex which(R"(^(?:next|this|coming)\s+)");
    auto when = parse_when(which.replace_all(text, ""), now);
    if (!when) return std::nullopt;
    // Whatever clock time parse_when settled on is dropped, as callers add their own hours to
    // midnight.
    return floor<days>(*when);
}

// Gives the date as replies show it, "Fri Mar 13", by cutting the midnight time off the long form.
std::string day_label(std::chrono::local_days day) {
    const std::string dated = dated_time(std::chrono::local_seconds{day});
    return dated.substr(0, dated.find(" · "));
}

// The stretch of time a phrase names: a day, a part of a day ("friday afternoon", "tonight"),
// two clock times on a day ("between 2 and 5 today"), or the weekend.
std::optional<Span> read_span(std::string_view said,
                              std::optional<std::chrono::local_seconds> reference) {
    using namespace std::chrono;
    // Closing punctuation is removed as well, since the patterns below are anchored at both ends
    // and "friday?" would fit none of them.
    const std::string text = to_lower(trim(trim(said), " ?.!"));
    const local_seconds now = reference ? *reference : local_now();
    static const Regex weekend(R"(^(?:this |the |this coming |next )?weekend$)");
    if (weekend.match(text)) {
        const local_days today = floor<days>(now);
        // Weekdays are encoded from Sunday as 0 to Saturday as 6. On a Wednesday, 3, the sum below
        // is (6 - 3 + 7) % 7 = 3 days ahead; on a Saturday it is 0.
        const weekday wd{today};
        // Saturday of this week's weekend, or today when it is Saturday; Sunday looks back one.
        local_days saturday = today + days{(6 - static_cast<int>(wd.c_encoding()) + 7) % 7};
        // On a Sunday the sum gives (6 - 0 + 7) % 7 = 6, the Saturday to come, but the weekend
        // under way began yesterday.
        if (wd == Sunday) saturday = today - days{1};
        if (text.starts_with("next") && wd != Saturday && wd != Sunday) saturday += days{7};
        return Span{local_seconds{saturday}, local_seconds{saturday + days{2}},
                    day_label(saturday) + " – " + day_label(saturday + days{1}), true};
    }
    // "this week" is what is left of it, "next week" Monday to Sunday, "my week" this one.
    static const Regex week(R"(^(?:(?:this|the|my|this coming|coming|the rest of the|rest of the)\s+)?(week|next week|week ahead)$)");
    if (auto m = week.match(text)) {
        const local_days today = floor<days>(now);
        // Counts from Monday as 0 to Sunday as 6. On a Thursday it is 3, so next Monday is 7 - 3 =
        // 4 days off; on a Monday it is a full 7.
        const int from_monday = static_cast<int>(weekday{today}.iso_encoding()) - 1;
        const local_days next_monday = today + days{7 - from_monday};
        if (m->str(1) == "next week")
            return Span{local_seconds{next_monday}, local_seconds{next_monday + days{7}},
                        day_label(next_monday) + " – " + day_label(next_monday + days{6}), true};
        // Asked on a Thursday, "week ahead" runs through the following Wednesday, while "this
        // week" stops after Sunday. The end is excluded, so the label names the day before it.
        const local_days until = m->str(1) == "week ahead" ? today + days{7} : next_monday;
        return Span{local_seconds{today}, local_seconds{until},
                    day_label(today) + " – " + day_label(until - days{1}), true};
    }
    static const Regex between(
        R"(^(?:(.+?)\s+)?(?:between|from)\s+(\S+(?:\s*(?:am|pm))?)\s+(?:and|to|till|until|-)\s+(\S+(?:\s*(?:am|pm))?)(?:\s+(.+))?$)");
    // The day may stand before the times ("tomorrow between 2 and 5") or after them ("between 2
    // and 5 tomorrow"). Once this shape fits, a part that cannot be read makes the whole phrase
    // absent instead of trying the later shapes.
    if (auto m = between.match(text)) {
        const std::string before = m->str(1), after = m->str(4);
        // Words on both sides leave no single day to go by.
        if (!before.empty() && !after.empty()) return std::nullopt;
        const std::string day_words = before.empty() ? after : before;
        // Times without a day are meant for today.
        auto day = day_words.empty() ? std::optional<local_days>(floor<days>(now))
                                     : day_of(day_words, now);
        auto start = spoken_clock(m->str(2));
        // The start is read first because the end is judged against it: "11 to 1" gives 11:00 and
        // then 13:00.
        auto end = start ? spoken_clock(m->str(3), start) : std::nullopt;
        // The end must come later on the same day, so "5 pm to 3 pm" is refused and no range runs
        // over midnight.
        if (!day || !start || !end || *end <= *start) return std::nullopt;
        const local_seconds from = local_seconds{*day} + *start;
        const local_seconds until = local_seconds{*day} + *end;
        // The short form begins with the weekday, which the day label already has. Cutting after
        // the first space turns "Thu 02:00 PM" into "02:00 PM", for a label like "Thu Mar 12,
        // 02:00 PM–05:00 PM".
        const std::string from_text = short_time(from), until_text = short_time(until);
        return Span{from, until,
                    day_label(*day) + ", " + from_text.substr(from_text.find(' ') + 1) + "–" +
                        until_text.substr(until_text.find(' ') + 1),
                    false};
    }
    static const Regex part(
        R"(^(?:(.+?)\s+)?(?:in the\s+)?(morning|afternoon|evening|night|tonight)$)");
    if (auto m = part.match(text)) {
        std::string day_words = m->str(1);
        const std::string which = m->str(2);
        // "this morning", a bare "morning" and "tonight" all mean today.
        if (day_words == "this" || day_words.empty() || which == "tonight") {
            // "tonight" fixes the day by itself, so "friday tonight" contradicts itself and is
            // refused.
            if (which == "tonight" && !day_words.empty()) return std::nullopt;
            day_words = "today";
        }
        auto day = day_of(day_words, now);
        if (!day) return std::nullopt;
        // Hours after midnight, with morning, 8 to 12, as the starting value. Evening ends at 22,
        // while night covers the same start and runs to 24, the following midnight.
        int first = 8, last = 12;
        if (which == "afternoon") first = 12, last = 17;
        if (which == "evening") first = 17, last = 22;
        if (which == "night" || which == "tonight") first = 17, last = 24;
        const std::string name = which == "tonight" ? "night" : which;
        // The hours are added to the day's midnight, and the stretch is not a whole day, so
        // calendar_text compares full times.
        return Span{local_seconds{*day} + hours{first}, local_seconds{*day} + hours{last},
                    day_label(*day) + " " + name, false};
    }
    // What fits none of the shapes above has to be a plain day, covered from midnight to midnight.
    auto day = day_of(text, now);
    if (!day) return std::nullopt;
    return Span{local_seconds{*day}, local_seconds{*day + days{1}}, day_label(*day), true};
}

// What a calendar question came to: `span` is set when `read` is span, and `subject` for the other
// two kinds.
struct CalendarAsked {
    CalendarRead read;
    std::optional<Span> span;
    std::string subject;  // who or what, for next_with and when_is
};

// Words after "when is my next" that are not calendar entries: bills, trips, reminders and
// questions of general knowledge are answered elsewhere or not here at all.
bool plain_subject(std::string_view said) {
    // Whole words are matched, so "trip" is refused but "triplets" is not. "birthday of" is listed
    // as a phrase, which leaves "birthday dinner" as a possible calendar entry.
    static const Regex other(
        R"(\b(?:bill|bills|trip|trips|flight|flights|reminder|reminders|task|tasks|birthday of|sunset|sunrise|full moon|holiday|election|game|season|easter|christmas|thanksgiving|super bowl|eclipse)\b)");
    const std::string text = to_lower(trim(said));
    return !text.empty() && !other.search(text);
}

std::optional<CalendarAsked> reads_calendar(const std::string& lower,
                                            std::optional<std::chrono::local_seconds> reference) {
    // The callback fills this while it is still testing a match, so the contents count when `hit`
    // is set and are dropped otherwise.
    CalendarAsked asked{};
    auto hit = calendar_sentences().match(without_courtesy(lower), [&](CalendarRead read,
                                                                       const TemplateMatch& m) {
        asked.read = read;
        switch (read) {
            case CalendarRead::span:
                asked.span = read_span(m["span"], reference);
                // Refusing here when no stretch can be read leaves the sentence to the later
                // look-up steps.
                return asked.span.has_value();
            case CalendarRead::next_with:
                asked.subject = m["who"];
                return plain_subject(asked.subject);
            case CalendarRead::when_is: {
                // "when is the dentist", "when's my appointment with Dr Lee": an entry named;
                // a day asked about ("when is tomorrow") names none.
                static const Regex entry(
                    R"(^(?:appointment|meeting|call)\s+(?:with|about|for)\s+(.+)$)");
                // The tail needs a space before it, so "dentist appointment" becomes "dentist"
                // while a bare "meeting" stays whole for the generic test below.
                static const Regex generic_tail(R"(\s+(?:appointment|appt|meeting|call|session)$)");
                std::string what = trim(m["what"]);
                // Keeps the person or topic alone: "appointment with dr lee" becomes "dr lee",
                // which is what an event's text is likely to hold.
                if (auto e = entry.match(to_lower(what))) what = e->str(1);
                what = generic_tail.replace_all(what, "");
                asked.subject = what;
                static const Regex entry_words(
                    R"(\b(?:dentist|doctor|appointment|meeting|call|interview|lunch|dinner|standup|stand-up|sync|review|class|lesson|practice|session|checkup|check-up|haircut|vet|therapy|physio)\b)");
                // "when is my next meeting" stays the meeting brief.
                static const Regex generic(
                    R"(^(?:next\s+)?(?:meeting|meetings|call|calls|appointment|appointments|event|events)$)");
                // The entry words are sought in the full phrase, since "dr lee" has lost the word
                // "appointment" that shows an entry is meant. The day test uses the shortened
                // subject: "friday meeting" is cut to "friday", which names a day and is refused.
                return plain_subject(what) && !generic.match(to_lower(what)) &&
                       entry_words.search(to_lower(m["what"])) && !read_span(what, reference);
            }
        }
        return false;
    });
    if (!hit) return std::nullopt;
    return asked;
}

// Answers a calendar question, or gives nothing so that the next step can try. A stretch of time
// lists what it holds; a subject leads to the next event that mentions it.
std::optional<std::string> read_calendar(AgendaService& agenda, const CommandRequest& r) {
    auto asked = reads_calendar(r.lower, r.reference);
    if (!asked) return std::nullopt;
    if (asked->read == CalendarRead::span)
        return agenda.calendar_text(asked->span->from, asked->span->until, asked->span->label,
                                    asked->span->whole_days);
    // The subject as written, not lower-cased: the reply names it.
    std::string subject = asked->subject;
    const std::string lowered = to_lower(r.text);
    const std::size_t at = lowered.find(subject);
    // A position in the lower-cased text fits the original while both have the same length in
    // bytes, as lowering some letters can change it. When the lengths differ or the subject is not
    // found, the lower-cased subject is used.
    if (at != std::string::npos && lowered.size() == r.text.size())
        subject = r.text.substr(at, subject.size());
    // Case is ignored because the subject may now carry the user's capitals. The article goes
    // because the search looks for the words as they stand, and an event titled "Dentist" does not
    // contain "the dentist".
    static const Regex article(R"(^(?:the|my|a|an)\s+)", Regex::kCaseBlind);
    subject = trim(article.replace_all(subject, ""));
    return agenda.next_matching_text(subject, r.reference);
}

}  // namespace

void register_agenda_commands(CommandRegistry& commands, AgendaService& agenda) {
    // The agenda moves and cancels events as well as to-dos; the calendar hands the events in too.
    commands.contribute<RecordTable>(std::make_shared<RecordTable>(tasks_record_table()));
    commands.contribute<RecordTable>(std::make_shared<RecordTable>(events_record_table()));
    // The steps below hold references to the agenda and the registry, so both must live as long as
    // the commands can run.
    CommandSet set{.name = "agenda"};
    // A day, a stretch or a person named: before the look-ups below, whose words these
    // sentences share ("what's on my calendar tomorrow", "when is my next meeting with Anna").
    set.steps.push_back({{CommandStage::lookup, 5},
                         [&agenda](const CommandRequest& r) { return read_calendar(agenda, r); }});
    set.steps.push_back(
        {{CommandStage::lookup, 10},
         [&agenda](const CommandRequest& r) -> std::optional<std::string> {
             // These phrases are sought anywhere in the sentence, so the word "agenda" alone is
             // enough. Returning nothing hands the request to the next step.
             if (!contains_any(r.lower, {"what's next", "whats next", "what is next", "agenda",
                                         "schedule today", "my day", "what's on my calendar",
                                         "whats on my calendar"}))
                 return std::nullopt;
             return agenda.whats_next(r.reference);
         }});
    set.steps.push_back(
        {{CommandStage::lookup, 20},
         [&agenda, &commands](const CommandRequest& r) -> std::optional<std::string> {
             if (!contains_any(r.lower, {"prep me", "brief me", "meeting prep", "prepare me",
                                         "next meeting", "prep for my meeting"}))
                 return std::nullopt;
             // The sections are fetched for each request, so ones contributed after this
             // registration are included too.
             return agenda.next_meeting_brief(r.reference, commands.all<BriefSection>());
         }});
    // The templates come before the plain phrases of the next step, which cannot read a day: "my
    // tasks for tomorrow" would otherwise get the full list.
    set.steps.push_back({{CommandStage::lookup, 25},
                         [&agenda](const CommandRequest& r) { return read_tasks(agenda, r); }});
    set.steps.push_back({{CommandStage::lookup, 30},
                         [&agenda](const CommandRequest& r) -> std::optional<std::string> {
                             if (!contains_any(r.lower, {"list tasks", "show tasks", "my tasks",
                                                         "open tasks", "what are my tasks",
                                                         "todo list", "to-do list", "to do list"}))
                                 return std::nullopt;
                             // A change to the list is no reading of it.
                             static const Regex change(
                                 R"(^(?:please\s+)?(?:add|put|write|take|remove|cross|tick|check|clear|empty|wipe|delete|mark)\b)");
                             if (change.search(r.lower)) return std::nullopt;
                             return agenda.list_tasks_text(10);
                         }});
    set.local_phrases = {"what's next", "whats next", "what is next", "brief me", "meeting prep"};
    // These run the same readers as the steps, so a sentence is recognised by the rules that
    // answer it. Without a reference, days are worked out from the clock, but the outcome here is
    // just whether the sentence reads.
    set.local_sentences = {
        [](const std::string& lower) { return reads_tasks(lower, std::nullopt).has_value(); },
        [](const std::string& lower) { return reads_calendar(lower, std::nullopt).has_value(); }};
    set.local_patterns = {
        R"(^(what'?s next|whats next|agenda|my day)\b)",
        R"(^(list tasks|show tasks|my tasks|open tasks|todo list|to-do list)\b)",
        R"(^(prep me|brief me|meeting prep|prepare me|prep for my meeting)\b)",
    };
    set.help = {{help_line::day, 10, "what's next / brief me for my next meeting"}};
    // The day comes first in the models' context, and they cannot do without it.
    set.context = {{10, ContextAudience::every_model,
                    [&agenda, &commands](std::optional<std::chrono::local_seconds> reference) {
                        // assistant_context leaves out sections that fail with a standard
                        // exception, so one of them does not cost the models the rest of the day.
                        return agenda.assistant_context(reference, commands.all<BriefSection>(),
                                                        commands.all<DayContextSection>());
                    },
                    true}};
    // The set is moved away here, so steps, phrases and context have to be filled in before this
    // line.
    commands.add(std::move(set));
    register_task_commands(commands, agenda);
    register_change_commands(commands, agenda);
}

}  // namespace tavrin
