// "snooze that for an hour", "remind me again in 20 minutes": the reminder that just fired comes
// back once, later.
#include "commands/command_registry.hpp"
#include "services/commands.hpp"
#include "services/reminders.hpp"
#include "services/time_parser.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace {

using namespace std::chrono;

// "20 minutes", "an hour", "half an hour", "1.5 hours", "2 hrs", "ten minutes"; absent when the
// words are no length of time.
std::optional<minutes> read_length(const std::string& words) {
    static const Regex half(R"(^(?:for\s+|in\s+|another\s+)?(?:a\s+)?half\s+(?:an?\s+)?hour$)");
    // The count is digits, decimals allowed, or a word from the table below. A word added here
    // needs its row there, or atof reads it as 0 and the length is refused.
    static const Regex length(
        R"(^(?:for\s+|in\s+)?(?:another\s+)?(?<n>\d+(?:\.\d+)?|an?|one|two|three|four|five|ten|fifteen|twenty|thirty|forty|forty-five|sixty)\s*(?:more\s+)?(?<unit>minutes?|mins?|m|hours?|hrs?|h)(?:\s+more)?$)");
    if (half.full_match(words)) return minutes{30};
    auto m = length.full_match(words);
    if (!m) return std::nullopt;
    static const std::pair<const char*, double> numbers[] = {
        {"a", 1},     {"an", 1},       {"one", 1},     {"two", 2},        {"three", 3},     {"four", 4},
        {"five", 5},  {"ten", 10},     {"fifteen", 15}, {"twenty", 20},   {"thirty", 30},   {"forty", 40},
        {"forty-five", 45}, {"sixty", 60}};
    double count = 0;
    const std::string n = m->str("n");
    bool named = false;
    for (const auto& [word, value] : numbers)
        if (n == word) {
            count = value;
            named = true;
        }
    if (!named) count = std::atof(n.c_str());
    const bool in_hours = m->str("unit").starts_with("h");
    const double total = in_hours ? count * 60 : count;
    // Accepts one minute to seven days (10080 minutes), so “0 minutes” and “169 hours” are
    // refused. Adding 0.5 before the cast rounds to the nearest minute: “2.5 minutes” gives 3.
    if (total < 1 || total > 7 * 24 * 60) return std::nullopt;
    return minutes{static_cast<int>(total + 0.5)};
}

std::optional<std::string> snooze(ReminderService& reminders, const CommandRequest& r) {
    static const Regex snooze_words(
        R"(^(?:please\s+)?snooze(?:\s+(?:it|that|this|the reminder|that reminder))?(?:\s+(?<rest>.+?))?[.!]?$)");
    static const Regex again_words(
        R"(^(?:please\s+)?remind me (?:again|(?:about|of) (?:it|that|this)(?: again)?|again about (?:it|that|this))(?:\s+(?<rest>.+?))?[.!]?$)");
    auto m = snooze_words.full_match(r.lower);
    if (!m) m = again_words.full_match(r.lower);
    if (!m) return std::nullopt;

    const local_seconds now = r.reference.value_or(floor<minutes>(local_now()));
    const std::string rest = trim(m->str("rest"));
    local_seconds until = now + TOAST_SNOOZE;
    // A bare “snooze” and “snooze it later” keep the default set above. A length is tried before a
    // point in time, so “in 20 minutes” counts from now.
    if (rest == "later" || rest.empty()) {
        // the toast's length
    } else if (auto length = read_length(rest)) {
        until = now + *length;
    } else if (auto when = parse_when(rest, now); when && *when > now && (rest.starts_with("until ") ||
                                                                          rest.starts_with("till ") ||
                                                                          rest.starts_with("at ") ||
                                                                          rest.starts_with("tomorrow"))) {
        // The time has to lie after now and its words have to open with until, till, at or
        // tomorrow; “snooze friday” ends in nullopt, with nothing changed.
        until = *when;
    } else {
        return std::nullopt;
    }
    // Looked up only once the words are understood, so an unreadable sentence is passed over
    // instead of getting this reply. recent() looks back 60 minutes by default.
    auto last = reminders.recent(now);
    if (!last) return std::string("There’s no reminder from the last hour to snooze.");
    return reminders.snooze(*last, until);
}

}  // namespace

void register_reminder_commands(CommandRegistry& commands, ReminderService& reminders) {
    CommandSet set{.name = "snooze"};
    // “remind me again in 20 minutes” also fits the pattern of remind() in the task commands,
    // which has 55 in the same stage where this step has 5.
    set.steps.push_back({{CommandStage::action, 5},
                         [&reminders](const CommandRequest& r) { return snooze(reminders, r); }});
    set.local_patterns = {R"(^(please\s+)?snooze\b)", R"(^(please\s+)?remind me (again|about (it|that|this)|of (it|that|this))\b)"};
    commands.add(std::move(set));
}

}  // namespace tavrin
