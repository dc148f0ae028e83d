/*
 * Turns typed sentences into agenda tasks, reminders, calendar entries and e-mail drafts, and
 * registers those handlers with the command registry. Each handler gets the request as written and
 * in lower case, returns nullopt when the sentence is not its own, and otherwise returns the reply
 * to show, even if that reply only asks for a missing time. Regexes and a shared sentence table
 * decide who owns a sentence, so several handlers check the table's intent to leave a sentence to
 * another. Ranks within a stage set the order: completing, replying, scheduling, adding tasks,
 * reminding. The reply handler builds an artificial request and passes it through the e-mail draft
 * handler.
 */
#include "brain/commands.hpp"

#include "brain/local_brain.hpp"
#include "calendar/calendar_service.hpp"
#include "commands/command_registry.hpp"
#include "commands/sentence_template.hpp"
#include "contacts/contacts_service.hpp"
#include "mail/mail_service.hpp"
#include "services/agenda.hpp"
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
    // Only the opening is tested here, without a closing word boundary, so "on mon" also covers
    // "on monday". Callers must still check through read_repeat that a clock time and a title are
    // present.
    static const Regex opening(R"(^(?:every|each|daily|nightly|hourly|weekly|monthly|yearly|annually|on\s+(?:the|week|mon|tue|wed|thu|fri|sat|sun)))");
    return opening.contains(lower) && !is_question(lower);
}

// A repeating reminder: the task at its first occurrence, with the rule.
std::string add_repeating(AgendaService& agenda, const RepeatPhrase& repeat) {
    // The fallback serves "remind me" and the reminder templates, whose body may be nothing but
    // the repeat; the branch for sentences that open with a repeat rejects an empty title
    // beforehand.
    const std::string title = repeat.title.empty() ? "Reminder" : repeat.title;
    agenda.add_task(title, repeat.first, repeat.rule);
    std::string when = describe_repeat(repeat.rule);
    // An hourly rule gets no clock time, since it has no single one. For other rules the first
    // four characters of short_time are cut off, so that text must be at least four long or substr
    // throws; a change to its format must be matched here.
    if (!repeat.rule.starts_with("FREQ=HOURLY")) when += " at " + short_time(repeat.first).substr(4);
    return "I’ll follow up " + when + ": " + title + " — first " + dated_time(repeat.first) + ".";
}

// The text with its first letter upper-cased.
std::string capitalize(const std::string& text) {
    // Taking one UTF-8 character instead of one byte keeps a letter such as "é" whole. The rest is
    // cut by the size of the original letter, so an upper-case form of another byte length does no
    // harm.
    std::string first = utf8_prefix(text, 1);
    return to_upper(first) + text.substr(first.size());
}

// Every non-overlapping occurrence, left to right.
std::string replace_every(std::string text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t pos = 0;
    // The search resumes behind the match in the source and does not look at inserted text, so a
    // replacement containing `from` cannot loop. `from` must not be empty: pos would then stand
    // still and the loop would not end.
    for (std::size_t hit; (hit = text.find(from, pos)) != std::string::npos;
         pos = hit + from.size()) {
        out.append(text, pos, hit - pos);
        out.append(to);
    }
    out.append(text, pos);
    return out;
}

// remind and add_task lead to a stored task titled from the {body} slot. book is only a gate for
// schedule(), which takes the title from the text with its own patterns.
enum class ActionIntent { remind, add_task, book };

// Reminders and tasks as people ask for them, beyond "remind me …" and "add task …", and the
// bookings that are meetings. {body} keeps the words as written: it becomes the title.
const TemplateTable<ActionIntent>& action_sentences() {
    // Built once, on first use, and shared by the handlers and the local-sentence check, so a new
    // row changes both what is executed and what counts as local. "book lunch with Sam" fits the
    // last row, while "book an Uber" fits neither booking row.
    static const TemplateTable<ActionIntent> table{
        {ActionIntent::remind,
         "(make|set|create|add|set up|put in|give me|schedule) [me] [a|an|one|another] reminder "
         "(to|for|about|that|:) {body}"},
        {ActionIntent::remind,
         "(i need|i want|i'd like|i would like|we need|i'll need|i will need) [a|an] reminder "
         "(to|for|about|that) {body}"},
        {ActionIntent::remind, "(make|set|create|add) [me] [a|an] reminder {body}"},
        {ActionIntent::remind, "(new|quick) reminder [:] [to|for|about] {body}"},
        {ActionIntent::remind, "reminder [:] (to|for|about) {body}"},
        {ActionIntent::remind, "(don't|do not) let me forget [to|about] {body}"},
        {ActionIntent::add_task,
         "(add|create|make|new|put in|set up) [a|an|new|another] (task|to-do|todo) [:] "
         "[to|for|about] {body}"},
        {ActionIntent::add_task, "(add|put) {body} (to|on) my (tasks|task list|to-dos|todos)"},
        {ActionIntent::book,
         "book [a|an] (meeting|call|appointment|time|slot|session|meeting room) [{rest}]"},
        {ActionIntent::book, "book {what} with {rest}"},
    };
    return table;
}

// For callers that need only the kind of sentence. add_task() and remind() match the table
// themselves, because they also need the slot, taken from text in its original case.
std::optional<ActionIntent> action_intent(const std::string& said) {
    auto hit = action_sentences().match(said);
    if (!hit) return std::nullopt;
    return hit->intent;
}

std::optional<std::string> complete_task(AgendaService& agenda, const CommandRequest& r) {
    static const Regex pattern(R"(^(done with|complete|finish|mark done|check off)\s+(.+)$)",
                               Regex::kCaseBlind | Regex::kDotAll);
    // Matched on the text as typed, so the query keeps its capitals: "Done with the invoice."
    // gives "the invoice". An unknown task still gets an answer, not nullopt, so these opening
    // words are claimed either way.
    auto m = pattern.match(r.text);
    if (!m) return std::nullopt;
    std::string query = trim(trim(m->str(2)), ".");
    if (auto title = agenda.complete_task(query, r.reference)) return "Marked done: " + *title;
    return "I couldn't find an open task matching “" + query + "”. Say “list tasks” to see them.";
}

std::optional<std::string> schedule(AgendaService& agenda, CalendarService* calendar,
                                    const CommandRequest& r) {
    static const Regex verb(
        R"(^(schedule|book|add (an? )?appointment|put on (my )?calendar|block)\b)");
    static const Regex lead(
        R"(^(schedule|book|add (an? )?appointment|put on (my )?calendar|block)\s+)",
        Regex::kCaseBlind);
    static const Regex kind(R"(^(a\s+)?(meeting|call|appointment)\s+(with\s+)?)",
                            Regex::kCaseBlind);
    // The verb is tested on the lower-case text, but stripped from the original below, so that
    // names in the title keep their capitals. The verb lists in `verb` and `lead` must stay the
    // same.
    if (!verb.match(r.lower)) return std::nullopt;
    // "book" schedules a meeting, a call or time with someone; an Uber or a hotel is not one.
    if (r.lower.starts_with("book") && action_intent(r.lower) != ActionIntent::book)
        return std::nullopt;
    // The verb has to go first, because `kind` is anchored to the start: "Schedule a call with
    // Jordan tomorrow at 2pm" becomes "a call with Jordan tomorrow at 2pm", then "Jordan tomorrow
    // at 2pm".
    std::string body = trim(lead.replace_all(r.text, ""));
    body = kind.replace_all(body, "");
    auto split = split_title_and_when(body, r.reference);
    // Without a time nothing is stored; the reply asks for one and the user has to send the whole
    // sentence again.
    if (!split.when)
        return std::string(
            "I can schedule that — when? Try: “schedule sync with Jordan tomorrow at 2pm”.");
    // A body of nothing but time words ("at 3pm") names no meeting.
    std::string title = split.only_time || utf8_length(split.title) < 2 ? "Meeting" : split.title;
    // The entry goes to one place only: the calendar service when there is one, whose own answer
    // ends the reply, otherwise the agenda, whose id is shown.
    if (calendar) return "Scheduled: " + title + ". " + calendar->create_event(title, *split.when);
    auto id = agenda.add_appointment(title, *split.when);
    return "Scheduled locally: " + title + " — " + dated_time(*split.when) + " (#" +
           std::to_string(id) + ").";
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
    // If splitting off the time leaves no title, the whole body becomes the title, so the task is
    // not stored without a name. `when` may be empty, which stores a task with no due time.
    std::string title = split.title.empty() ? body : split.title;
    agenda.add_task(title, split.when);
    if (split.when)
        return "Task added: " + title + " — due " + short_time(*split.when) +
               ". I’ll nudge you then.";
    return "Got it — I added the task: " + title;
}

std::optional<std::string> remind(AgendaService& agenda, const CommandRequest& r) {
    static const Regex remind(R"(^remind me(?:\s+to)?\s+(.+)$)",
                              Regex::kCaseBlind | Regex::kDotAll);
    // The original case is kept here because the body becomes the title; only the test for an
    // opening repeat uses a lower-case copy.
    const std::string said = without_courtesy(r.text);
    std::string body;
    if (auto m = remind.match(said)) {
        body = trim(m->str(1));
        // "remind me how this works" asks to be told something; it is no follow-up.
        static const Regex asks(R"(^(?:how|what|who|why|which|whether|if)\b)", Regex::kCaseBlind);
        // This check applies to the "remind me" form alone. A template sentence such as "set a
        // reminder about what to pack" has already said that it wants a reminder.
        if (asks.search(body)) return std::nullopt;
    } else if (auto hit = action_sentences().match(said); hit && hit->intent == ActionIntent::remind) {
        body = hit->slots["body"];
    } else if (opens_with_repeat(to_lower(said))) {
        auto repeat = read_repeat(said, r.reference.value_or(std::chrono::floor<std::chrono::minutes>(local_now())));
        // Without the words "remind me" the sentence must prove itself: the repeat at its very
        // start, a clock time and something to do. The local-sentence check in
        // register_action_commands repeats these conditions, so change both together.
        if (!repeat || repeat->starts_at != 0 || !repeat->has_clock || repeat->title.empty()) return std::nullopt;
        return add_repeating(agenda, *repeat);
    } else {
        return std::nullopt;
    }
    // A repeat is looked for before a single date; otherwise "remind me every Thursday at 7pm to
    // put the bins out" could be stored as a one-time task. When the request has no reference
    // time, the current local time, cut to the minute, is used.
    if (auto repeat = read_repeat(body, r.reference.value_or(std::chrono::floor<std::chrono::minutes>(local_now()))))
        return add_repeating(agenda, *repeat);
    auto split = split_title_and_when(body, r.reference);
    std::string title = split.title.empty() ? body : split.title;
    agenda.add_task(title, split.when);
    if (split.when) return "I’ll follow up: " + title + " — " + short_time(*split.when) + ".";
    return "Got it — I added the follow-up: " + title +
           ". Add a time next time (e.g. “remind me tomorrow at 3pm to send the proposal”).";
}

std::optional<std::string> email_draft(ContactsService* contacts, const CommandRequest& r) {
    // The phrases may stand anywhere in the sentence. They are listed again in trigger_pattern,
    // which removes them from the hint; a phrase added only here would end up in the body of the
    // draft.
    static const std::vector<std::string> triggers{"draft email", "write email", "compose email",
                                                   "email to", "draft a reply"};
    bool triggered = false;
    for (const auto& trigger : triggers)
        triggered = triggered || contains(r.lower, trigger);
    if (!triggered) return std::nullopt;

    static const Regex trigger_pattern(
        "draft email|write email|compose email|email to|draft a reply", Regex::kCaseBlind);
    // Example: "Draft email to Jordan about the invoice" leaves " to Jordan about the invoice".
    // The recipient pattern then takes "to Jordan about", and trimming leaves "the invoice" for
    // the body.
    std::string hint = trigger_pattern.replace_all(r.text, "");

    static const Regex to_pattern(
        R"(\bto\s+([A-Za-z][\w.']*)\b(?:\s+(about|regarding|re|canceling|cancelling|cancel|for|on))?)",
        Regex::kCaseBlind);
    // A full address after "to" is taken whole: it is where the draft goes, and its name part
    // would otherwise greet "Hi jordan," and leave "@example.com" in the body.
    static const Regex to_address(
        R"(\bto\s+([\w.+'-]+@[\w-]+(?:\.[\w-]+)+)(?:\s+(about|regarding|re|canceling|cancelling|cancel|for|on)\b)?)",
        Regex::kCaseBlind);
    std::string recipient, address;
    // In this branch `recipient` stays empty, so the draft opens with "Hi," and the address
    // appears only in the sending line at the end.
    if (auto m = to_address.search(hint)) {
        address = m->str(1);
        hint = hint.substr(0, m->start()) + hint.substr(m->end());
    } else if (auto m = to_pattern.search(hint)) {
        recipient = trim(m->str(1));
        hint = hint.substr(0, m->start()) + hint.substr(m->end());
        // A name the contact list knows with an address: greeted in full, and sendable.
        if (contacts) {
            const auto hits = contacts->search(recipient, 1);
            // A contact without an address changes nothing: the name stays as typed and no sending
            // line is added.
            if (!hits.empty() && !hits.front().email.empty()) {
                address = hits.front().email;
                recipient = hits.front().name;
            }
        }
    }
    hint = trim(trim(hint), " :-\n");
    static const Regex article(R"(^an? )", Regex::kCaseBlind);
    hint = article.replace_all(hint, "");
    // Reached when the request named no topic, as in "draft email to Sam"; the sentence in the
    // body needs some content.
    if (hint.empty()) hint = "following up on our conversation";

    const std::string& lower = r.lower;
    // The first hit wins and the whole request is searched, not just the hint: "thank Sam and
    // cancel the meeting" gets "Canceling our meeting".
    std::string subject = contains(lower, "cancel")  ? "Canceling our meeting"
                          : contains(lower, "thank") ? "Thank you"
                          : contains(lower, "meeting") || contains(lower, "reschedul")
                              ? "Meeting update"
                              : "Following up";
    std::string body = (recipient.empty() ? std::string("Hi,") : "Hi " + recipient + ",") +
                       "\n\nI hope you're doing well. " + capitalize(hint) +
                       "\n\nPlease let me know if you have any questions.\n\nBest regards";
    EmailText polished = LocalBrain::polish_email(subject, body);
    std::string reply =
        "Here's a professional draft — opening Compose so you can edit and send:\n\nSubject: " +
        polished.subject + "\n\n" + polished.body;
    if (!address.empty())
        reply += "\n\nTo send via Tavrin: send email to " + address + " subject " +
                 polished.subject + " body " + polished.body;
    return reply;
}

// "reply to <subject, sender or words of the message> [about <topic>]": the recent message's
// context and a draft answering it.
std::optional<std::string> reply_draft(MailService& mail, ContactsService* contacts,
                                       const CommandRequest& r) {
    // "remind me to reply to Sam" and "add a task to reply to …" ask for a reminder or a task.
    if (r.lower.starts_with("remind me") || action_intent(without_courtesy(r.lower))) return std::nullopt;
    // The lazy first group ends at the first " about ": "reply to Sam about the budget" gives
    // query "Sam" and topic "the budget". Without "about" the topic stays empty and is filled in
    // further down.
    static const Regex form(
        R"((?:reply to|draft a reply to|draft reply to)\s+(.+?)(?:\s+about\s+(.+))?$)",
        Regex::kCaseBlind | Regex::kDotAll);
    std::string query, topic;
    if (auto m = form.search(r.text)) {
        query = trim(m->str(1));
        topic = trim(m->str(2));
    } else if (contains(r.lower, "draft a reply")) {
        static const Regex lead(R"(^.*?draft a reply\s*)", Regex::kCaseBlind | Regex::kDotAll);
        query = lead.replace_all(r.text, "");
        // A bare "draft a reply" leaves nothing to search for, so the full sentence serves as the
        // query.
        if (query.empty()) query = r.text;
    } else {
        return std::nullopt;
    }
    const std::string context = mail.reply_draft_context(query);
    // The mail service reports failure in plain text, recognised only by these openings. They are
    // passed on without a draft, so new wording there needs a matching entry here.
    if (context.starts_with("No ") || context.starts_with("Could not") ||
        context.starts_with("Provide"))
        return context;
    std::optional<std::string> subject;
    for (const std::string& line : split(context, "\n")) {
        if (to_lower(line).starts_with("subject:")) {
            // The prefix test guarantees a colon, so find cannot fail. Only the first one splits
            // the line: "Subject: Re: Budget" gives "Re: Budget".
            subject = trim(line.substr(line.find(':') + 1));
            break;
        }
    }
    if (topic.empty()) topic = "replying to: " + (subject ? *subject : query);
    // The words "draft a reply" are what trigger email_draft(), so it does return a draft. In the
    // default topic the colon after "replying to" keeps the recipient patterns, which need a space
    // after "to", from reading the next word as a name.
    const std::string text = "draft a reply about " + topic;
    const std::string lower = to_lower(text);
    const CommandRequest draft_request{text, lower, r.reference};
    return trim(context + "\n\n" + email_draft(contacts, draft_request).value_or(""));
}

}  // namespace

// The handlers keep a reference to the agenda and copies of the two pointers, so all three
// services must outlive the registered commands. `calendar` and `contacts` may be null.
void register_action_commands(CommandRegistry& commands, AgendaService& agenda,
                              CalendarService* calendar, ContactsService* contacts) {
    CommandSet tasks{.name = "tasks"};
    tasks.steps.push_back({{CommandStage::action, 10}, [&agenda](const CommandRequest& r) {
                               return complete_task(agenda, r);
                           }});
    tasks.steps.push_back({{CommandStage::action, 50},
                           [&agenda](const CommandRequest& r) { return add_task(agenda, r); }});
    // Only the plain "add task" is listed; the freer wordings are recognised by the sentence check
    // of the reminders set, which accepts the add_task intent too.
    tasks.local_patterns = {R"(^(add task ))",
                            R"(^(done with|complete|finish|mark done|check off)\b)"};
    commands.add(std::move(tasks));

    CommandSet schedule_set{.name = "schedule"};
    schedule_set.steps.push_back(
        {{CommandStage::action, 40},
         [&agenda, calendar](const CommandRequest& r) { return schedule(agenda, calendar, r); }});
    schedule_set.local_phrases = {"put on my calendar"};
    schedule_set.local_patterns = {
        R"(^(schedule|book|add (an? )?appointment|put on (my )?calendar|block)\b)",
        R"(^(can you |could you |please )?(schedule|book)\b)"};
    schedule_set.help = {{help_line::scheduling, 10, "schedule lunch with Sam Friday at 12pm"}};
    commands.add(std::move(schedule_set));

    CommandSet reminders{.name = "reminders"};
    reminders.steps.push_back({{CommandStage::action, 55},
                               [&agenda](const CommandRequest& r) { return remind(agenda, r); }});
    reminders.local_patterns = {R"(^(remind me ))"};
    // Answers yes or no without storing anything. It receives only the text, so the current time
    // stands in for the request's reference. A book intent is not accepted here, since the
    // schedule set's patterns cover "book".
    reminders.local_sentences = {[](const std::string& lower) {
        const std::string said = without_courtesy(lower);
        const auto intent = action_intent(said);
        if (intent == ActionIntent::remind || intent == ActionIntent::add_task) return true;
        if (!opens_with_repeat(said)) return false;
        const auto repeat = read_repeat(said, std::chrono::floor<std::chrono::minutes>(local_now()));
        return repeat && repeat->starts_at == 0 && repeat->has_clock && !repeat->title.empty();
    }};
    commands.add(std::move(reminders));

    // The template answers only when the local model could not.
    CommandSet drafts{.name = "email_drafts"};
    drafts.steps.push_back({{CommandStage::drafting, 10}, [contacts](const CommandRequest& r) {
                                return email_draft(contacts, r);
                            }});
    drafts.local_phrases = {"draft email", "write email", "compose email", "draft a reply"};
    drafts.local_patterns = {
        R"(^(draft email|write email|compose email|email to|draft a reply)\b)"};
    commands.add(std::move(drafts));
}

void register_reply_commands(CommandRegistry& commands, MailService& mail,
                             ContactsService* contacts) {
    // After sending an e-mail and before scheduling; the mail set keeps "reply to" local.
    CommandSet replies{.name = "mail_replies"};
    replies.steps.push_back(
        {{CommandStage::action, 30},
         [&mail, contacts](const CommandRequest& r) { return reply_draft(mail, contacts, r); }});
    commands.add(std::move(replies));
}

EmailText LocalBrain::polish_email(std::string_view subject, std::string_view body) {
    std::string text = " " + std::string(body) + " ";
    static const std::pair<std::string_view, std::string_view> fixes[] = {
        {" i ", " I "},          {" im ", " I'm "},     {" i've ", " I've "},
        {" dont ", " don't "},   {" cant ", " can't "}, {" wont ", " won't "},
        {" thats ", " that's "}, {" its ", " it's "},   {"  ", " "},
    };
    // The pairs run in order, each on the result of the one before. Matching is exact in case and
    // needs real spaces, so a word next to a line break or comma is left alone and the blank lines
    // between paragraphs survive.
    for (const auto& [from, to] : fixes)
        text = replace_every(text, from, to);
    text = trim(text);
    // The empty test must come first, because back() on an empty string is undefined.
    if (text.empty() || (text.back() != '.' && text.back() != '!' && text.back() != '?'))
        text += ".";
    std::string clean_subject = trim(subject);
    if (clean_subject.empty()) clean_subject = "Following up";
    return {capitalize(clean_subject), text};
}

}  // namespace tavrin
