/*
 * Turns the events and tasks held in the store into plain text replies, and writes changes back to
 * it. Readers take a window or a limit, query the store with times formatted as local text, and
 * build a list of lines whose first entry is the heading, so a list of one line means nothing was
 * found. Stored times are parsed again for display and for arithmetic. Completing a task by name,
 * by day or in bulk goes through finish_task, which decides between closing it and moving it on.
 * The service keeps no state besides the store reference.
 */
#include "services/agenda.hpp"

#include <algorithm>

#include "calendar/calendar_tables.hpp"
#include "commands/offers.hpp"
#include "db/store.hpp"
#include "i18n/locale.hpp"
#include "services/repeat_rule.hpp"
#include "services/task_table.hpp"
#include "services/time_format.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace {

using namespace std::chrono;

std::string join_lines(const std::vector<std::string>& lines) {
    return join(lines, "\n");
}

// Lets callers pin the clock. A method that needs the time more than once should resolve it once
// and pass the result on, or its parts could describe different moments.
AgendaService::LocalTime resolve(std::optional<AgendaService::LocalTime> now) {
    return now ? *now : local_now();
}

// A stored start or due time in the given form, or the stored text when it does not read.
std::string shown(const std::string& stored, std::string (*form)(local_seconds)) {
    auto when = parse_iso(stored);
    return when ? form(*when) : stored;
}

}  // namespace

// The reference is kept, not a copy, so the store has to outlive the service.
AgendaService::AgendaService(Store& store) : store_(store) {}

std::string AgendaService::whats_next(std::optional<LocalTime> now) {
    std::string from = format_local(resolve(now));
    auto events = tavrin::upcoming_events(store_, from, 5);
    auto tasks = tavrin::open_tasks(store_, 5);
    if (events.empty() && tasks.empty()) return t("agenda.clear_day");
    std::vector<std::string> lines{t("agenda.heres_whats_next")};
    // Up to five events are fetched but three at most are shown; the task list below is cut the
    // same way.
    for (std::size_t i = 0; i < events.size() && i < 3; ++i)
        lines.push_back("• " + shown(events[i].starts_at, short_time) + " — " + events[i].title);
    if (!tasks.empty()) {
        lines.push_back(t("agenda.open_tasks"));
        for (std::size_t i = 0; i < tasks.size() && i < 3; ++i) {
            std::string line = "• " + tasks[i].title;
            if (tasks[i].due_at) line += t("agenda.due", {{"due", *tasks[i].due_at}});
            lines.push_back(line);
        }
    }
    return join_lines(lines);
}

std::string AgendaService::next_meeting_brief(std::optional<LocalTime> now,
                                              const std::vector<BriefSection*>& sections) {
    LocalTime reference = resolve(now);
    auto event = tavrin::next_event(store_, format_local(reference));
    if (!event) return "No upcoming meetings on your Tavrin calendar.";

    std::string when = event->starts_at;
    std::string remark;
    if (auto start = parse_iso(event->starts_at)) {
        when = long_time(*start);
        auto seconds_left = duration_cast<seconds>(*start - reference).count();
        // Rounded down, as a whole number of minutes (so -30 s is -1 minute).
        long long minutes_left =
            seconds_left >= 0 ? seconds_left / 60 : -((-seconds_left + 59) / 60);
        // 135 minutes reads "in 2h 15m" and exactly 60 reads "in 1h 0m", while 59 stays "in 59
        // minutes".
        if (minutes_left >= 60) {
            remark = fmt::format("in {}h {}m", minutes_left / 60, minutes_left % 60);
        } else if (minutes_left >= 0) {
            remark = fmt::format("in {} minutes", minutes_left);
        } else {
            // Reached when the start lies before the reference. A start 30 s ago gives -(89 / 60)
            // = -1 and lands here; plain division would truncate to 0 and announce it as "in 0
            // minutes".
            remark = "starting now / recently started";
        }
    }
    // The remark stays empty when the stored start does not parse; the line then shows the stored
    // text without parentheses.
    std::vector<std::string> lines{"Next meeting: " + event->title,
                                   "When: " + when + (remark.empty() ? "" : " (" + remark + ")")};
    if (!event->location.empty()) lines.push_back("Location: " + event->location);
    if (!event->notes.empty()) lines.push_back("Notes: " + event->notes);

    const BriefEvent about{event->title, event->notes, event->location};
    for (BriefSection* section : sections) {
        // The try sits inside the loop so that one failing section does not cost the later ones
        // their place.
        try {
            // The lines are collected in full before any is appended, so a section that throws
            // leaves no partial text in the brief.
            const std::vector<std::string> more = section->brief_lines(about);
            lines.insert(lines.end(), more.begin(), more.end());
        } catch (const std::exception& e) {
            get_logger("tavrin.agenda")->debug("a meeting brief section was skipped: {}", e.what());
        }
    }
    lines.push_back(
        "Prep tips: review goals, open related docs, and jot 2–3 talking points before you join.");
    return join_lines(lines);
}

std::string AgendaService::assistant_context(std::optional<LocalTime> now,
                                             const std::vector<BriefSection*>& sections,
                                             const std::vector<DayContextSection*>& day_sections) {
    // Resolved once and handed to both texts, so the "what's next" list and the meeting brief
    // agree on the current moment.
    LocalTime reference = resolve(now);
    std::vector<std::string> parts{whats_next(reference),
                                   "Meeting prep:\n" + next_meeting_brief(reference, sections)};
    for (DayContextSection* section : day_sections) {
        try {
            const std::vector<std::string> lines = section->context_lines();
            // An empty section is skipped because joining it would leave a blank line in the
            // block.
            if (!lines.empty()) parts.push_back(join_lines(lines));
        } catch (const std::exception& e) {
            get_logger("tavrin.agenda")->debug("a day context section was skipped: {}", e.what());
        }
    }
    return join_lines(parts);
}

std::int64_t AgendaService::add_appointment(std::string_view title, LocalTime start,
                                            std::optional<LocalTime> end, std::string_view notes,
                                            std::string_view location) {
    // Without an end the appointment lasts one hour: a start at 15:00 finishes at 16:00.
    LocalTime finish = end ? *end : start + hours{1};
    // The "local" tag matters later: event_reminders_text lists just the events carrying it, and
    // the change commands refuse to cancel or move an event with another source.
    return tavrin::add_event(store_, title, format_local(start), format_local(finish), "local", {}, location,
                            notes);
}

// The rule is handed on as text. An empty one marks a task that does not repeat, which is what
// finish_task tests.
std::int64_t AgendaService::add_task(std::string_view title, std::optional<LocalTime> due,
                                     std::string_view repeat_rule) {
    std::optional<std::string> due_text;
    if (due) due_text = format_local(*due);
    return tavrin::add_task(store_, title, due_text, {}, repeat_rule);
}

std::optional<AgendaService::LocalTime> finish_task(Store& store, const Task& task, AgendaService::LocalTime now) {
    if (!task.repeat_rule.empty()) {
        const auto due = read_local_datetime(task.due_at.value_or(""));
        const AgendaService::LocalTime anchor = due ? *due : now;
        // The search starts from the later of due time and now. A daily task due Monday 09:00 and
        // finished on Wednesday skips the missed days instead of landing on Tuesday; finished
        // early, on Sunday, it moves past Monday's occurrence rather than back onto it. A due time
        // that does not read leaves now as the anchor.
        if (auto next = next_occurrence(task.repeat_rule, anchor, std::max(anchor, now))) {
            tavrin::set_task_due(store, task.id, format_local(*next));
            return next;
        }
    }
    // Reached for a task without a rule and for one whose rule yields no further occurrence. The
    // empty result tells callers that there is no next date to announce.
    tavrin::complete_task(store, task.id);
    return std::nullopt;
}

// Changes nothing, so it can be asked before complete_task. Titles that differ in case alone count
// as one: "Bins" and "bins" raise no question. An empty result covers both no match and a single
// title.
std::optional<std::string> AgendaService::which_task(std::string_view query) {
    std::vector<std::string> titles;
    for (const Task& task : tavrin::open_tasks_matching(store_, query))
        if (std::none_of(titles.begin(), titles.end(), [&](const auto& t) { return iequals(t, task.title); }))
            titles.push_back(task.title);
    if (titles.size() < 2) return std::nullopt;
    return "Which task: " + join_alternatives(titles) + "?";
}

std::optional<std::string> AgendaService::complete_task(std::string_view query, std::optional<LocalTime> now) {
    auto task = tavrin::open_task_matching(store_, query);
    if (!task) return std::nullopt;
    if (auto next = finish_task(store_, *task, resolve(now))) return task->title + ". Next: " + dated_time(*next);
    return task->title;
}

bool AgendaService::complete_task_due_on(std::string_view title, LocalTime day) {
    auto task = tavrin::open_task_matching(store_, title);
    // The store's match may be looser than the title given, so the full title is compared again
    // before anything is marked done.
    if (!task || !iequals(task->title, title) || !task->due_at) return false;
    const auto due = read_local_datetime(*task->due_at);
    // Both sides are cut to their day, so a task due at 18:00 matches a `day` of 09:00 on the same
    // date.
    if (!due || floor<days>(*due) != floor<days>(day)) return false;
    // `day` stands in for now here, so a repeating task advances from the later of its due time
    // and `day`, not from the clock.
    finish_task(store_, *task, day);
    return true;
}

std::vector<std::string> AgendaService::complete_all_tasks(std::optional<LocalTime> now) {
    std::vector<std::string> titles;
    store_.write([&] {
        // Starting from an empty list keeps the callback repeatable: a second run would rebuild
        // the titles instead of doubling them.
        titles.clear();
        // The list is read once, before the loop, so a repeating task that finish_task moves to a
        // new due time does not come round again.
        for (const Task& task : tavrin::open_tasks(store_, 100'000)) {
            finish_task(store_, task, resolve(now));
            titles.push_back(task.title);
        }
    });
    return titles;
}

std::string AgendaService::list_tasks_text(int limit) {
    auto tasks = tavrin::open_tasks(store_, limit);
    if (tasks.empty()) return "You have no open tasks.";
    std::vector<std::string> lines{"Open tasks:"};
    for (const Task& task : tasks) {
        std::string line = "• " + task.title;
        if (task.due_at) line += " — due " + shown(*task.due_at, short_time);
        if (!task.repeat_rule.empty()) line += ", " + describe_repeat(task.repeat_rule);
        lines.push_back(line);
    }
    return join_lines(lines);
}

std::string AgendaService::event_reminders_text(LocalTime now, std::optional<LocalTime> day, int limit) {
    // For today the window opens now, for a later day at its midnight. It closes before `until`,
    // which is the following midnight or seven days from now.
    const LocalTime from = day ? std::max(now, LocalTime{floor<days>(*day)}) : now;
    const LocalTime until = day ? LocalTime{floor<days>(*day) + days{1}} : now + days{7};
    std::vector<std::string> lines{"Event reminders:"};
    for (const Event& event : tavrin::upcoming_events(store_, format_local(from), 200)) {
        const auto start = read_local_datetime(event.starts_at);
        // Stopping here, rather than skipping, relies on the events arriving in order of start.
        if (!start || *start >= until) break;
        // The heading is counted in lines.size(), so with a limit of 10 events are added until
        // there are 11 lines.
        if (event.source != "local" || static_cast<int>(lines.size()) > limit) continue;
        std::vector<std::string> ahead;
        // Leads whose moment has come are dropped. For a start at 15:00 with leads 15 and 5, at
        // 14:50 the first (14:45) has passed and 5 remains.
        for (int lead : read_lead_minutes(event.remind_minutes))
            if (*start - minutes{lead} > now) ahead.push_back(std::to_string(lead));
        if (ahead.empty()) continue;
        // Three leads read "60, 15 and 5": all but the last are joined by commas.
        const std::string leads = ahead.size() == 1 ? ahead[0]
                                                    : join(std::vector<std::string>(ahead.begin(), ahead.end() - 1), ", ") +
                                                          " and " + ahead.back();
        lines.push_back("• " + event.title + " — " + short_time(*start) + " (" + leads + " minutes before)");
    }
    return lines.size() == 1 ? std::string() : join_lines(lines);
}

std::string AgendaService::tasks_due_text(LocalTime day, int limit) {
    const std::string date = format_local(day).substr(0, 10);
    const std::string dated = dated_time(day);
    // Keeps the date part of a text such as "Thu Mar 12 · 03:00 PM". Without the separator, find
    // gives npos and the whole text is kept.
    const std::string label = dated.substr(0, dated.find(" · "));
    std::vector<std::string> lines{"Open tasks for " + label + ":"};
    // Adding a day to the date before formatting carries over month ends: March 31 gives April 1.
    const std::string next_date = format_local(floor<days>(day) + days{1}).substr(0, 10);
    for (const Task& task : tavrin::open_tasks_due_between(store_, date, next_date, limit)) {
        // due_at is dereferenced unchecked, which depends on the query returning tasks that have a
        // due time.
        lines.push_back("• " + task.title + " — due " + shown(*task.due_at, short_time) +
                        (task.repeat_rule.empty() ? "" : ", " + describe_repeat(task.repeat_rule)));
    }
    if (lines.size() == 1) return "You have no open tasks for " + label + ".";
    return join_lines(lines);
}

std::string AgendaService::calendar_text(LocalTime from, LocalTime until, std::string_view label,
                                         bool whole_days) {
    std::string start = format_local(from);
    std::string end = format_local(until);
    // Cutting the bounds to dates lets entries stored as a bare date fall inside them. The date of
    // `until` is the excluded end, so it has to be the day after the last one wanted: March 12
    // alone needs March 13.
    if (whole_days) {
        start = start.substr(0, 10);
        end = end.substr(0, 10);
    }
    auto events = tavrin::events_between(store_, start, end, 50);
    std::vector<std::string> lines{"On your calendar for " + std::string(label) + ":"};
    for (const Event& event : events)
        lines.push_back("• " + shown(event.starts_at, short_time) + " — " + event.title);
    // Tasks are gathered apart so that their heading appears when there is at least one.
    std::vector<std::string> due;
    for (const Task& task : tavrin::open_tasks_due_between(store_, start, end, 500)) {
        due.push_back("• " + task.title + " — due " + shown(*task.due_at, short_time));
    }
    if (!due.empty()) {
        lines.push_back(t("agenda.open_tasks"));
        lines.insert(lines.end(), due.begin(), due.end());
    }
    if (lines.size() == 1) return "Nothing on your calendar for " + std::string(label) + ".";
    return join_lines(lines);
}

std::string AgendaService::next_matching_text(std::string_view query,
                                              std::optional<LocalTime> now) {
    const std::string wanted = to_lower(trim(query));
    // Empty text is contained in every string, so without this check a blank query would return
    // the first event.
    if (!wanted.empty())
        for (const Event& event : tavrin::upcoming_events(store_, format_local(resolve(now)), 500)) {
            // The line breaks keep a match within one field: the title "Team" followed by the
            // notes "lead" does not answer "team lead".
            const std::string haystack =
                to_lower(event.title + "\n" + event.notes + "\n" + event.location);
            if (!contains(haystack, wanted)) continue;
            return event.title + " — " + shown(event.starts_at, dated_time) + ".";
        }
    return "Nothing coming up on your calendar matching “" + std::string(trim(query)) + "”.";
}

// Events and tasks compete in one list, so an exactly titled event outranks a task that merely
// holds the words. Titles alone are compared, and events before `now` are not found. find_entry
// takes an empty result as the sign to try its next wording.
std::vector<AgendaEntry> AgendaService::entries_matching(std::string_view query,
                                                         std::optional<LocalTime> now) {
    // Only the entries that answer best: titled exactly so, else holding the words whole, else
    // holding them at all ("standup" is the Standup, not the Standup prep).
    if (trim(query).empty()) return {};
    std::vector<AgendaEntry> entries;
    for (const Event& event : tavrin::upcoming_events(store_, format_local(resolve(now)), 500))
        entries.push_back({AgendaEntry::Kind::event, event.id, event.title, event.starts_at,
                           event.ends_at, event.source});
    for (const Task& task : tavrin::open_tasks(store_, 500))
        entries.push_back({AgendaEntry::Kind::task, task.id, task.title, task.due_at, {}, {}});
    return best_matches(entries, query, [](const AgendaEntry& entry) { return entry.title; });
}

// The kind decides which table the id refers to, so the two must stay together. Neither this nor
// move looks at entry.source; change_entry turns away events that are not "local" before calling
// either.
bool AgendaService::cancel(const AgendaEntry& entry) {
    return entry.kind == AgendaEntry::Kind::event ? tavrin::delete_event(store_, entry.id)
                                                  : tavrin::delete_task(store_, entry.id);
}

bool AgendaService::move(const AgendaEntry& entry, LocalTime to) {
    if (entry.kind == AgendaEntry::Kind::task)
        return tavrin::set_task_due(store_, entry.id, format_local(to));
    std::optional<std::string> ends;
    auto start = entry.when ? parse_iso(*entry.when) : std::nullopt;
    auto end = entry.ends_at ? parse_iso(*entry.ends_at) : std::nullopt;
    // Carries the length over: 14:00 to 15:30 moved to 16:00 ends at 17:30. If either stored time
    // is absent or does not parse, no new end is passed on.
    if (start && end) ends = format_local(to + (*end - *start));
    return tavrin::move_event(store_, entry.id, format_local(to), ends);
}

std::string AgendaService::source_label(std::string_view source) {
    // The digits after the last colon are the row id, so "ics:3" looks for row 3. A tag without a
    // colon, such as "local", has no label, and change_entry then falls back to a general name for
    // the source.
    const std::size_t colon = source.rfind(':');
    if (colon == std::string_view::npos) return {};
    const auto id = parse_decimal(source.substr(colon + 1));
    if (!id) return {};
    for (const CalendarSource& row : list_calendar_sources(store_))
        if (static_cast<std::uint64_t>(row.id) == *id) return row.label;
    return {};
}

}  // namespace tavrin
