/*
 * Turns plain sentences into water, workout, symptom and dose records, medication entries and
 * agenda items, and builds the reply for each. parse_and_handle tries its readers in a fixed order
 * and the first that accepts the sentence answers; the private methods then read the details again
 * from the whole sentence and write to the store or the agenda. Matching runs on a lower-cased
 * copy, while names, titles and details come from the user's own spelling. The agenda may be null,
 * which turns off reminders and appointments but leaves the log working.
 */
#include "life/health.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "commands/sentence_template.hpp"
#include "db/store.hpp"
#include "life/life_reminders.hpp"
#include "life/life_tables.hpp"
#include "life/numbers.hpp"
#include "services/agenda.hpp"
#include "services/reminders.hpp"
#include "services/time_format.hpp"
#include "services/time_parser.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace {

// Cuts the command words off the front and trims the rest; text without that lead comes back
// whole. With the workout lead, "Log workout legs" gives "legs", while "Ran 5 km" stays as it is.
std::string without_lead(const Regex& lead, const std::string& text) {
    auto m = lead.match(text);
    return trim(m ? text.substr(m->end()) : text);
}

// Adds the closing full stop itself, so callers pass a reply without one.
std::string recorded(const std::string& reply) {
    return reply + ".\n" + DISCLAIMER;
}

enum class HealthIntent { water, workout };

// Drinking water and working out, as people log them. A sentence that only mentions water or a
// workout ("the water bill", "my workout playlist") is not a log entry.
const TemplateTable<HealthIntent>& health_sentences() {
    // Built once, on the first call. Only {measure} is looked at afterwards, by the filter in
    // parse_and_handle; the other slots just let a sentence fit, since water() and workout()
    // search the sentence for amounts themselves.
    static const TemplateTable<HealthIntent> table{
        {HealthIntent::water, "log water [{rest}]"},
        {HealthIntent::water,
         "[log|add|record|track] {amount} (glass|glasses|cup|cups|oz|ml|bottle|bottles) [of] water "
         "[{rest}]"},
        {HealthIntent::water,
         "[i] [just|already] (drank|drink|had|finished) [a|one|another|some|{amount}] "
         "[glass|glasses|cup|cups|bottle|bottles|oz|ml] [of] water [{rest}]"},
        {HealthIntent::water, "[i] [just|already] (drank|drink) {measure}"},
        {HealthIntent::water, "hydrate [{rest}]"},
        {HealthIntent::water, "water {measure}"},
        {HealthIntent::water, "[log|record|track] [a|one|my] (water|hydration) [intake|glass|cup]"},
        {HealthIntent::workout, "[log|record|track|add] [a|my] (workout|exercise) [{rest}]"},
        {HealthIntent::workout,
         "[i] [just] (ran|walked|jogged|swam|biked|cycled|hiked|rowed|lifted) [{rest}]"},
        {HealthIntent::workout, "[i] [just] (went|been) [to] [the] gym [{rest}]"},
        {HealthIntent::workout,
         "[i] [just] (did|finished|completed|had) [a|an|my] [{kind}] (workout|exercise|gym "
         "session|training|session at the gym) [{rest}]"},
        {HealthIntent::workout, "gym [{rest}]"},
    };
    return table;
}

}  // namespace

// Keeps a reference and a pointer without owning either, so the store and the agenda must outlive
// the service.
HealthService::HealthService(Store& store, AgendaService* agenda)
    : store_(store), agenda_(agenda) {}

std::string HealthService::summary() {
    std::string out = std::string("Health snapshot (on this device):\n") + DISCLAIMER + "\n\n";
    auto meds = list_medications(store_, true);
    if (meds.empty()) {
        out += "No medications on file. Try: “add medication vitamin D morning”.";
    } else {
        out += "Medications:";
        for (std::size_t i = 0; i < meds.size() && i < 12; ++i) {
            out += "\n• " + meds[i].name;
            // The schedule is empty for a medication that was added by name alone.
            if (!meds[i].schedule.empty()) out += " — " + meds[i].schedule;
        }
    }
    auto entries = list_health_entries(store_, 8);
    if (!entries.empty()) {
        out += "\n\nRecent log:";
        for (const HealthEntry& e : entries) {
            out += "\n• [" + e.kind + "] " + e.title;
            // Symptoms are saved without an amount, as are workouts with no duration, so the
            // parentheses appear only when there is a number to show.
            if (e.amount) out += " (" + decimal_text(*e.amount) + e.unit + ")";
            out += " — " + e.logged_at;
        }
    }
    return out;
}

// The order of the tests decides who answers. Summary phrases come first, then doses, adding a
// medication, water and workouts, symptoms, and last appointments. Moving a test changes the reply
// for sentences that fit more than one.
std::optional<std::string> HealthService::parse_and_handle(
    std::string_view text, std::optional<std::chrono::local_seconds> now) {
    static constexpr std::array<std::string_view, 8> kSummaryWords{
        "health summary", "my health",      "show health",      "health log",
        "show meds",      "my medications", "list medications", "list meds"};
    static const Regex water_words(R"(\b(log\s+)?(drank|drink|water|hydrate)\b)");
    static const Regex workout_words(R"(\b(log\s+)?(workout|exercise|ran|walked|gym)\b)");
    static const Regex symptom_words(
        R"(^(?:log\s+)?(?:symptom|i feel|feeling|i('m| am)\s+feeling)\s+(.+)$)");
    static const Regex care_words(R"(\b(doctor|dentist|physical|checkup|check-up)\b)");

    const std::string trimmed = trim(sanitize_utf8(text));
    const std::string lower = to_lower(trimmed);
    // Blank input is turned away before any reader sees it.
    if (lower.empty()) return std::nullopt;

    for (std::string_view word : kSummaryWords)
        if (contains(lower, word)) return summary();
    // "had" can open both a dose and a drink, so medicines are tried first. "had a glass of water"
    // names no medicine, so unless a medication on file matches those words it passes on to the
    // water sentences below.
    if (auto taken = dose_taken(lower, now)) return taken;
    if (auto unknown = unknown_medication(lower)) {
        // The user's own letters where the lower-cased text lines up with them.
        std::string name = *unknown;
        // An empty name is the signal for a general word such as "pills" with nothing on file, so
        // there is no name to quote back.
        if (name.empty())
            return std::string("No medication is on file yet. Add one with “add medication vitamin D "
                               "morning” (its name, then when you take it).");
        // Equal lengths are the sign that an offset in the lower-cased text also holds in the
        // original. For "Took my Vitamin D" the name "vitamin d" is found at offset 8, and the 9
        // bytes there give "Vitamin D". Otherwise the lower-cased name is kept.
        if (trimmed.size() == lower.size())
            if (const auto at = lower.rfind(name); at != std::string::npos) name = trimmed.substr(at, name.size());
        return "No medication called “" + name + "” is on file. Add it with “add medication " + name +
               " morning” (its name, then when you take it); after that, “took my " + name +
               "” logs each dose.";
    }
    if (lower.starts_with("add medication") || lower.starts_with("medication ") ||
        lower.starts_with("add medicine"))
        return medication(trimmed, now);
    // Water and workouts: the sentences of the table, and only those where the old words for
    // them are the whole command.
    if (!is_question(lower) && (water_words.contains(lower) || workout_words.contains(lower))) {
        // The filter applies only to water sentences that filled {measure}. "drank 2 cups" passes,
        // as does a bare "drank 2"; "drank 3 beers" and "water bill" are turned down because the
        // measure is not a number with an optional drink unit.
        auto hit = health_sentences().match(lower, [](HealthIntent intent, const TemplateMatch& m) {
            // "drank {measure}" counts when the measure is an amount of something to drink.
            static const Regex measured(R"(^\d+(?:\.\d+)?\s*(?:glass|glasses|oz|ml|cup|cups)?$)");
            return intent != HealthIntent::water || !m.has("measure") ||
                   measured.full_match(m["measure"]);
        });
        // water() saves a fixed title and needs only the lower-cased text; workout() also gets the
        // original, because its title is the user's wording.
        if (hit && hit->intent == HealthIntent::water) return water(lower);
        if (hit) return workout(trimmed, lower);
    }
    // These two prefixes are accepted even where the question test or the table above turned the
    // sentence down.
    if (lower.starts_with("log water")) return water(lower);
    if (lower.starts_with("log workout")) return workout(trimmed, lower);
    if (symptom_words.full_match(lower) || lower.starts_with("log symptom"))
        return symptom(trimmed);
    // "remind me to book the dentist" is a reminder about booking, not the appointment.
    static const Regex arranging(
        R"(^remind\s+me\s+(?:to|about|of)\s+(?:book|call|phone|ring|email|e-mail|text|schedule|make|reschedule|cancel|confirm|find|look for|pay|move)\b)");
    // Appointments need the agenda; without it the sentence is left to other handlers.
    if (agenda_ != nullptr && !is_question(lower) && !arranging.search(lower) &&
        care_words.contains(lower) &&
        (contains(lower, "appointment") || contains(lower, "schedule") ||
         lower.starts_with("remind")))
        return appointment(trimmed, lower, now);
    // An absent reply lets the registry's step pass the sentence on.
    return std::nullopt;
}

std::string HealthService::medication(const std::string& text,
                                      std::optional<std::chrono::local_seconds> now) {
    // The command word alone ("add medication") leaves no name rather than naming a medication
    // after the command.
    static const Regex lead(R"(^(add\s+)?(medication|medicine|med)(?:\s+|$))", Regex::kCaseBlind);
    // The match must run to the end of the text, so "morning" in the middle of a name stays in the
    // name. The leftmost match wins: "vitamin D every morning" splits into "vitamin D" and "every
    // morning", not at the later "morning".
    static const Regex schedule_words(
        R"(\b(every.+|each.+|morning|evening|night|daily|at\s+\d.*)$)", Regex::kCaseBlind);

    std::string body = without_lead(lead, text);
    std::string name = body;
    std::string schedule;
    if (auto m = schedule_words.search(body)) {
        schedule = trim(m->str(1));
        name = trim(body.substr(0, m->start()));
    }
    // "add medication morning" also ends here: the whole body is taken as the schedule, no name is
    // left, and nothing is saved.
    if (name.empty()) return "Which medication? e.g. “add medication vitamin D morning”.";

    // Saved before any time is worked out, so a schedule that cannot be read as a time still stays
    // on record and only the reminder is skipped.
    upsert_medication(store_, name, schedule);
    if (!schedule.empty() && agenda_ != nullptr) {
        // Trying "tomorrow" first asks for a first intake on the next day, as in "tomorrow
        // morning"; the schedule alone is the fallback. The task title must keep the exact form
        // that dose_taken() builds, or a logged dose would no longer find its reminder.
        auto when = parse_when("tomorrow " + schedule, now);
        if (!when) when = parse_when(schedule, now);
        if (when) agenda_->add_task("Take medication: " + name, when);
    }
    return recorded("Saved medication: " + name + (schedule.empty() ? "" : " (" + schedule + ")"));
}

namespace {

// "took my vitamin D", "I've taken my meds", "just had my metformin": what was taken.
const Regex& took_sentence() {
    // Expects lower-cased text. The lazy "what" stops as soon as the trailing words can fill the
    // rest: "i've taken my vitamin d pills today" gives "vitamin d". It needs at least one
    // character, so "took my pills" still gives "pills".
    static const Regex took(
        R"(^(?:i\s+|i've\s+|i have\s+)?(?:just\s+|already\s+)?(?:took|taken|had)\s+(?:my\s+|the\s+|a\s+|an\s+|one\s+|today's\s+|this morning's\s+|tonight's\s+)?(?<what>.+?)(?:\s+(?:pills?|tablets?|capsules?|dose|already|just now|now|today|this morning|tonight))*[.!]?$)");
    return took;
}

}  // namespace

std::optional<Medication> HealthService::taken_medication(const std::string& lower) {
    // A medication on file, or the words for one when a single medication is on file.
    static const Regex generic(R"(^(?:meds|medication|medications|medicine|pills?|tablets?|dose)$)");
    auto m = took_sentence().full_match(lower);
    if (!m || is_question(lower)) return std::nullopt;
    const std::string what = trim(m->str("what"));
    const auto meds = list_medications(store_, true);
    // Names match in either direction: "metformin" finds "Metformin 500 mg" on file, and "vitamin
    // d with lunch" finds "Vitamin D". An empty name is skipped because it would be contained in
    // every sentence. When several fit, the first in the list is taken.
    auto named = std::find_if(meds.begin(), meds.end(), [&](const Medication& med) {
        const std::string name = to_lower(med.name);
        return !name.empty() && (contains(what, name) || contains(name, what));
    });
    if (named != meds.end()) return *named;
    // With two or more medications on file, a general word cannot tell which was taken, so no dose
    // is logged.
    if (generic.full_match(what) && meds.size() == 1) return meds.front();
    return std::nullopt;
}

// The result has three forms: absent when the sentence is not about an unlisted medicine, the
// spoken words when it is, and an empty string when only a general word was used and the list is
// empty.
std::optional<std::string> HealthService::unknown_medication(const std::string& lower) {
    static const Regex medicine(
        R"(\b(?:vitamins?|pills?|tablets?|capsules?|meds|medications?|medicines?|drops|aspirin|ibuprofen|paracetamol|acetaminophen|insulin|inhaler|supplements?|antibiotics?|iron|magnesium|zinc|calcium|omega|fish oil|probiotics?|melatonin|metformin|antihistamines?)\b)");
    auto m = took_sentence().full_match(lower);
    if (!m || is_question(lower)) return std::nullopt;
    static const Regex generic(R"(^(?:meds|medications?|medicines?|pills?|tablets?|capsules?)$)");
    const std::string what = trim(m->str("what"));
    // The word test runs first, so an ordinary sentence such as "took the bus" never causes a read
    // of the medication list here.
    if (!medicine.search(what) || taken_medication(lower)) return std::nullopt;
    // "took my pills": a medication, but which one only the list can say.
    if (generic.full_match(what)) return list_medications(store_, true).empty() ? std::optional<std::string>("") : std::nullopt;
    return what;
}

std::optional<std::string> HealthService::dose_taken(const std::string& lower,
                                                     std::optional<std::chrono::local_seconds> now) {
    auto chosen = taken_medication(lower);
    if (!chosen) return std::nullopt;
    const auto at = now ? *now : std::chrono::floor<std::chrono::minutes>(local_now());
    // One time serves both the log entry and the day whose reminder is closed. The reminder is
    // looked up by the name on file, not the words spoken, because medication() wrote its title
    // from that name.
    std::string logged = record_dose_taken(store_, *chosen, at);
    // The dose closes that day's reminder to take it.
    if (agenda_ != nullptr) agenda_->complete_task_due_on("Take medication: " + chosen->name, at);
    return recorded(std::move(logged));
}

std::string HealthService::water(const std::string& lower) {
    static const Regex measure(R"((\d+(?:\.\d+)?)\s*(glass|glasses|oz|ml|cup|cups)?)");
    // One glass is the default when the sentence holds no readable number, as in "log water".
    double amount = 1.0;
    std::string unit = "glass";
    if (auto m = measure.search(lower)) {
        if (auto number = read_any_digits(m->str(1))) {
            amount = *number;
            std::string word = m->str(2);
            // Plurals are folded to one stored unit: "2 cups" is saved as 2 and "cup". A number
            // without a unit counts as glasses, so "log water 3" saves 3 and "glass".
            unit = word.starts_with("cup")          ? "cup"
                   : (word == "oz" || word == "ml") ? word
                                                    : "glass";
        }
    }
    add_health_entry(store_, "water", "Water", {}, amount, unit);
    return "Logged water: " + decimal_text(amount) + " " + unit + "(es). " + DISCLAIMER;
}

std::string HealthService::workout(const std::string& text, const std::string& lower) {
    static const Regex duration(R"((\d+)\s*(min|mins|minute|minutes|hour|hours|hr|hrs))");
    static const Regex lead(R"(^(log\s+)?(workout|exercise)\s*)", Regex::kCaseBlind);

    std::optional<double> minutes;
    // Durations are kept in minutes: "2 hours" gives 120 and "45 min" gives 45. Without a number
    // and a time unit, minutes stays absent and the entry has no amount.
    if (auto m = duration.search(lower)) {
        if (auto number = read_any_digits(m->str(1))) {
            std::string word = m->str(2);
            minutes = contains(word, "hour") || word.starts_with("hr") ? *number * 60 : *number;
        }
    }
    std::string title = without_lead(lead, text);
    // "log workout" alone leaves nothing after the lead, so the entry gets a general title.
    if (title.empty()) title = "Workout";
    // The stored title is cut to 120, while the reply repeats it in full.
    add_health_entry(store_, "workout", utf8_prefix(title, 120), {}, minutes, minutes ? "min" : "");

    std::string reply = "Logged workout: " + title;
    // A duration of zero is stored but not shown in the reply.
    if (minutes && std::trunc(*minutes) != 0)
        reply += fmt::format(" ({:.0f} min)", std::trunc(*minutes));
    return recorded(reply);
}

std::string HealthService::symptom(const std::string& text) {
    static const Regex lead(R"(^(log\s+)?(symptom|i feel|feeling|i('m| am)\s+feeling)\s+)",
                            Regex::kCaseBlind);
    std::string detail = without_lead(lead, text);
    if (detail.empty()) return "What should I log? e.g. “log symptom headache”.";
    add_health_entry(store_, "symptom", utf8_prefix(detail, 160));
    return recorded("Logged: " + detail);
}

// Uses the agenda without a null test, so it may only be called after parse_and_handle has checked
// that there is one.
std::string HealthService::appointment(const std::string& text, const std::string& lower,
                                       std::optional<std::chrono::local_seconds> now) {
    auto when = parse_when(text, now);
    // The first fitting word decides: a sentence with both "dentist" and "doctor" becomes a
    // dentist appointment, and a checkup with neither word nor "physical" gets the general title.
    std::string title = contains(lower, "dentist") ? "Dentist appointment"
                        : contains(lower, "doctor") || contains(lower, "physical")
                            ? "Doctor appointment"
                            : "Health appointment";
    if (when) {
        agenda_->add_appointment(title, *when, std::nullopt, text);
        return "Scheduled: " + title + " — " + dated_time(*when) + ".\n" + DISCLAIMER;
    }
    // Without a readable time there is nothing to place in the calendar, so the visit is kept as a
    // task with no due time.
    agenda_->add_task(title);
    return "Added follow-up: " + title + ". Add a time for a calendar block.\n" + DISCLAIMER;
}

}  // namespace tavrin
