/*
 * Turns sentences about tasks, appointments and reminders into calls on the agenda, or on the
 * calendar when one is registered, and returns the reply to show. A handler that does not
 * recognise a sentence as its own returns nullopt before it has written anything. Most handlers
 * share one table of sentence templates; they then cut the time words from the text and make a
 * title of the rest. Registration groups the handlers into three sets, whose local patterns and
 * sentence checks partly repeat the handlers' conditions and have to be kept in step with them.
 */
#include "commands/command_registry.hpp"
#include "commands/offers.hpp"
#include "commands/sentence_template.hpp"
#include "services/agenda.hpp"
#include "services/command_sets.hpp"
#include "services/commands.hpp"
#include "services/repeat_rule.hpp"
#include "services/time_format.hpp"
#include "services/time_parser.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace {

// Sentences that open with their repeat ("every Thursday at 7pm put the bins out", "daily at 9
// take vitamin D") are reminders when they name a time of day and something to do.
bool opens_with_repeat(const std::string& lower) {
    // Only a first filter, on lowercased text: the pattern has no closing word boundary, so
    // “everything is fine” passes too. Callers go on to read_repeat and ask for a repeat at offset
    // 0, a time of day and a title.
    static const Regex opening(R"(^(?:every|each|daily|nightly|hourly|weekly|monthly|yearly|annually|on\s+(?:the|week|mon|tue|wed|thu|fri|sat|sun)))");
    return opening.contains(lower) && !is_question(lower);
}

// A repeating reminder: the task at its first occurrence, with the rule.
std::string add_repeating(AgendaService& agenda, const RepeatPhrase& repeat) {
    const std::string title = repeat.title.empty() ? "Reminder" : repeat.title;
    agenda.add_task(title, repeat.first, repeat.rule);
    std::string when = describe_repeat(repeat.rule);
    // An hourly rule has no single time of day, so none is named. Otherwise substr(4) cuts the
    // weekday from a text such as “Thu 7:00 PM”; it relies on short_time opening with a
    // three-letter day and a space.
    if (!repeat.rule.starts_with("FREQ=HOURLY")) when += " at " + short_time(repeat.first).substr(4);
    return "I’ll follow up " + when + ": " + title + " — first " + dated_time(repeat.first) + ".";
}

// What a sentence asks for, as the label of its templates below. Handlers test for their own
// labels and pass over the rest, so a new value needs both a template and a handler.
enum class ActionIntent {
    remind,
    ask_reminder,
    add_task,
    take_off_task,
    clear_tasks,
    timed_task,
    book,
    event
};

// The names of the to-do list: it is the open tasks.
#define TASK_LIST_NAMES                                                                      \
    "(to do|todo|to-do|todos|to-dos|to dos|task|tasks|chore|chores|things to do) [list]"

// Reminders and tasks as people ask for them, beyond "remind me …" and "add task …", and the
// bookings that are meetings. {body} keeps the words as written: it becomes the title.
const TemplateTable<ActionIntent>& action_sentences() {
    // Templates overlap: “add a task to call Sam” fits an add_task row and also the broad event
    // row with its free {body}. Handlers that need more than the wording pass match() a predicate
    // that turns such hits down. Slots are read by name in the handlers, so a slot renamed here
    // has to be renamed there.
    static const TemplateTable<ActionIntent> table{
        {ActionIntent::remind,
         "(make|set|create|add|set up|put in|give me|schedule) [me] [a|an|one|another] reminder "
         "(to|for|about|that|:) {body}"},
        {ActionIntent::remind,
         "(i need|i want|i'd like|i would like|we need|i'll need|i will need) [a|an] reminder "
         "(to|for|about|that) {body}"},
        {ActionIntent::ask_reminder,
         "(make|set|create|add|set up|give me) [me] [a|an|one|another] reminder [please]"},
        {ActionIntent::remind, "(make|set|create|add) [me] [a|an] reminder {body}"},
        {ActionIntent::remind, "(new|quick) reminder [:] [to|for|about] {body}"},
        {ActionIntent::remind, "reminder [:] (to|for|about) {body}"},
        {ActionIntent::remind, "(don't|do not|dont) (let me|make me) forget [to|about] {body}"},
        {ActionIntent::remind, "(i|we) (must|mustn't|can't|cannot) forget [to|about] {body}"},
        {ActionIntent::add_task,
         "(add|create|make|new|put in|set up) [a|an|new|another] (task|to-do|todo) [:] "
         "[to|for|about] {body}"},
        {ActionIntent::add_task,
         "(add|put|write|stick|jot down|pop) {body} (to|on|onto|in|into) [my|our|the] " TASK_LIST_NAMES},
        {ActionIntent::add_task,
         "(add|put) (to|on) [my|our|the] " TASK_LIST_NAMES " [:|-] {body}"},
        {ActionIntent::take_off_task,
         "(take|remove|cross|tick|check|scratch|strike|delete) {what} (off|from|off of) "
         "[my|our|the] " TASK_LIST_NAMES},
        {ActionIntent::take_off_task,
         "(cross|tick|check|scratch|strike) off {what} (on|from) [my|our|the] " TASK_LIST_NAMES},
        {ActionIntent::clear_tasks,
         "(clear|empty|wipe|clean) [out|off] [my|our|the] [whole|entire] " TASK_LIST_NAMES},
        {ActionIntent::clear_tasks,
         "(mark|tick|check) (everything|all|all tasks|all my tasks|all of my tasks) [as] "
         "(done|complete|completed|off)"},
        {ActionIntent::book,
         "book [a|an] (meeting|call|appointment|time|slot|session|meeting room|table) [{rest}]"},
        {ActionIntent::book, "book {what} with {rest}"},
        // Events put on the calendar in ordinary words: the calendar named, or the kind of event.
        {ActionIntent::event,
         "(put|add|pencil|write|stick|enter|schedule|block|mark) [in|down|out] {body} (on|in|to|into) "
         "(my|the|our) (calendar|schedule|diary|agenda|planner) [{when}]"},
        {ActionIntent::event,
         "(put|add|pencil|write|enter|block) (on|in|into) (my|the|our) "
         "(calendar|schedule|diary|agenda) [:] {body}"},
        {ActionIntent::event,
         "(add|create|make|set up|setup|arrange|plan|organize|organise|pencil in|put in) "
         "[a|an|new|another] {body}"},
        // Something to do at a time: "call mom tonight", "pay the plumber on friday".
        {ActionIntent::timed_task,
         "(call|ring|phone|pay|submit|finish|renew|water|clean|wash|return|mail|"
         "post|drop off|order|visit|check on|follow up with|feed|walk|take out|put out|pick up|"
         "collect|cancel|confirm|print|sign|file|charge|fix) {rest}"},
    };
    return table;
}

std::optional<ActionIntent> action_intent(const std::string& said) {
    auto hit = action_sentences().match(said);
    if (!hit) return std::nullopt;
    return hit->intent;
}

// Matches r.text without regard to case, not r.lower, so the query keeps the user's spelling for
// the reply. A text from which_task is returned before anything is completed, so it has to be
// asked first.
std::optional<std::string> complete_task(AgendaService& agenda, const CommandRequest& r) {
    static const Regex pattern(R"(^(done with|complete|finish|mark done|check off)\s+(.+)$)",
                               Regex::kCaseBlind | Regex::kDotAll);
    auto m = pattern.match(r.text);
    if (!m) return std::nullopt;
    std::string query = trim(trim(m->str(2)), ".");
    if (auto which = agenda.which_task(query)) return which;
    if (auto title = agenda.complete_task(query, r.reference)) return "Marked done: " + *title;
    return "I couldn't find an open task matching “" + query + "”. Say “list tasks” to see them.";
}

// The words of an event said in ordinary words, before its title is cleaned.
std::string event_title(const TitleAndWhen& split) {
    // Calendar words go first, since the tail pattern only works at the end of the text. “the
    // dentist on my calendar for” becomes “the dentist for”, then “dentist for”, then “dentist”.
    static const Regex lead(R"(^(?:(?:a|an|the|my|our|new)\s+)+)", Regex::kCaseBlind);
    static const Regex tail(R"((?:\s+(?:for|at|on|from|please))+$)", Regex::kCaseBlind);
    static const Regex calendar(R"(\s+(?:on|in|to|into)\s+(?:my|the|our)\s+(?:calendar|schedule|diary|agenda|planner)\b)",
                                Regex::kCaseBlind);
    std::string title = calendar.replace_all(split.title, "");
    title = trim(tail.replace_all(trim(lead.replace_all(trim(title), "")), ""));
    return title;
}

// How long an event lasts, as its words say: "from 2 to 3pm", "2pm to 4pm", "a 30 minute call",
// "for an hour". The words are taken out of the text; the start keeps its place ("at 2pm").
struct EventLength {
    std::string text;
    std::string until;                       // the end's clock as said, or empty
    // Set only for a stated duration; a range fills until instead, so at most one of the two is
    // present.
    std::optional<std::chrono::minutes> length;
};

EventLength event_length(const std::string& body) {
    static const Regex range(
        R"(\b(from\s+)?(\d{1,2}(?::\d{2})?)\s*([ap]m)?\s*(?:to|-|–|until|till)\s*(\d{1,2}(?::\d{2})?)\s*([ap]m)?\b)",
        Regex::kCaseBlind);
    static const Regex lasting(
        R"(\b(?:for\s+(?:an?\s+)?|an?\s+)?(\d+|half an?|an?)[- ]?(minutes?|mins?|hours?|hrs?)(?:[- ]long)?\b)",
        Regex::kCaseBlind);
    EventLength out{body, {}, {}};
    // Two bare numbers are not enough: without “from” or an am/pm on either side, “2-3 people” is
    // not read as a range.
    if (auto m = range.search(body); m && (m->has(1) || m->has(3) || m->has(5))) {
        // One am/pm serves both ends: “2 to 3pm” starts at 2pm. In “from 11 to 1pm”, 11 is greater
        // than 1, so the start becomes 11am while until is “1pm”. The modulo counts 12 as 0, which
        // keeps the start of “12 to 1pm” at 12pm.
        std::string half = m->has(3) ? m->str(3) : m->str(5);
        // "from 11 to 1pm" begins in the morning.
        if (!m->has(3) && to_lower(half) == "pm" &&
            std::stoi(m->str(2)) % 12 > std::stoi(m->str(4)) % 12)
            half = "am";
        out.until = m->str(4) + (m->has(5) ? m->str(5) : m->str(3));
        // The start goes back as “at 11am” where the range stood, so split_title_and_when meets
        // one time and not two.
        out.text = body.substr(0, m->start()) + " at " + m->str(2) + half + " " + body.substr(m->end());
        return out;
    }
    if (auto m = lasting.search(body)) {
        // "in 30 minutes" is a time, not a length.
        const std::string before = to_lower(body.substr(0, m->start()));
        if (before.ends_with("in ") || before.ends_with("within ")) return out;
        const std::string count = to_lower(m->str(1));
        // “half” stands for 30 and is not multiplied below, “a” and “an” for 1: “half an hour”
        // gives 30 minutes, “an hour” 60, “2 hours” 120. Only an hour can be halved; “half a
        // minute” leaves the text as it was.
        const long n = count.starts_with("half") ? 30 : (count == "a" || count == "an") ? 1 : std::stol(count);
        const bool hours = to_lower(m->str(2)).starts_with("h");
        if (count.starts_with("half") && !hours) return out;
        out.length = std::chrono::minutes{count.starts_with("half") ? 30 : hours ? n * 60 : n};
        out.text = body.substr(0, m->start()) + " " + body.substr(m->end());
    }
    return out;
}

// Puts the event the words name on the calendar: "lunch with Sam Friday at 12pm".
std::string schedule_words(AgendaService& agenda, EventBook* calendar, const std::string& body,
                           std::optional<std::chrono::local_seconds> reference) {
    // Length words are cut before the time is read, so the end of “from 2 to 3pm” cannot be taken
    // for the start. If no time is found, the reply asks for one and nothing is written.
    const EventLength length = event_length(body);
    auto split = split_title_and_when(length.text, reference);
    if (!split.when)
        return std::string(
            "I can schedule that — when? Try: “schedule sync with Jordan tomorrow at 2pm”.");
    // A body of nothing but time words ("at 3pm") names no meeting.
    std::string title = split.only_time ? std::string() : event_title(split);
    if (utf8_length(title) < 2) title = "Meeting";
    std::optional<std::chrono::local_seconds> end;
    if (length.length) end = *split.when + *length.length;
    if (!length.until.empty()) {
        // The end's clock is set on the day the event starts: for a 2pm start, “3pm” gives 15:00
        // that day. A clock that cannot be read, or does not fall after the start, leaves end
        // absent.
        const auto day = std::chrono::floor<std::chrono::days>(*split.when);
        const auto start = std::chrono::floor<std::chrono::minutes>(*split.when - day);
        if (auto clock = spoken_clock(length.until, start); clock && day + *clock > *split.when)
            end = day + *clock;
    }
    // The event goes to one place only: to the calendar when there is one, otherwise to the
    // agenda, whose id is quoted. The pointer may be null.
    if (calendar)
        return "Scheduled: " + title + ". " + calendar->create_event({title, *split.when, end});
    auto id = agenda.add_appointment(title, *split.when, end);
    return "Scheduled locally: " + title + " — " + dated_time(*split.when) + " (#" +
           std::to_string(id) + ").";
}

std::optional<std::string> schedule(AgendaService& agenda, EventBook* calendar,
                                    const CommandRequest& r) {
    static const Regex verb(
        R"(^(schedule|book|add (an? )?appointment|put on (my )?calendar|block)\b)");
    // The same words as verb, with the spaces after them. They are cut from r.text and not
    // r.lower, so names keep their capitals. A word added to one pattern has to be added to the
    // other.
    static const Regex lead(
        R"(^(schedule|book|add (an? )?appointment|put on (my )?calendar|block)\s+)",
        Regex::kCaseBlind);
    // "a meeting with Jordan" is Jordan; "a meeting room" keeps its words.
    static const Regex kind(R"(^(an?\s+)?(meeting|call|appointment)\s+with\s+)", Regex::kCaseBlind);
    if (!verb.match(r.lower)) return std::nullopt;
    // "book" schedules a meeting, a call or time with someone; an Uber or a hotel is not one.
    if (r.lower.starts_with("book") && action_intent(r.lower) != ActionIntent::book)
        return std::nullopt;
    // "schedule a reminder for 5pm" is a reminder, told below.
    if (const auto intent = action_intent(to_lower(without_courtesy(r.text)));
        intent == ActionIntent::remind || intent == ActionIntent::ask_reminder)
        return std::nullopt;
    std::string body = trim(lead.replace_all(r.text, ""));
    // “book a meeting with Jordan tomorrow at 2pm” has lost “book” by now and loses “a meeting
    // with” here, which leaves “Jordan tomorrow at 2pm”.
    body = kind.replace_all(body, "");
    return schedule_words(agenda, calendar, body, r.reference);
}

// Words that make what is added an event, not a list item or a task.
bool names_an_event(std::string_view body) {
    // Whole words only, anywhere in the text. put_event and the schedule set's sentence check both
    // use this list, so a word added here widens them together.
    static const Regex event_words(
        R"(\b(?:appointment|appt|meeting|call|lunch|dinner|breakfast|brunch|coffee|session|interview|party|event|class|lesson|date|game|practice|checkup|check-up|haircut|massage|reservation|visit|concert|show|match|recital|rehearsal|conference|webinar|standup|stand-up|sync|review|1:1|one-on-one)\b)",
        Regex::kCaseBlind);
    return event_words.search(body).has_value();
}

// "put dentist on my calendar for tuesday at 3pm", "add a vet appointment for 5 pm on
// saturday": an event in ordinary words.
std::optional<std::string> put_event(AgendaService& agenda, EventBook* calendar,
                                     const CommandRequest& r) {
    const std::string said = without_courtesy(r.text);
    if (is_question(said)) return std::nullopt;
    std::string body;
    // The predicate fills body while it judges a candidate, and a refused one may leave words
    // there, so body is used only after hit has been checked. A time said after the calendar's
    // name is joined to the body again: “dentist” and “for tuesday at 3pm” become one text.
    auto hit = action_sentences().match(said, [&](ActionIntent intent, const TemplateMatch& m) {
        if (intent != ActionIntent::event) return false;
        body = m["body"];
        if (m.has("when")) body += " " + m["when"];
        // "make a reminder …", "add a task …" are told elsewhere.
        static const Regex other(R"(^(?:reminder|task|to-do|todo|note|list|item)s?\b)",
                                 Regex::kCaseBlind);
        if (trim(body).empty() || other.search(trim(body))) return false;
        // The calendar named: whatever it is. Otherwise an event's word and its time.
        const std::string lower = to_lower(said);
        // A named calendar is enough even without a time, and schedule_words then asks when.
        // Without one, “add milk” is refused for lack of an event word, and “add a vet
        // appointment” for lack of a time.
        if (contains_any(lower, {"calendar", "schedule", "diary", "agenda", "planner"})) return true;
        return names_an_event(body) && split_title_and_when(body, r.reference).when.has_value();
    });
    if (!hit) return std::nullopt;
    return schedule_words(agenda, calendar, body, r.reference);
}

std::optional<std::string> add_task(AgendaService& agenda, const CommandRequest& r) {
    std::string body;
    if (r.lower.rfind("add task ", 0) == 0) {
        static const Regex lead(R"(^add task\s*)", Regex::kCaseBlind);
        body = trim(lead.replace_all(r.text, ""));
    } else {
        auto hit = action_sentences().match(without_courtesy(r.text));
        if (!hit || hit->intent != ActionIntent::add_task) return std::nullopt;
        body = hit->slots["body"];
    }
    auto split = split_title_and_when(body, r.reference);
    // When the time words leave no title, the whole body serves as one.
    std::string title = split.title.empty() ? body : split.title;
    agenda.add_task(title, split.when);
    if (split.when)
        return "Task added: " + title + " — due " + short_time(*split.when) +
               ". I’ll nudge you then.";
    return "Got it — I added the task: " + title;
}

// "cross the report off my to-do list", "clear my to do list": the to-do list is the tasks.
std::optional<std::string> change_task_list(AgendaService& agenda, const CommandRequest& r) {
    auto hit = action_sentences().match(without_courtesy(r.text));
    if (!hit) return std::nullopt;
    if (hit->intent == ActionIntent::take_off_task) {
        static const Regex article(R"(^(?:the|my|a|an)\s+)", Regex::kCaseBlind);
        const std::string query = trim(article.replace_all(trim(hit->slots["what"]), ""));
        if (auto which = agenda.which_task(query)) return which;
        if (auto title = agenda.complete_task(query, r.reference)) return "Marked done: " + *title;
        return "I couldn't find an open task matching “" + query + "”. Say “list tasks” to see them.";
    }
    if (hit->intent == ActionIntent::clear_tasks) {
        const std::vector<std::string> done = agenda.complete_all_tasks(r.reference);
        if (done.empty()) return std::string("You have no open tasks.");
        // Names at most eight: with 11 tasks done, the reply shows 8 and “(+3 more)”. The min()
        // keeps the end of the range inside a shorter list.
        std::vector<std::string> shown(done.begin(),
                                       done.begin() + static_cast<long>(std::min<std::size_t>(done.size(), 8)));
        std::string more = done.size() > 8 ? " (+" + std::to_string(done.size() - 8) + " more)" : "";
        return "Marked done: " + join(shown, ", ") + more + ". Say “undo” to bring them back.";
    }
    return std::nullopt;
}

// What is asked when a reminder names no time or nothing to be reminded of.
constexpr const char* kWhatToRemind =
    "What should I remind you about? Try: “remind me at 5pm to call Sam”.";

// Finds the body in whichever form fits, tried in this order: “remind me …”, the templates, a
// sentence that opens with its repeat, a bare “remind me”. Only an explicit request reaches the
// reading after these branches; the repeat form returns on its own, under stricter terms.
std::optional<std::string> remind(AgendaService& agenda, const CommandRequest& r) {
    static const Regex remind(R"(^remind me(?:\s+(?:to|about|of))?\s+(.+)$)",
                              Regex::kCaseBlind | Regex::kDotAll);
    const std::string said = without_courtesy(r.text);
    std::string body;
    const auto hit = action_sentences().match(said);
    if (auto m = remind.match(said)) {
        body = trim(m->str(1));
        // "remind me how this works" asks to be told something; it is no follow-up.
        static const Regex asks(R"(^(?:how|what|who|why|which|whether|if)\b)", Regex::kCaseBlind);
        if (asks.search(body)) return std::nullopt;
    } else if (hit && hit->intent == ActionIntent::ask_reminder) {
        return std::string(kWhatToRemind);
    } else if (hit && hit->intent == ActionIntent::remind) {
        body = hit->slots["body"];
    } else if (opens_with_repeat(to_lower(said))) {
        auto repeat = read_repeat(said, r.reference.value_or(std::chrono::floor<std::chrono::minutes>(local_now())));
        // No word here asks for a reminder, so more is required: the repeat at the very start, a
        // time of day and something to do. “every Thursday at 7pm put the bins out” passes;
        // without “at 7pm” it has no clock and is passed over.
        if (!repeat || repeat->starts_at != 0 || !repeat->has_clock || repeat->title.empty()) return std::nullopt;
        return add_repeating(agenda, *repeat);
    } else if (to_lower(trim(said, " .!")) == "remind me") {
        return std::string(kWhatToRemind);
    } else {
        return std::nullopt;
    }
    // Repeats are read before single times, because the split below yields no rule and the task
    // would be stored as a single one. After an explicit request no clock is needed: read_repeat
    // falls back to 09:00, and add_repeating supplies a title when none is left.
    if (auto repeat = read_repeat(body, r.reference.value_or(std::chrono::floor<std::chrono::minutes>(local_now()))))
        return add_repeating(agenda, *repeat);
    auto split = split_title_and_when(body, r.reference);
    // "set a reminder for 5pm" says when, not what: nothing is written until it is said.
    if (split.only_time) return std::string(kWhatToRemind);
    std::string title = split.title.empty() ? body : split.title;
    agenda.add_task(title, split.when);
    if (split.when) return "I’ll follow up: " + title + " — " + short_time(*split.when) + ".";
    return "Got it — I added the follow-up: " + title +
           ". Add a time next time (e.g. “remind me tomorrow at 3pm to send the proposal”).";
}

// "call mom tonight": something to do, with its time.
std::optional<std::string> timed_task(AgendaService& agenda, const CommandRequest& r) {
    const std::string said = without_courtesy(r.text);
    if (is_question(said)) return std::nullopt;
    std::optional<TitleAndWhen> split;
    // The predicate fills split and accepts only when it holds a time and more than a time, so
    // split can be read without a test once hit is set. The whole sentence is split, not the
    // {rest} slot, which keeps the verb in the title: “call mom tonight” gives “call mom”.
    auto hit = action_sentences().match(said, [&](ActionIntent intent, const TemplateMatch&) {
        if (intent != ActionIntent::timed_task) return false;
        split = split_title_and_when(said, r.reference);
        return split->when.has_value() && !split->only_time;
    });
    if (!hit) return std::nullopt;
    agenda.add_task(split->title, split->when);
    return "I’ll follow up: " + split->title + " — " + short_time(*split->when) + ".";
}

}  // namespace

// The step lambdas hold references to agenda and commands, so both have to live as long as the
// steps can run.
void register_task_commands(CommandRegistry& commands, AgendaService& agenda) {
    CommandSet tasks{.name = "tasks"};
    tasks.steps.push_back({{CommandStage::action, 10}, [&agenda](const CommandRequest& r) {
                               return complete_task(agenda, r);
                           }});
    tasks.steps.push_back({{CommandStage::action, 12}, [&agenda](const CommandRequest& r) {
                               return change_task_list(agenda, r);
                           }});
    tasks.steps.push_back({{CommandStage::action, 50},
                           [&agenda](const CommandRequest& r) { return add_task(agenda, r); }});
    tasks.steps.push_back({{CommandStage::action, 58},
                           [&agenda](const CommandRequest& r) { return timed_task(agenda, r); }});
    tasks.local_patterns = {R"(^(add task ))",
                            R"(^(done with|complete|finish|mark done|check off)\b)"};
    // Repeats the conditions of change_task_list and timed_task on lowercased text. No reference
    // time is passed, since it only matters whether a time is named, not which.
    tasks.local_sentences = {[](const std::string& lower) {
        const auto intent = action_intent(without_courtesy(lower));
        if (intent == ActionIntent::take_off_task || intent == ActionIntent::clear_tasks)
            return true;
        if (intent != ActionIntent::timed_task) return false;
        const auto split = split_title_and_when(lower);
        return split.when.has_value() && !split.only_time && !is_question(lower);
    }};
    commands.add(std::move(tasks));

    CommandSet schedule_set{.name = "schedule"};
    schedule_set.steps.push_back(
        {{CommandStage::action, 40},
         [&agenda, &commands](const CommandRequest& r) {
             // The calendar is looked up at each request and not at registration, so one
             // registered later is still found. A null result sends the event to the agenda.
             return schedule(agenda, commands.find<EventBook>(), r);
         }});
    schedule_set.steps.push_back(
        {{CommandStage::action, 42},
         [&agenda, &commands](const CommandRequest& r) {
             return put_event(agenda, commands.find<EventBook>(), r);
         }});
    schedule_set.local_phrases = {"put on my calendar", "on my calendar", "to my calendar",
                                  "in my calendar", "on the calendar"};
    schedule_set.local_patterns = {
        R"(^(schedule|book|add (an? )?appointment|put on (my )?calendar|block)\b)",
        R"(^(can you |could you |please )?(schedule|book)\b)"};
    // Narrower than put_event: an event word and a time are required even when a calendar is
    // named. “put dentist on my calendar” is covered by the phrases above instead.
    schedule_set.local_sentences = {[](const std::string& lower) {
        const std::string said = without_courtesy(lower);
        auto hit = action_sentences().match(said, [](ActionIntent intent, const TemplateMatch& m) {
            return intent == ActionIntent::event && names_an_event(m["body"]);
        });
        return hit.has_value() && !is_question(said) && split_title_and_when(said).when.has_value();
    }};
    schedule_set.help = {{help_line::scheduling, 10, "schedule lunch with Sam Friday at 12pm"}};
    commands.add(std::move(schedule_set));

    CommandSet reminders{.name = "reminders"};
    reminders.steps.push_back({{CommandStage::action, 55},
                               [&agenda](const CommandRequest& r) { return remind(agenda, r); }});
    reminders.local_patterns = {R"(^(remind me ))"};
    reminders.local_sentences = {[](const std::string& lower) {
        const std::string said = without_courtesy(lower);
        if (said.starts_with("remind me ")) return true;
        const auto intent = action_intent(said);
        // add_task is accepted here because the tasks set's own checks know only its “add task ”
        // form; this line is what recognises “put milk on my to-do list”.
        if (intent == ActionIntent::remind || intent == ActionIntent::add_task ||
            intent == ActionIntent::ask_reminder)
            return true;
        if (!opens_with_repeat(said)) return false;
        // The same conditions as in remind(), counted from the current minute because only the
        // text is at hand here.
        const auto repeat = read_repeat(said, std::chrono::floor<std::chrono::minutes>(local_now()));
        return repeat && repeat->starts_at == 0 && repeat->has_clock && !repeat->title.empty();
    }};
    commands.add(std::move(reminders));
}

}  // namespace tavrin
