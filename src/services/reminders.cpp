#include "services/reminders.hpp"

#include <algorithm>
#include <set>
#include <unordered_map>

#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "db/store.hpp"
#include "i18n/locale.hpp"
#include "services/agenda.hpp"
#include "services/repeat_rule.hpp"
#include "services/time_format.hpp"
#include "util/log.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"
#include "util/time_text.hpp"
#include "calendar/calendar_tables.hpp"
#include "services/task_table.hpp"

namespace tavrin {
namespace {

using namespace std::chrono;

void log_firing(const ReminderFire& fire) {
    get_logger("tavrin.reminders")
        ->info("reminder: {} (toast={} speak={})", reminder_message(fire), fire.toast ? "True" : "False",
               fire.speak ? "True" : "False");
}

// Recorded by the occurrence's minute on the local clock (minutes since 1970), which no two
// occurrences share.
int minute_key(local_seconds when) {
    return static_cast<int>(duration_cast<minutes>(when.time_since_epoch()).count());
}

}  // namespace

std::vector<ReminderAction> reminder_actions(const ReminderFire& fire) {
    if (fire.kind == "missed") return {};
    std::vector<ReminderAction> out{{"snooze", "Snooze 10 minutes"}};
    if (fire.kind == "task") out.push_back({"done", "Done"});
    if (fire.kind == "bill") out.push_back({"paid", "Paid"});
    if (fire.kind == "medication") out.push_back({"taken", "Taken"});
    return out;
}

std::string record_dose_taken(Store& store, const Medication& medication, local_seconds now) {
    store.add_health_entry("medication", medication.name, "taken");
    const DoseSchedule schedule = read_dose_schedule(medication.schedule);
    for (local_days day = floor<days>(now - hours{1}); day <= floor<days>(now + hours{2}); day += days{1})
        for (int minute : schedule.minutes) {
            const local_seconds dose = day + minutes{minute};
            if (dose >= now - hours{1} && dose <= now + hours{2})
                mark_reminder_fired(store, ReminderKind::medication, medication.id, minute_key(dose));
        }
    return "Logged: took " + medication.name + " at " + short_time(now).substr(4);
}

std::string reminder_message(const ReminderFire& fire) {
    if (fire.snoozed) return "Reminder: " + fire.title;
    if (fire.kind == "task") return "Follow-up due: " + fire.title;
    if (fire.kind == "missed") return "While Tavrin was off: " + fire.title;
    if (fire.kind == "medication") return "Time to take " + fire.title;
    if (fire.kind == "bill") {
        const int days = fire.lead_minutes / (24 * 60);
        if (days > 1) return fmt::format("Bill due in {} days: {}", days, fire.title);
        if (days == 1) return "Bill due tomorrow: " + fire.title;
        if (days == 0) return "Bill due today: " + fire.title;
        return fmt::format("Bill overdue by {} day{}: {}", -days, days == -1 ? "" : "s", fire.title);
    }
    return t("reminder.in_minutes", {{"minutes", fire.lead_minutes}, {"title", fire.title}});
}

DoseSchedule read_dose_schedule(std::string_view schedule) {
    static const Regex unreadable(R"(\b(?:weekly|monthly|fortnightly|other|alternate|needed|prn|hours?)\b)");
    static const Regex clock(
        R"(\b(\d{1,2})(?::(\d{2}))?\s*(am|pm|a\.m\.|p\.m\.)?(?![\d:])|\b(morning|breakfast|noon|midday|lunch|afternoon|evening|dinner|supper|night|bedtime)\b)");
    static const Regex every_day(R"(\b(?:daily|every\s*day|each\s*day|once\s+a\s+day)\b)");
    static const Regex weekday(R"(\b(sun|mon|tue|wed|thu|fri|sat)[a-z]*\b)");
    static const std::pair<const char*, int> day_numbers[] = {
        {"sun", 0}, {"mon", 1}, {"tue", 2}, {"wed", 3}, {"thu", 4}, {"fri", 5}, {"sat", 6}};
    static const std::pair<const char*, int> day_parts[] = {
        {"morning", 8 * 60}, {"breakfast", 8 * 60},  {"noon", 12 * 60},    {"midday", 12 * 60},
        {"lunch", 12 * 60},  {"afternoon", 15 * 60}, {"evening", 19 * 60}, {"dinner", 19 * 60},
        {"supper", 19 * 60}, {"night", 21 * 60},     {"bedtime", 21 * 60}};

    DoseSchedule out;
    const std::string text = to_lower(schedule);
    if (unreadable.contains(text)) return out;
    for (std::size_t at = 0; at < text.size();) {
        auto m = clock.search(text, at);
        if (!m || m->end() <= at) break;
        at = m->end();
        int minute = -1;
        if (auto part = m->group(4)) {
            for (const auto& [word, value] : day_parts)
                if (*part == word) minute = value;
        } else {
            int hour = std::stoi(m->str(1));
            const int mins = m->has(2) ? std::stoi(m->str(2)) : 0;
            const std::string half = m->str(3);
            // A bare number is a clock only with minutes ("20:00"), never a count ("2 tablets").
            if (half.empty() && !m->has(2)) continue;
            if (!half.empty()) {
                if (hour < 1 || hour > 12) continue;
                hour = hour % 12 + (half[0] == 'p' ? 12 : 0);
            }
            if (hour > 23 || mins > 59) continue;
            minute = hour * 60 + mins;
        }
        if (minute >= 0 && std::find(out.minutes.begin(), out.minutes.end(), minute) == out.minutes.end())
            out.minutes.push_back(minute);
    }
    if (out.minutes.empty() && every_day.contains(text)) out.minutes.push_back(9 * 60);
    std::sort(out.minutes.begin(), out.minutes.end());
    for (std::size_t at = 0; at < text.size();) {
        auto m = weekday.search(text, at);
        if (!m || m->end() <= at) break;
        at = m->end();
        for (const auto& [prefix, number] : day_numbers)
            if (m->str(1) == prefix && std::find(out.weekdays.begin(), out.weekdays.end(), number) == out.weekdays.end())
                out.weekdays.push_back(number);
    }
    std::sort(out.weekdays.begin(), out.weekdays.end());
    return out;
}

QuietHours::QuietHours(Store& store) : store_(store) {}

std::optional<int> QuietHours::parse_time_of_day(const std::string& text) {
    static const Regex form(R"(^([0-9]{1,2}):([0-9]{2})$)");
    auto m = form.match(trim(text));
    if (!m) return std::nullopt;
    int h = std::stoi(m->str(1)), mi = std::stoi(m->str(2));
    if (h > 23 || mi > 59) return std::nullopt;
    return h * 60 + mi;
}

bool QuietHours::is_quiet(std::optional<local_seconds> at) {
    auto q = store_.quiet_hours();
    if (!q.enabled) return false;
    auto start = parse_time_of_day(q.start);
    auto end = parse_time_of_day(q.end);
    if (!start || !end) return false;
    local_seconds when = at ? *at : local_now();
    auto since_midnight = duration_cast<minutes>(when - floor<days>(when)).count();
    int now = static_cast<int>(since_midnight);
    if (*start <= *end) return *start <= now && now < *end;
    return now >= *start || now < *end;
}

ReminderService::ReminderService(Store& store, QuietHours& quiet, Callback on_fire)
    : store_(store), quiet_(quiet), on_fire_(on_fire ? std::move(on_fire) : Callback(log_firing)) {}

std::vector<ReminderFire> ReminderService::tick(std::optional<local_seconds> at) {
    local_seconds now = at ? *at : floor<minutes>(local_now());
    bool quiet = quiet_.is_quiet(now);
    std::vector<ReminderFire> fired;
    // The range this tick covers: from the last tick (at most a day back) to now. Ticks come
    // every 20 seconds, so it is normally this minute alone; a clock set back starts afresh.
    const local_seconds since =
        last_tick_ && *last_tick_ <= now ? std::max(*last_tick_, now - hours{24}) : now - hours{24};
    last_tick_ = now;

    // A lead L fires in the minute from start - L, so the reminders of the range belong to
    // events that start after since - 1 minute + the smallest lead in use and no later than
    // now + the largest: the store reads just that window by its start index, so the tick's
    // cost follows the events near now, not the events stored. The lead lists in use are few
    // ("[15,5]" and a handful more); each is read once per tick.
    std::unordered_map<std::string, std::vector<int>> leads_by_text;
    std::optional<int> smallest, largest;
    for (std::string& text : reminder_lead_lists(store_)) {
        std::vector<int> leads = read_lead_minutes(text);
        for (int lead : leads) {
            smallest = std::min(smallest.value_or(lead), lead);
            largest = std::max(largest.value_or(lead), lead);
        }
        leads_by_text.emplace(std::move(text), std::move(leads));
    }
    const auto candidates = largest ? reminder_candidates(store_, since - minutes{1} + minutes{*smallest},
                                                                 now + minutes{*largest})
                                    : std::vector<ReminderCandidate>{};
    std::vector<std::string> missed;
    std::set<std::int64_t> missed_events;
    for (const auto& candidate : candidates) {
        auto start = read_local_datetime(candidate.starts_at);
        if (!start) continue;
        auto cached = leads_by_text.find(candidate.remind_minutes);
        if (cached == leads_by_text.end())  // a list first used since the lists were read
            cached = leads_by_text.emplace(candidate.remind_minutes, read_lead_minutes(candidate.remind_minutes)).first;
        for (int lead : cached->second) {
            local_seconds target = *start - minutes{lead};
            if (!(target <= now && since < target + minutes{1})) continue;
            if (reminder_already_fired(store_, ReminderKind::event, candidate.id, lead)) continue;
            auto event = get_event(store_, candidate.id);
            if (!event) continue;
            const bool on_time = now < target + minutes{1};
            if (!on_time) {
                // The minute went by unseen: owed only when the event existed by then.
                auto created = parse_iso(event->created_at);
                if (!created || *created >= target + minutes{1}) continue;
            }
            if (!on_time && *start <= now) {
                mark_reminder_fired(store_, ReminderKind::event, event->id, lead);
                // One line per event, however many of its leads went by.
                if (missed_events.insert(event->id).second)
                    missed.push_back(fmt::format("{} ({})", event->title, format_local(*start).substr(11, 5)));
                continue;
            }
            // Late but still ahead: the firing says how many minutes are left.
            const int left = on_time ? lead : static_cast<int>(ceil<minutes>(*start - now).count());
            deliver(ReminderKind::event, lead, {event->id, event->title, *start, left, !quiet, true, "event"},
                    fired);
        }
    }
    if (!missed.empty()) {
        ReminderFire fire{0, join(missed, "; "), now, 0, false, true, "missed"};
        on_fire_(fire);
        fired.push_back(std::move(fire));
    }

    for (const Task& task : tasks_due_for_reminder(store_, format_local(now))) {
        auto due = read_local_datetime(task.due_at.value_or(""));
        if (!due) continue;
        if (!task.repeat_rule.empty()) {
            repeating_task(task, *due, now, quiet, fired);
            continue;
        }
        if (reminder_already_fired(store_, ReminderKind::task, task.id, 0)) continue;
        if (*due < now - hours{24}) {
            mark_reminder_fired(store_, ReminderKind::task, task.id, 0);  // stale: recorded without a notification
            continue;
        }
        deliver(ReminderKind::task, 0, {task.id, task.title, *due, 0, !quiet, true, "task"}, fired);
    }

    medication_doses(now, std::max(since, now - hours{1}), quiet, fired);
    bill_reminders(now, quiet, fired);
    snoozes(now, quiet, fired);
    return fired;
}

void ReminderService::deliver(ReminderKind kind, int lead, ReminderFire fire, std::vector<ReminderFire>& fired) {
    // Recorded first: a callback that fails never makes the reminder come again. Another
    // process on the same data folder that recorded it first has shown it.
    if (!mark_reminder_fired(store_, kind, fire.event_id, lead)) return;
    announce(std::move(fire), fired);
}

void ReminderService::announce(ReminderFire fire, std::vector<ReminderFire>& fired) {
    remember(fire);
    on_fire_(fire);
    fired.push_back(std::move(fire));
}

void ReminderService::remember(const ReminderFire& fire) {
    try {
        store_.set_setting_json("last_reminder", {{"kind", fire.kind},
                                                  {"id", fire.event_id},
                                                  {"title", fire.title},
                                                  {"starts_at", format_local(fire.starts_at)},
                                                  {"lead", fire.lead_minutes},
                                                  {"fired_at", format_local(last_tick_.value_or(fire.starts_at))}});
    } catch (const std::exception& e) {
        get_logger("tavrin.reminders")->debug("keeping the last reminder failed: {}", e.what());
    }
}

std::optional<ReminderFire> ReminderService::recent(std::optional<local_seconds> at, minutes within) {
    const local_seconds now = at ? *at : floor<minutes>(local_now());
    const auto kept = store_.get_setting_json("last_reminder");
    if (!kept || !kept->is_object()) return std::nullopt;
    const auto fired_at = read_local_datetime(kept->value("fired_at", ""));
    const auto starts_at = read_local_datetime(kept->value("starts_at", ""));
    if (!fired_at || !starts_at || *fired_at > now || now - *fired_at > within) return std::nullopt;
    ReminderFire fire;
    fire.kind = kept->value("kind", "event");
    fire.event_id = kept->value("id", std::int64_t{0});
    fire.title = kept->value("title", "");
    fire.starts_at = *starts_at;
    fire.lead_minutes = kept->value("lead", 0);
    return fire;
}

std::string ReminderService::snooze(const ReminderFire& fire, local_seconds until) {
    std::string title = fire.title;
    // An event's snoozed reminder says when it starts.
    if (fire.kind == "event" && !fire.snoozed) title += " (" + format_local(fire.starts_at).substr(11, 5) + ")";
    add_snooze(store_, fire.kind, fire.event_id, title, format_local(until));
    return "Snoozed: " + fire.title + " — I’ll remind you again " + short_time(until) + ".";
}

std::string ReminderService::act(const ReminderFire& fire, std::string_view action, std::optional<local_seconds> at) {
    const local_seconds now = at ? *at : floor<minutes>(local_now());
    const auto offered = reminder_actions(fire);
    if (std::none_of(offered.begin(), offered.end(), [&](const ReminderAction& a) { return a.key == action; }))
        throw std::invalid_argument("this reminder has no action " + std::string(action));
    if (action == "snooze") return snooze(fire, now + TOAST_SNOOZE);
    if (action == "done") {
        auto task = get_task(store_, fire.event_id);
        if (!task || task->done) return "That task is already done.";
        auto next = finish_task(store_, *task, now);
        if (next) return "Marked done: " + task->title + ". Next: " + dated_time(*next) + ".";
        return "Marked done: " + task->title;
    }
    if (action == "paid") {
        auto bill = store_.mark_bill_paid(fire.event_id);
        if (!bill) return "That bill is already paid.";
        return "Marked paid: " + bill->name + ".";
    }
    // "taken"
    for (const Medication& medication : store_.list_medications(false)) {
        if (medication.id != fire.event_id) continue;
        return record_dose_taken(store_, medication, now) + ".";
    }
    return "That medication is no longer on file.";
}

void ReminderService::dismissed(const ReminderFire& fire, std::optional<local_seconds> at) {
    if (fire.kind != "task") return;
    const local_seconds now = at ? *at : floor<minutes>(local_now());
    auto task = get_task(store_, fire.event_id);
    if (task && !task->done && !task->repeat_rule.empty()) finish_task(store_, *task, now);
}

void ReminderService::repeating_task(const Task& task, local_seconds due, local_seconds now, bool quiet,
                                     std::vector<ReminderFire>& fired) {
    auto memo = repeat_memo_.find(task.id);
    if (memo != repeat_memo_.end() && memo->second.due == *task.due_at && now < memo->second.next) return;
    // The latest occurrence up to now. Far behind, the walk jumps to the last day first.
    local_seconds occurrence = due;
    std::optional<local_seconds> next = next_occurrence(task.repeat_rule, due, occurrence);
    if (next && *next <= now - hours{48}) {
        if (auto near = next_occurrence(task.repeat_rule, due, now - hours{24})) next = near;
    }
    while (next && *next <= now) {
        occurrence = *next;
        next = next_occurrence(task.repeat_rule, occurrence, occurrence);
    }
    std::string due_text = *task.due_at;
    if (occurrence != due) {
        due_text = format_local(occurrence);
        set_task_due(store_, task.id, due_text);
    }
    repeat_memo_[task.id] = {due_text, next.value_or(local_seconds::max())};
    const int key = minute_key(occurrence);
    if (reminder_already_fired(store_, ReminderKind::task, task.id, key)) return;
    if (occurrence < now - hours{24}) {
        mark_reminder_fired(store_, ReminderKind::task, task.id, key);  // stale: recorded without a notification
        return;
    }
    deliver(ReminderKind::task, key, {task.id, task.title, occurrence, 0, !quiet, true, "task"}, fired);
}

void ReminderService::snoozes(local_seconds now, bool quiet, std::vector<ReminderFire>& fired) {
    for (const Snooze& snoozed : due_snoozes(store_, format_local(now))) {
        // Taken once, by whichever process on this data folder gets there first.
        if (!mark_snooze_fired(store_, snoozed.id)) continue;
        auto at = read_local_datetime(snoozed.due_at);
        if (!at || *at < now - hours{24}) continue;  // let go, like any reminder a day late
        ReminderFire fire{snoozed.target_id, snoozed.title, *at, 0, !quiet, true, snoozed.kind};
        fire.snoozed = true;
        announce(std::move(fire), fired);
    }
}

void ReminderService::medication_doses(local_seconds now, local_seconds since, bool quiet,
                                       std::vector<ReminderFire>& fired) {
    for (const Medication& medication : store_.list_medications(true)) {
        const DoseSchedule schedule = read_dose_schedule(medication.schedule);
        if (schedule.minutes.empty()) continue;
        for (local_days day = floor<days>(since); day <= floor<days>(now); day += days{1}) {
            const int day_of_week = static_cast<int>(weekday{sys_days{day.time_since_epoch()}}.c_encoding());
            if (!schedule.weekdays.empty() &&
                std::find(schedule.weekdays.begin(), schedule.weekdays.end(), day_of_week) == schedule.weekdays.end())
                continue;
            for (int minute : schedule.minutes) {
                const local_seconds dose = day + minutes{minute};
                if (!(dose <= now && since < dose + minutes{1})) continue;
                // Recorded by the dose's minute on the local clock, which no two doses share.
                const int key = minute_key(dose);
                if (reminder_already_fired(store_, ReminderKind::medication, medication.id, key)) continue;
                auto created = parse_iso(medication.created_at);
                if (created && *created >= dose + minutes{1}) continue;
                std::string title = medication.name;
                if (!trim(medication.schedule).empty()) title += " (" + trim(medication.schedule) + ")";
                deliver(ReminderKind::medication, key,
                        {medication.id, title, dose, 0, !quiet, true, "medication"}, fired);
            }
        }
    }
}

void ReminderService::bill_reminders(local_seconds now, bool quiet, std::vector<ReminderFire>& fired) {
    const local_days today = floor<days>(now);
    if (now - today < hours{BILL_REMINDER_HOUR}) return;
    int ahead = DEFAULT_BILL_REMINDER_DAYS;
    if (auto set = parse_decimal(trim(store_.get_setting("bill_reminder_days", ""))); set && *set <= 365)
        ahead = static_cast<int>(*set);
    const std::string until = format_local(today + days{ahead + 1} - seconds{1});
    for (const Bill& bill : store_.bills_due_soon(until)) {
        auto due = read_local_datetime(bill.due_at.value_or(""));
        if (!due) continue;
        // Whole days to the due day, in minutes: one log row per day.
        const int lead = static_cast<int>((floor<days>(*due) - today).count()) * 24 * 60;
        if (reminder_already_fired(store_, ReminderKind::bill, bill.id, lead)) continue;
        std::string title = bill.name;
        if (bill.amount) title += fmt::format(" — ${:.2f}", *bill.amount);
        deliver(ReminderKind::bill, lead, {bill.id, title, *due, lead, !quiet, true, "bill"}, fired);
    }
}

}  // namespace tavrin
