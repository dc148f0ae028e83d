#include <algorithm>

#include "commands/command_registry.hpp"
#include "commands/sentence_template.hpp"
#include "services/agenda.hpp"
#include "services/command_sets.hpp"
#include "services/commands.hpp"
#include "services/time_format.hpp"
#include "services/time_parser.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace {

using namespace std::chrono;

constexpr std::string_view kUndoHint = " Say “undo” to take it back.";

enum class Change { cancel, move };

// Cancelling and moving what is on the calendar or among the reminders: "cancel the dentist",
// "move standup to 4pm", "push the call with Anna to tomorrow at 10". {what} names an event or a
// task by words of its title; {when} is the new time.
const TemplateTable<Change>& change_sentences() {
    static const TemplateTable<Change> table{
        {Change::cancel,
         "(cancel|call off|scrap|delete|remove|get rid of) [my|the|our|that] {what}"},
        {Change::move,
         "(move|push|push back|reschedule|shift|change|bump|postpone|put off|delay|switch) "
         "[my|the|our] {what} (to|until|till|for|over to) {when}"},
    };
    return table;
}

// The words of a title to look for: the whole phrase first, then without the words people put
// around a name ("the reminder about the plumber", "my dentist appointment", "meeting with Anna").
std::vector<std::string> title_queries(std::string_view said) {
    static const Regex article(R"(^(?:the|my|our|a|an)\s+)");
    static const Regex reminder(
        R"(^(?:(?:the|my|a)\s+)?(?:reminder|reminders|task|to-do|todo|follow-up|followup)\s+(?:about|to|for|that|of)\s+)");
    static const Regex generic_tail(
        R"(\s+(?:appointment|appt|meeting|event|reminder|task|to-do|call|session)$)");
    static const Regex with(
        R"(^(?:(?:the|my|our|a)\s+)?(?:meeting|call|appointment|chat|sync|lunch|dinner|coffee|catch up|catch-up)\s+with\s+)");
    std::vector<std::string> out;
    auto add = [&](std::string query) {
        query = trim(article.replace_all(trim(query), ""));
        if (!query.empty() && std::find(out.begin(), out.end(), query) == out.end())
            out.push_back(std::move(query));
    };
    const std::string text = to_lower(trim(said));
    add(text);
    add(reminder.replace_all(text, ""));
    add(generic_tail.replace_all(reminder.replace_all(text, ""), ""));
    add(with.replace_all(text, ""));
    return out;
}

std::string entry_name(const AgendaEntry& entry) {
    std::string when;
    if (entry.when) {
        if (auto at = parse_iso(*entry.when)) when = dated_time(*at);
    }
    if (entry.kind == AgendaEntry::Kind::task)
        return "the reminder “" + entry.title + "”" + (when.empty() ? "" : " (due " + when + ")");
    return "“" + entry.title + "”" + (when.empty() ? "" : " (" + when + ")");
}

std::string source_name(std::string_view source) {
    if (source.starts_with("google")) return "Google Calendar";
    if (source.starts_with("outlook_graph")) return "Outlook (Microsoft 365)";
    if (source.starts_with("outlook")) return "Outlook";
    if (source.starts_with("ics")) return "a subscribed calendar";
    return "another calendar";
}

struct Found {
    std::optional<AgendaEntry> entry;
    std::string reply;  // when no single entry: the question which one, or nothing found
};

// The one event or task the words name; several with one title are the same thing said once
// (the next one is meant), several titles are asked about.
Found find_entry(AgendaService& agenda, std::string_view said,
                 std::optional<local_seconds> reference) {
    for (const std::string& query : title_queries(said)) {
        std::vector<AgendaEntry> found = agenda.entries_matching(query, reference);
        if (found.empty()) continue;
        // A title that is exactly the words said is the one meant.
        std::vector<AgendaEntry> exact;
        for (const AgendaEntry& entry : found)
            if (to_lower(entry.title) == query) exact.push_back(entry);
        if (!exact.empty()) found = exact;
        std::vector<std::string> titles;
        std::vector<const AgendaEntry*> firsts;
        for (const AgendaEntry& entry : found) {
            const std::string key =
                (entry.kind == AgendaEntry::Kind::task ? "t:" : "e:") + to_lower(entry.title);
            if (std::find(titles.begin(), titles.end(), key) != titles.end()) continue;
            titles.push_back(key);
            firsts.push_back(&entry);
        }
        if (firsts.size() == 1) return {*firsts.front(), {}};
        std::vector<std::string> names;
        for (const AgendaEntry* entry : firsts)
            names.push_back(entry_name(*entry));
        return {std::nullopt, "Which one: " + join_alternatives(names) + "?"};
    }
    return {std::nullopt, "I couldn't find “" + trim(said) +
                              "” on your calendar or among your reminders. Say “list tasks” or "
                              "“what's next” to see them."};
}

// A clock said alone ("4pm", "16:00", "4") or with "at".
bool names_clock(const std::string& lower) {
    static const Regex clock(
        R"(\b\d{1,2}(?::\d{2})?\s*(?:am|pm|a\.m\.|p\.m\.)|\bat\s+\d|\b\d{1,2}:\d{2}\b|\bnoon\b|\bmidnight\b|^\d{1,2}$)");
    return clock.contains(lower);
}

bool names_day(const std::string& lower) {
    static const Regex day(
        R"(\b(?:today|tonight|tomorrow|next week|mon|tue|tues|wed|thu|thur|thurs|fri|sat|sun|monday|tuesday|wednesday|thursday|friday|saturday|sunday|jan|feb|mar|apr|may|jun|jul|aug|sep|sept|oct|nov|dec|january|february|march|april|june|july|august|september|october|november|december)\b|\b\d{1,2}/\d{1,2}\b|\b\d{1,2}(?:st|nd|rd|th)\b|\bin\s+\d+\s+\w+)");
    return day.contains(lower);
}

// The new time: a clock alone keeps the entry's day, a day alone keeps its clock.
std::optional<local_seconds> new_time(const AgendaEntry& entry, std::string_view said,
                                      std::optional<local_seconds> reference) {
    std::string lower = to_lower(trim(said));
    local_seconds current{};
    bool has_current = false;
    if (entry.when)
        if (auto stored = parse_iso(*entry.when)) {
            current = *stored;
            has_current = true;
        }
    const bool clock = names_clock(lower), day = names_day(lower);
    if (clock && !day) {
        auto at = spoken_clock(lower);
        if (!at) {
            auto parsed = parse_when(lower, reference);
            if (!parsed) return std::nullopt;
            at = duration_cast<minutes>(*parsed - floor<days>(*parsed));
        }
        const local_days base =
            has_current ? floor<days>(current) : floor<days>(reference ? *reference : local_now());
        local_seconds when = local_seconds{base} + *at;
        // A task without a day whose clock has passed today falls due tomorrow.
        if (!has_current && when <= (reference ? *reference : local_now())) when += days{1};
        return when;
    }
    auto parsed = parse_when(lower, reference);
    if (!parsed) return std::nullopt;
    if (day && !clock && has_current)
        return local_seconds{floor<days>(*parsed)} + (current - floor<days>(current));
    return parsed;
}

// The table's reading of a sentence; "cancel that" names nothing to look for.
std::optional<TemplateTable<Change>::Hit> read_change(std::string_view text) {
    static const Regex pronoun(R"(^(?:that|it|this|everything|all|them|those|these)$)");
    return change_sentences().match(without_courtesy(text), [&](Change, const TemplateMatch& m) {
        return !pronoun.match(to_lower(trim(m["what"])));
    });
}

std::optional<std::string> change_entry(AgendaService& agenda, const CommandRequest& r) {
    auto hit = read_change(r.text);
    if (!hit) return std::nullopt;
    if (is_question(without_courtesy(r.text)) && hit->intent == Change::cancel) return std::nullopt;
    Found found = find_entry(agenda, hit->slots["what"], r.reference);
    if (!found.entry) return found.reply;
    const AgendaEntry& entry = *found.entry;
    if (entry.kind == AgendaEntry::Kind::event && entry.source != "local")
    {
        // The calendar's own name where the source has one ("your calendar “Team”").
        const std::string label = agenda.source_label(entry.source);
        return "“" + entry.title + "” comes from " +
               (label.empty() ? source_name(entry.source) : "your calendar “" + label + "”") +
               ", so I can't change it here — change it there and it will sync.";
    }

    if (hit->intent == Change::cancel) {
        agenda.cancel(entry);
        if (entry.kind == AgendaEntry::Kind::task)
            return "Cancelled the reminder: " + entry.title + "." + std::string(kUndoHint);
        std::string when;
        if (entry.when)
            if (auto at = parse_iso(*entry.when)) when = " — " + dated_time(*at);
        return "Cancelled: " + entry.title + when + "." + std::string(kUndoHint);
    }
    auto to = new_time(entry, hit->slots["when"], r.reference);
    if (!to)
        return "When should “" + entry.title + "” move to? Try: “move " + to_lower(entry.title) +
               " to tomorrow at 10am”.";
    agenda.move(entry, *to);
    if (entry.kind == AgendaEntry::Kind::task)
        return "Moved: " + entry.title + " — due " + short_time(*to) + "." + std::string(kUndoHint);
    return "Moved: " + entry.title + " — " + dated_time(*to) + "." + std::string(kUndoHint);
}

bool takes_change(const std::string& lower) {
    return read_change(lower).has_value();
}

}  // namespace

void register_change_commands(CommandRegistry& commands, AgendaService& agenda) {
    CommandSet set{.name = "agenda_changes"};
    // In the life stage, before the health log: "cancel my dentist appointment" is no new
    // appointment.
    set.steps.push_back({{CommandStage::life, 25},
                         [&agenda](const CommandRequest& r) { return change_entry(agenda, r); }});
    set.local_sentences = {takes_change};
    commands.add(std::move(set));
}

}  // namespace tavrin
