/*
 * Registers the look-up commands for the agenda, and command sets for mail, messaging, contacts
 * and documents that work without a connected service. Each step tests the lower-cased utterance
 * and returns nothing when it does not fit, which hands the utterance to the next step; a returned
 * text ends the cascade. Beside its steps a set carries phrases, sentences and patterns that mark
 * an utterance as local, and lines for the help text. The task templates serve both purposes: the
 * step that answers and the test for local sentences go through the same reader.
 */
#include "brain/commands.hpp"

#include "commands/command_registry.hpp"
#include "commands/contacts_sentences.hpp"
#include "commands/mail_sentences.hpp"
#include "commands/sentence_template.hpp"
#include "services/agenda.hpp"
#include "services/time_parser.hpp"
#include "util/text.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace {

// The template table needs a key type; with a single value the key carries no information, and the
// match callback ignores it.
enum class AgendaRead { tasks };

// Asking for the open tasks and reminders, for every day or for one: "tell me my reminders",
// "what are my tasks for tomorrow", "do I have any to-dos on Friday".
const TemplateTable<AgendaRead>& agenda_sentences() {
    // Built once, on first use, and then shared by all calls. In "what are my tasks for tomorrow"
    // the first template takes "what are", "my", "tasks" and "for", and leaves "tomorrow" as the
    // day; "tell me my reminders" fits the same template with no day at all.
    static const TemplateTable<AgendaRead> table{
        {AgendaRead::tasks,
         "[tell me|show me|give me|read me|read out|show|list|read|check|see|what "
         "are|what're|what's|whats|what is|are there] "
         "[all|any] [of] (my|the) (reminders|tasks|to-dos|todos|to dos|follow-ups|followups|open "
         "tasks) "
         "[(for|on|due|due on|from)] [{day}]"},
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

// Wrapped in an optional by reads_tasks(), this separates three cases: not about tasks, about all
// open tasks, and about the tasks of one day.
struct TasksAsked {
    std::optional<std::chrono::local_seconds> day;  // absent: every open task
};

// The tasks a sentence asks for, or absent when it does not ask for tasks.
std::optional<TasksAsked> reads_tasks(const std::string& lower,
                                      std::optional<std::chrono::local_seconds> reference) {
    std::optional<std::chrono::local_seconds> day;
    auto hit =
        agenda_sentences().match(without_courtesy(lower), [&](AgendaRead, const TemplateMatch& m) {
            if (!m.has("day")) return true;
            // Today is today's date, even late in the evening when "an hour from now" is tomorrow.
            if (m["day"] == "today" || m["day"] == "tonight") {
                day = reference ? *reference : local_now();
                return true;
            }
            day = parse_when(m["day"], reference);
            return day.has_value();
        });
    if (!hit) return std::nullopt;
    return TasksAsked{day};
}

// Returns nothing for a sentence that is not about tasks, so that the cascade goes on.
std::optional<std::string> read_tasks(AgendaService& agenda, const CommandRequest& r) {
    auto asked = reads_tasks(r.lower, r.reference);
    if (!asked) return std::nullopt;
    return asked->day ? agenda.tasks_due_text(*asked->day) : agenda.list_tasks_text(10);
}

}  // namespace

// The steps keep a reference to the agenda service, not a copy, so the service must outlive the
// registry's use of them.
void register_agenda_commands(CommandRegistry& commands, AgendaService& agenda) {
    CommandSet set{.name = "agenda"};
    // The phrases may stand anywhere in the utterance, so the order decides overlaps: "what's next
    // meeting" contains phrases of this step and of the following one and is answered here, while
    // "what's my next meeting" contains only "next meeting" and goes on to the brief.
    set.steps.push_back(
        {{CommandStage::lookup, 10},
         [&agenda](const CommandRequest& r) -> std::optional<std::string> {
             if (!contains_any(r.lower, {"what's next", "whats next", "what is next", "agenda",
                                         "schedule today", "my day", "what's on my calendar",
                                         "whats on my calendar"}))
                 return std::nullopt;
             return agenda.whats_next(r.reference);
         }});
    set.steps.push_back(
        {{CommandStage::lookup, 20},
         [&agenda](const CommandRequest& r) -> std::optional<std::string> {
             if (!contains_any(r.lower, {"prep me", "brief me", "meeting prep", "prepare me",
                                         "next meeting", "prep for my meeting"}))
                 return std::nullopt;
             return agenda.next_meeting_brief(r.reference);
         }});
    // Has to come before the plain phrases at 30: "my tasks for tomorrow" also contains "my
    // tasks", and that step would list the open tasks without regard to the day.
    set.steps.push_back({{CommandStage::lookup, 25},
                         [&agenda](const CommandRequest& r) { return read_tasks(agenda, r); }});
    set.steps.push_back({{CommandStage::lookup, 30},
                         [&agenda](const CommandRequest& r) -> std::optional<std::string> {
                             if (!contains_any(r.lower, {"list tasks", "show tasks", "my tasks",
                                                         "open tasks", "what are my tasks",
                                                         "todo list", "to-do list", "to do list"}))
                                 return std::nullopt;
                             return agenda.list_tasks_text(10);
                         }});
    set.local_phrases = {"what's next", "whats next", "what is next", "brief me", "meeting prep"};
    // Only whether the sentence is about tasks matters here, not the date it names, so no
    // reference time is passed.
    set.local_sentences = {
        [](const std::string& lower) { return reads_tasks(lower, std::nullopt).has_value(); }};
    // Narrower than the steps: the patterns hold only at the start of the text and at a word end.
    // "agenda for today" fits, but "what is on the agenda" does not, although the first step would
    // answer it once it got there.
    set.local_patterns = {
        R"(^(what'?s next|whats next|agenda|my day)\b)",
        R"(^(list tasks|show tasks|my tasks|open tasks|todo list|to-do list)\b)",
        R"(^(prep me|brief me|meeting prep|prepare me|prep for my meeting)\b)",
    };
    set.help = {{help_line::day, 10, "what's next / brief me for my next meeting"}};
    commands.add(std::move(set));
}

// The mail, contacts and documents steps answer with a fixed text. Returning it, and not nothing,
// stops the cascade, so the local model is not asked to answer for a service it cannot reach.
void register_unconnected_service_commands(CommandRegistry& commands) {
    CommandSet mail{.name = "mail"};
    // Writing phrases are ruled out first because look-ups run before actions. "send email about
    // my inbox" contains "my inbox", yet it is declined here and taken by the action step below;
    // "draft email about unread mail" is declined by both and stays free for later steps.
    mail.steps.push_back(
        {{CommandStage::lookup, 40}, [](const CommandRequest& r) -> std::optional<std::string> {
             if (contains_any(r.lower, {"send email", "email send", "reply to ", "draft email",
                                        "write email", "compose email"}) ||
                 !contains_any(r.lower,
                               {"triage inbox", "check inbox", "inbox triage", "unread mail",
                                "check email", "check my email", "show inbox", "my inbox",
                                "what's in my inbox", "whats in my inbox"}))
                 return std::nullopt;
             return std::string("Mail service unavailable.");
         }});
    mail.steps.push_back(
        {{CommandStage::action, 20}, [](const CommandRequest& r) -> std::optional<std::string> {
             // "send email" counts anywhere in the text, but "email send" only at its start, since
             // rfind() with position 0 can match nowhere else.
             if (!contains(r.lower, "send email") && r.lower.rfind("email send", 0) != 0)
                 return std::nullopt;
             return std::string("Mail service unavailable.");
         }});
    describe_mail_commands(mail);
    commands.add(std::move(mail));

    // Chat sentences stay local and end with the local model or the help text.
    CommandSet messaging{.name = "messaging"};
    messaging.local_phrases = {"slack recent", "check slack", "send slack", "whatsapp",
                               "open whatsapp"};
    // After an alternative that ends in a space, \b asks for a word character next: "slack recent"
    // fits, "slack #general" does not.
    messaging.local_patterns = {R"(^(send slack|slack |whatsapp |open whatsapp)\b)"};
    messaging.help = {{help_line::mail_and_chat, 20, "slack recent / send slack to #general …"},
                      {help_line::whatsapp, 10,
                       "whatsapp +15551212 hello / open whatsapp to +1555… about follow up"}};
    commands.add(std::move(messaging));

    CommandSet contacts{.name = "contacts"};
    contacts.steps.push_back(
        {{CommandStage::lookup, 50}, [](const CommandRequest& r) -> std::optional<std::string> {
             if (!asks_contacts(r.lower)) return std::nullopt;
             return std::string("Contacts service unavailable.");
         }});
    describe_contacts_commands(contacts);
    commands.add(std::move(contacts));

    CommandSet documents{.name = "documents"};
    // The space closing "find doc " keeps "find doctor" from being taken for a document search;
    // "find document" therefore needs its own entry.
    documents.steps.push_back(
        {{CommandStage::lookup, 70}, [](const CommandRequest& r) -> std::optional<std::string> {
             if (!contains_any(r.lower,
                               {"index documents", "index docs", "find document", "find doc ",
                                "search documents", "search docs", "document roots"}))
                 return std::nullopt;
             return std::string("Documents service unavailable.");
         }});
    documents.local_phrases = {"index documents", "index docs", "find document", "search documents",
                               "search docs"};
    documents.local_patterns = {
        R"(^(index documents|index docs|find document|find doc |search documents|search docs)\b)"};
    documents.help = {{help_line::workspace, 30, "find document proposal"}};
    commands.add(std::move(documents));
}

}  // namespace tavrin
