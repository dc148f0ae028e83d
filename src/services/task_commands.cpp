#include "commands/command_registry.hpp"
#include "commands/offers.hpp"
#include "commands/sentence_template.hpp"
#include "services/agenda.hpp"
#include "services/command_sets.hpp"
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
    static const Regex opening(R"(^(?:every|each|daily|nightly|hourly|weekly|monthly|yearly|annually|on\s+(?:the|week|mon|tue|wed|thu|fri|sat|sun)))");
    return opening.contains(lower) && !is_question(lower);
}

// A repeating reminder: the task at its first occurrence, with the rule.
std::string add_repeating(AgendaService& agenda, const RepeatPhrase& repeat) {
    const std::string title = repeat.title.empty() ? "Reminder" : repeat.title;
    agenda.add_task(title, repeat.first, repeat.rule);
    std::string when = describe_repeat(repeat.rule);
    if (!repeat.rule.starts_with("FREQ=HOURLY")) when += " at " + short_time(repeat.first).substr(4);
    return "I’ll follow up " + when + ": " + title + " — first " + dated_time(repeat.first) + ".";
}

enum class ActionIntent { remind, add_task, book };

// Reminders and tasks as people ask for them, beyond "remind me …" and "add task …", and the
// bookings that are meetings. {body} keeps the words as written: it becomes the title.
const TemplateTable<ActionIntent>& action_sentences() {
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

std::optional<ActionIntent> action_intent(const std::string& said) {
    auto hit = action_sentences().match(said);
    if (!hit) return std::nullopt;
    return hit->intent;
}

std::optional<std::string> complete_task(AgendaService& agenda, const CommandRequest& r) {
    static const Regex pattern(R"(^(done with|complete|finish|mark done|check off)\s+(.+)$)",
                               Regex::kCaseBlind | Regex::kDotAll);
    auto m = pattern.match(r.text);
    if (!m) return std::nullopt;
    std::string query = trim(trim(m->str(2)), ".");
    if (auto title = agenda.complete_task(query, r.reference)) return "Marked done: " + *title;
    return "I couldn't find an open task matching “" + query + "”. Say “list tasks” to see them.";
}

std::optional<std::string> schedule(AgendaService& agenda, EventBook* calendar,
                                    const CommandRequest& r) {
    static const Regex verb(
        R"(^(schedule|book|add (an? )?appointment|put on (my )?calendar|block)\b)");
    static const Regex lead(
        R"(^(schedule|book|add (an? )?appointment|put on (my )?calendar|block)\s+)",
        Regex::kCaseBlind);
    static const Regex kind(R"(^(a\s+)?(meeting|call|appointment)\s+(with\s+)?)",
                            Regex::kCaseBlind);
    if (!verb.match(r.lower)) return std::nullopt;
    // "book" schedules a meeting, a call or time with someone; an Uber or a hotel is not one.
    if (r.lower.starts_with("book") && action_intent(r.lower) != ActionIntent::book)
        return std::nullopt;
    std::string body = trim(lead.replace_all(r.text, ""));
    body = kind.replace_all(body, "");
    auto split = split_title_and_when(body, r.reference);
    if (!split.when)
        return std::string(
            "I can schedule that — when? Try: “schedule sync with Jordan tomorrow at 2pm”.");
    // A body of nothing but time words ("at 3pm") names no meeting.
    std::string title = split.only_time || utf8_length(split.title) < 2 ? "Meeting" : split.title;
    if (calendar) return "Scheduled: " + title + ". " + calendar->create_event({title, *split.when});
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
    const std::string said = without_courtesy(r.text);
    std::string body;
    if (auto m = remind.match(said)) {
        body = trim(m->str(1));
        // "remind me how this works" asks to be told something; it is no follow-up.
        static const Regex asks(R"(^(?:how|what|who|why|which|whether|if)\b)", Regex::kCaseBlind);
        if (asks.search(body)) return std::nullopt;
    } else if (auto hit = action_sentences().match(said); hit && hit->intent == ActionIntent::remind) {
        body = hit->slots["body"];
    } else if (opens_with_repeat(to_lower(said))) {
        auto repeat = read_repeat(said, r.reference.value_or(std::chrono::floor<std::chrono::minutes>(local_now())));
        if (!repeat || repeat->starts_at != 0 || !repeat->has_clock || repeat->title.empty()) return std::nullopt;
        return add_repeating(agenda, *repeat);
    } else {
        return std::nullopt;
    }
    if (auto repeat = read_repeat(body, r.reference.value_or(std::chrono::floor<std::chrono::minutes>(local_now()))))
        return add_repeating(agenda, *repeat);
    auto split = split_title_and_when(body, r.reference);
    std::string title = split.title.empty() ? body : split.title;
    agenda.add_task(title, split.when);
    if (split.when) return "I’ll follow up: " + title + " — " + short_time(*split.when) + ".";
    return "Got it — I added the follow-up: " + title +
           ". Add a time next time (e.g. “remind me tomorrow at 3pm to send the proposal”).";
}

}  // namespace

void register_task_commands(CommandRegistry& commands, AgendaService& agenda) {
    CommandSet tasks{.name = "tasks"};
    tasks.steps.push_back({{CommandStage::action, 10}, [&agenda](const CommandRequest& r) {
                               return complete_task(agenda, r);
                           }});
    tasks.steps.push_back({{CommandStage::action, 50},
                           [&agenda](const CommandRequest& r) { return add_task(agenda, r); }});
    tasks.local_patterns = {R"(^(add task ))",
                            R"(^(done with|complete|finish|mark done|check off)\b)"};
    commands.add(std::move(tasks));

    CommandSet schedule_set{.name = "schedule"};
    schedule_set.steps.push_back(
        {{CommandStage::action, 40},
         [&agenda, &commands](const CommandRequest& r) {
             return schedule(agenda, commands.find<EventBook>(), r);
         }});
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
    reminders.local_sentences = {[](const std::string& lower) {
        const std::string said = without_courtesy(lower);
        const auto intent = action_intent(said);
        if (intent == ActionIntent::remind || intent == ActionIntent::add_task) return true;
        if (!opens_with_repeat(said)) return false;
        const auto repeat = read_repeat(said, std::chrono::floor<std::chrono::minutes>(local_now()));
        return repeat && repeat->starts_at == 0 && repeat->has_clock && !repeat->title.empty();
    }};
    commands.add(std::move(reminders));
}

}  // namespace tavrin
