/*
 * Turns stored medications and bills into reminders and carries out the answers to them.
 * add_life_reminders registers two sources; at each tick a source reads its rows afresh, works out
 * what is due and delivers what the reminder log does not yet hold under its key. An answer comes
 * back through act, which changes the store and returns a sentence. The dose source and
 * record_dose_taken meet in that log: both use read_dose_schedule and the same minute key, so a
 * dose already taken is not delivered afterwards.
 */
#include "life/life_reminders.hpp"

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "db/store.hpp"
#include "life/life_tables.hpp"
#include "services/reminders.hpp"
#include "services/task_table.hpp"
#include "services/time_format.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace {

using namespace std::chrono;

// An active medication reminds at each dose of its schedule, within the hour after the dose; a
// dose missed by more is let go rather than suggested late.
class MedicationDoses : public ReminderSource {
  public:
    explicit MedicationDoses(Store& store) : store_(store) {}

    void tick(local_seconds now, local_seconds since_last, bool quiet,
              const Deliver& deliver) override {
        // After a pause from 06:00 to 10:30 the window starts at 09:30, so an 08:00 dose is
        // dropped and a 10:00 dose still comes.
        const local_seconds since = std::max(since_last, now - hours{1});
        for (const Medication& medication : list_medications(store_, true)) {
            const DoseSchedule schedule = read_dose_schedule(medication.schedule);
            if (schedule.minutes.empty()) continue;
            // Two days are walked when the window crosses midnight: at 00:10 with since at 23:50,
            // a 23:55 dose belongs to yesterday and is tested against yesterday's weekday.
            for (local_days day = floor<days>(since); day <= floor<days>(now); day += days{1}) {
                const int day_of_week =
                    static_cast<int>(weekday{sys_days{day.time_since_epoch()}}.c_encoding());
                if (!schedule.weekdays.empty() &&
                    std::find(schedule.weekdays.begin(), schedule.weekdays.end(), day_of_week) ==
                        schedule.weekdays.end())
                    continue;
                for (int minute : schedule.minutes) {
                    const local_seconds dose = day + minutes{minute};
                    // A dose counts for its whole minute. With since at 08:00:30 an 08:00 dose
                    // still passes, as 08:00:30 is before 08:01; the log lookup below then stops a
                    // second delivery.
                    if (!(dose <= now && since < dose + minutes{1})) continue;
                    // Recorded by the dose's minute on the local clock, which no two doses share.
                    const int key = reminder_minute_key(dose);
                    if (reminder_already_fired(store_, ReminderKind::medication, medication.id,
                                               key))
                        continue;
                    auto created = parse_iso(medication.created_at);
                    // A medication entered at 08:05 does not remind of that day's 08:00 dose. A
                    // creation time that cannot be parsed blocks nothing.
                    if (created && *created >= dose + minutes{1}) continue;
                    std::string title = medication.name;
                    if (!trim(medication.schedule).empty())
                        title += " (" + trim(medication.schedule) + ")";
                    deliver(ReminderKind::medication, key,
                            {medication.id, title, dose, 0, !quiet, true, "medication"});
                }
            }
        }
    }

    std::optional<std::string> act(const ReminderFire& fire, std::string_view action,
                                   local_seconds now) override {
        if (fire.kind != "medication" || action != "taken") return std::nullopt;
        // Inactive medications are searched too, so a dose can still be logged when its medication
        // became inactive after the reminder went out.
        for (const Medication& medication : list_medications(store_, false)) {
            if (medication.id != fire.event_id) continue;
            return record_dose_taken(store_, medication, now) + ".";
        }
        return std::string("That medication is no longer on file.");
    }

  private:
    Store& store_;
};

// An unpaid bill reminds once a day, at the first tick from BILL_REMINDER_HOUR, from
// `bill_reminder_days` days before its due day until it is paid.
class BillReminders : public ReminderSource {
  public:
    explicit BillReminders(Store& store) : store_(store) {}

    void tick(local_seconds now, local_seconds, bool quiet, const Deliver& deliver) override {
        const local_days today = floor<days>(now);
        // The time of the last tick plays no part here. The log alone tells what was sent, so a
        // first tick at 15:00 still reminds that day.
        if (now - today < hours{BILL_REMINDER_HOUR}) return;
        int ahead = DEFAULT_BILL_REMINDER_DAYS;
        if (auto set = parse_decimal(trim(store_.get_setting("bill_reminder_days", "")));
            set && *set <= 365)
            ahead = static_cast<int>(*set);
        // On the 10th with 3 days ahead this is the 13th at 23:59:59, so a bill due late that
        // evening is included. There is no lower limit, which keeps overdue bills reminding.
        const std::string until = format_local(today + days{ahead + 1} - seconds{1});
        for (const Bill& bill : bills_due_soon(store_, until)) {
            auto due = read_local_datetime(bill.due_at.value_or(""));
            if (!due) continue;
            // Whole days to the due day, in minutes: one log row per day.
            const int lead = static_cast<int>((floor<days>(*due) - today).count()) * 24 * 60;
            // The lead changes at midnight and so gives each day its own key: a bill due on the
            // 13th has 4320 on the 10th, 2880 on the 11th, 0 on its day and -1440 a day late.
            if (reminder_already_fired(store_, ReminderKind::bill, bill.id, lead)) continue;
            std::string title = bill.name;
            if (bill.amount) title += fmt::format(" — ${:.2f}", *bill.amount);
            deliver(ReminderKind::bill, lead, {bill.id, title, *due, lead, !quiet, true, "bill"});
        }
    }

    std::optional<std::string> act(const ReminderFire& fire, std::string_view action,
                                   local_seconds) override {
        if (fire.kind != "bill" || action != "paid") return std::nullopt;
        auto bill = mark_bill_paid(store_, fire.event_id);
        if (!bill) return std::string("That bill is already paid.");
        return "Marked paid: " + bill->name + ".";
    }

  private:
    Store& store_;
};

}  // namespace

std::string record_dose_taken(Store& store, const Medication& medication, local_seconds now) {
    add_health_entry(store, "medication", medication.name, "taken");
    const DoseSchedule schedule = read_dose_schedule(medication.schedule);
    // Taken at 07:30, the window is 06:30 to 09:30, so an 08:00 dose is marked as fired under the
    // key the tick looks up. Near midnight the loop covers two dates. Weekdays are not tested, as
    // the tick skips a day outside the schedule before it asks the log.
    for (local_days day = floor<days>(now - hours{1}); day <= floor<days>(now + hours{2});
         day += days{1})
        for (int minute : schedule.minutes) {
            const local_seconds dose = day + minutes{minute};
            if (dose >= now - hours{1} && dose <= now + hours{2})
                mark_reminder_fired(store, ReminderKind::medication, medication.id,
                                    reminder_minute_key(dose));
        }
    return "Logged: took " + medication.name + " at " + short_time(now).substr(4);
}

DoseSchedule read_dose_schedule(std::string_view schedule) {
    static const Regex unreadable(
        R"(\b(?:weekly|monthly|fortnightly|other|alternate|needed|prn|hours?)\b)");
    // The closing lookahead keeps part of a longer number from passing as an hour: "100 mg" gives
    // no match, since 10 and 1 are both followed by a digit.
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
    // Tested before any clock is read, so "every other day at 8am" gives no doses instead of a
    // daily one.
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
                // The remainder turns 12 into 0 first: 12am gives 0, 12pm gives 12 and 8pm gives
                // 20.
                hour = hour % 12 + (half[0] == 'p' ? 12 : 0);
            }
            if (hour > 23 || mins > 59) continue;
            minute = hour * 60 + mins;
        }
        if (minute >= 0 &&
            std::find(out.minutes.begin(), out.minutes.end(), minute) == out.minutes.end())
            out.minutes.push_back(minute);
    }
    // "2 tablets daily" holds no clock and becomes 540, while "daily at 8am" keeps 480 alone.
    if (out.minutes.empty() && every_day.contains(text)) out.minutes.push_back(9 * 60);
    std::sort(out.minutes.begin(), out.minutes.end());
    for (std::size_t at = 0; at < text.size();) {
        auto m = weekday.search(text, at);
        if (!m || m->end() <= at) break;
        at = m->end();
        for (const auto& [prefix, number] : day_numbers)
            if (m->str(1) == prefix &&
                std::find(out.weekdays.begin(), out.weekdays.end(), number) == out.weekdays.end())
                out.weekdays.push_back(number);
    }
    std::sort(out.weekdays.begin(), out.weekdays.end());
    return out;
}

void add_life_reminders(ReminderService& reminders, Store& store) {
    // Both sources hold a reference to the store, so it must outlive them.
    reminders.add_source(std::make_shared<MedicationDoses>(store));
    reminders.add_source(std::make_shared<BillReminders>(store));
}

}  // namespace tavrin
