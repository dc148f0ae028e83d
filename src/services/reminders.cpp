#include "services/reminders.hpp"

#include <nlohmann/json.hpp>

#include <unordered_map>

#include "db/store.hpp"
#include "i18n/locale.hpp"
#include "util/log.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace {

using namespace std::chrono;

// Lead times of an event: a JSON array of numbers (fractions cut toward zero); an empty text
// counts as [15,5], anything else that is not an array of numbers as 15, 5.
std::vector<int> lead_times(const std::string& stored) {
    const std::vector<int> fallback{15, 5};
    if (trim(stored).empty()) return fallback;
    auto parsed = nlohmann::json::parse(stored, nullptr, false);
    if (!parsed.is_array()) return fallback;
    std::vector<int> leads;
    for (const auto& v : parsed) {
        if (!v.is_number()) return fallback;
        double d = v.get<double>();
        if (!(d > -1e7 && d < 1e7)) return fallback;  // also rejects NaN
        leads.push_back(static_cast<int>(d));
    }
    return leads;
}

void log_firing(const ReminderFire& fire) {
    get_logger("tavrin.reminders")
        ->info("reminder: {} (toast={} speak={})", reminder_message(fire), fire.toast ? "True" : "False",
               fire.speak ? "True" : "False");
}

}  // namespace

std::string reminder_message(const ReminderFire& fire) {
    if (fire.kind == "task") return "Follow-up due: " + fire.title;
    return t("reminder.in_minutes", {{"minutes", fire.lead_minutes}, {"title", fire.title}});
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

    // An event can be due now only if it starts after now - 1 minute, unless one of its leads
    // is negative; the store narrows the rows on that rule, so past events cost nothing.
    // Most events share a handful of lead lists ("[15,5]"), so each is read once per tick.
    std::string earliest_day = format_local(now - minutes{1}).substr(0, 10);
    std::unordered_map<std::string, std::vector<int>> leads_by_text;
    for (const auto& candidate : store_.reminder_candidates(earliest_day)) {
        auto start = read_local_datetime(candidate.starts_at);
        if (!start) continue;
        auto cached = leads_by_text.find(candidate.remind_minutes);
        if (cached == leads_by_text.end())
            cached = leads_by_text.emplace(candidate.remind_minutes, lead_times(candidate.remind_minutes)).first;
        for (int lead : cached->second) {
            local_seconds target = *start - minutes{lead};
            if (!(target <= now && now < target + minutes{1})) continue;
            if (store_.reminder_already_fired(candidate.id, lead)) continue;
            auto event = store_.get_event(candidate.id);
            if (!event) continue;
            ReminderFire fire{event->id, event->title, *start, lead, !quiet, true, "event"};
            store_.mark_reminder_fired(event->id, lead);
            on_fire_(fire);
            fired.push_back(std::move(fire));
        }
    }

    for (const Task& task : store_.tasks_due_for_reminder(format_local(now))) {
        auto due = read_local_datetime(task.due_at.value_or(""));
        if (!due) continue;
        if (store_.task_reminder_already_fired(task.id, 0)) continue;
        if (*due < now - hours{24}) {
            store_.mark_task_reminder_fired(task.id, 0);  // stale: recorded without a notification
            continue;
        }
        ReminderFire fire{task.id, task.title, *due, 0, !quiet, true, "task"};
        store_.mark_task_reminder_fired(task.id, 0);
        on_fire_(fire);
        fired.push_back(std::move(fire));
    }
    return fired;
}

}  // namespace tavrin
