#include "services/reminders.hpp"

#include <algorithm>
#include <set>
#include <unordered_map>

#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "calendar/calendar_tables.hpp"
#include "db/store.hpp"
#include "i18n/locale.hpp"
#include "services/agenda.hpp"
#include "services/repeat_rule.hpp"
#include "services/task_table.hpp"
#include "services/time_format.hpp"
#include "util/log.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace {

using namespace std::chrono;

void log_firing(const ReminderFire& fire) {
    get_logger("tavrin.reminders")
        ->info("reminder: {} (toast={} speak={})", reminder_message(fire), fire.toast ? "True" : "False",
               fire.speak ? "True" : "False");
}


}  // namespace

// Counts local minutes since 1970, so 1970-01-02 00:05 gives 1445. Repeating tasks use it in place
// of a lead, which gives each occurrence its own fired record. An int holds such counts for some
// 4000 years.
int reminder_minute_key(local_seconds when) {
    return static_cast<int>(duration_cast<minutes>(when.time_since_epoch()).count());
}

// act accepts only the keys listed here for the same firing. A "missed" firing sums up several
// events under id 0, so there is no single item to act on.
std::vector<ReminderAction> reminder_actions(const ReminderFire& fire) {
    if (fire.kind == "missed") return {};
    std::vector<ReminderAction> out{{"snooze", "Snooze 10 minutes"}};
    if (fire.kind == "task") out.push_back({"done", "Done"});
    if (fire.kind == "bill") out.push_back({"paid", "Paid"});
    if (fire.kind == "medication") out.push_back({"taken", "Taken"});
    return out;
}


std::string reminder_message(const ReminderFire& fire) {
    // Tested before the kinds, so that a snoozed bill or medication gets this wording and not the
    // one for its first firing.
    if (fire.snoozed) return "Reminder: " + fire.title;
    if (fire.kind == "task") return "Follow-up due: " + fire.title;
    if (fire.kind == "missed") return "While Tavrin was off: " + fire.title;
    if (fire.kind == "medication") return "Time to take " + fire.title;
    if (fire.kind == "bill") {
        // The division drops the fraction towards zero: 2880 gives 2, 1440 gives 1, anything
        // between -1439 and 1439 gives 0 (today), and -1440 gives -1, one day overdue.
        const int days = fire.lead_minutes / (24 * 60);
        if (days > 1) return fmt::format("Bill due in {} days: {}", days, fire.title);
        if (days == 1) return "Bill due tomorrow: " + fire.title;
        if (days == 0) return "Bill due today: " + fire.title;
        return fmt::format("Bill overdue by {} day{}: {}", -days, days == -1 ? "" : "s", fire.title);
    }
    return t("reminder.in_minutes", {{"minutes", fire.lead_minutes}, {"title", fire.title}});
}


QuietHours::QuietHours(Store& store) : store_(store) {}

// Gives minutes since midnight: "7:05" becomes 425, while "24:00" and "7:5" are absent. The
// pattern admits at most two digits a number, so stoi cannot overflow.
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
    // One unreadable bound switches quiet hours off altogether.
    if (!start || !end) return false;
    local_seconds when = at ? *at : local_now();
    auto since_midnight = duration_cast<minutes>(when - floor<days>(when)).count();
    int now = static_cast<int>(since_midnight);
    // The start belongs to the quiet span and the end does not; equal bounds make an empty span,
    // so it is never quiet.
    if (*start <= *end) return *start <= now && now < *end;
    // The span crosses midnight. With 22:00 to 07:00 (1320 and 420), 23:30 is 1410 and passes the
    // first test, 06:59 is 419 and passes the second, and 07:00 passes neither.
    return now >= *start || now < *end;
}

// An empty callback is replaced by the log writer, so on_fire_ can be called without a check.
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

    // The tasks whose time has come from the reminder queue; each is then settled: taken off
    // the queue once its reminder fired or was let go, or moved on to a repeating task's next
    // occurrence. Tasks reminded of long ago are never read again. A file with thousands of
    // overdue tasks from before the queue is worked through a page at a time, each page
    // settled in one transaction.
    constexpr int kPage = 256;
    std::optional<QueuedTask> last;
    for (bool more = true; more;) {
        const std::vector<QueuedTask> page = tasks_to_remind(store_, format_local(now), kPage, last);
        more = static_cast<int>(page.size()) == kPage;
        if (page.empty()) break;
        last = page.back();
        std::vector<Settled> settled;
        for (const QueuedTask& queued : page) {
            const Task& task = queued.task;
            auto due = read_local_datetime(task.due_at.value_or(""));
            if (!due) {
                settled.push_back({task.id, queued.remind_at, std::nullopt, false});
                continue;
            }
            if (!task.repeat_rule.empty()) {
                settled.push_back(repeating_task(task, queued.remind_at, *due, now, quiet, fired));
                continue;
            }
            // Stale (a day late or more): recorded without a notification.
            const bool stale = *due < now - hours{24};
            settled.push_back({task.id, queued.remind_at, std::nullopt, stale});
            if (stale || reminder_already_fired(store_, ReminderKind::task, task.id, 0)) continue;
            deliver(ReminderKind::task, 0, {task.id, task.title, *due, 0, !quiet, true, "task"}, fired);
        }
        store_.write([&] {
            for (const Settled& task : settled) {
                if (task.stale) mark_reminder_fired(store_, ReminderKind::task, task.id, task.lead);
                requeue_task_reminder(store_, task.id, task.seen, task.next);
            }
        });
    }

    for (const auto& source : sources_)
        source->tick(now, since, quiet, [&](ReminderKind kind, int lead, ReminderFire fire) {
            deliver(kind, lead, std::move(fire), fired);
        });
    snoozes(now, quiet, fired);
    return fired;
}

// Here lead is the key of the fired record. It can differ from the firing's lead_minutes, as with
// a late event or a repeating task.
void ReminderService::deliver(ReminderKind kind, int lead, ReminderFire fire, std::vector<ReminderFire>& fired) {
    // Recorded first: a callback that fails never makes the reminder come again. Another
    // process on the same data folder that recorded it first has shown it.
    if (!mark_reminder_fired(store_, kind, fire.event_id, lead)) return;
    announce(std::move(fire), fired);
}

void ReminderService::announce(ReminderFire fire, std::vector<ReminderFire>& fired) {
    // Kept before the callback runs, so the reminder can be found by recent even when the callback
    // throws.
    remember(fire);
    on_fire_(fire);
    fired.push_back(std::move(fire));
}

// One setting holds just the newest firing. A failure to write it is logged and swallowed, because
// it must not cost the user the notification.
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
    // A firing time after now, as when the clock was set back, counts as no recent reminder. An
    // age of exactly `within` still qualifies.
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
    // The kind and id are stored along with the title, so the firing that comes back offers the
    // same actions as the first.
    add_snooze(store_, fire.kind, fire.event_id, title, format_local(until));
    return "Snoozed: " + fire.title + " — I’ll remind you again " + short_time(until) + ".";
}

std::string ReminderService::act(const ReminderFire& fire, std::string_view action, std::optional<local_seconds> at) {
    const local_seconds now = at ? *at : floor<minutes>(local_now());
    const auto offered = reminder_actions(fire);
    if (std::none_of(offered.begin(), offered.end(), [&](const ReminderAction& a) { return a.key == action; }))
        throw std::invalid_argument("this reminder has no action " + std::string(action));
    // Counted from the moment of the answer, not from when the reminder fired.
    if (action == "snooze") return snooze(fire, now + TOAST_SNOOZE);
    if (action == "done") {
        auto task = get_task(store_, fire.event_id);
        // Covers a second press of the button as well as a task that can no longer be read.
        if (!task || task->done) return "That task is already done.";
        auto next = finish_task(store_, *task, now);
        if (next) return "Marked done: " + task->title + ". Next: " + dated_time(*next) + ".";
        return "Marked done: " + task->title;
    }
    // "paid", "taken": the firing's own source carries it out.
    for (const auto& source : sources_)
        if (auto done = source->act(fire, action, now)) return *done;
    // Reached when no source gave an answer. The sources are asked in the order they were added,
    // and the first answer wins.
    return "That reminder is no longer on file.";
}

void ReminderService::add_source(std::shared_ptr<ReminderSource> source) {
    sources_.push_back(std::move(source));
}

// Dismissing a repeating task finishes it as "done" would, while a task that does not repeat stays
// open.
void ReminderService::dismissed(const ReminderFire& fire, std::optional<local_seconds> at) {
    if (fire.kind != "task") return;
    const local_seconds now = at ? *at : floor<minutes>(local_now());
    auto task = get_task(store_, fire.event_id);
    if (task && !task->done && !task->repeat_rule.empty()) finish_task(store_, *task, now);
}

ReminderService::Settled ReminderService::repeating_task(const Task& task, const std::string& queued_at,
                                                         local_seconds due, local_seconds now, bool quiet,
                                                         std::vector<ReminderFire>& fired) {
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
    // Moving the due time queues the task again at it (the queue's triggers).
    std::string seen = queued_at;
    if (occurrence != due) {
        seen = format_local(occurrence);
        set_task_due(store_, task.id, seen);
    }
    const int key = reminder_minute_key(occurrence);
    Settled settled{task.id, seen, next ? std::optional<std::string>(format_local(*next)) : std::nullopt, false, key};
    if (reminder_already_fired(store_, ReminderKind::task, task.id, key)) return settled;
    settled.stale = occurrence < now - hours{24};  // recorded without a notification
    if (!settled.stale)
        deliver(ReminderKind::task, key, {task.id, task.title, occurrence, 0, !quiet, true, "task"}, fired);
    return settled;
}

void ReminderService::snoozes(local_seconds now, bool quiet, std::vector<ReminderFire>& fired) {
    for (const Snooze& snoozed : due_snoozes(store_, format_local(now))) {
        // Taken once, by whichever process on this data folder gets there first.
        if (!mark_snooze_fired(store_, snoozed.id)) continue;
        auto at = read_local_datetime(snoozed.due_at);
        if (!at || *at < now - hours{24}) continue;  // let go, like any reminder a day late
        ReminderFire fire{snoozed.target_id, snoozed.title, *at, 0, !quiet, true, snoozed.kind};
        fire.snoozed = true;
        // Calls announce and not deliver, since the snooze's own mark already guards against
        // repeats and the original reminder's fired record would block it.
        announce(std::move(fire), fired);
    }
}



}  // namespace tavrin
