// The reminders of the life records: unpaid bills near their due day and the doses of active
// medications, as sources of the reminder tick, with their toast actions ("paid", "taken").
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "life/life_tables.hpp"

namespace tavrin {

class ReminderService;
class Store;

// Writes that a medication was taken: a health-log entry of kind "medication" titled with its
// name, detail "taken", at the store's current time. A dose of its schedule from an hour before
// to two hours after `now` is then not reminded of. Returns "Logged: took {name} at {time}".
std::string record_dose_taken(Store& store, const Medication& medication,
                              std::chrono::local_seconds now);

// When a medication's schedule text says to take it: minutes after midnight of each dose, in
// order, and the weekdays (0 = Sunday) it applies to, all days when it names none. Clocks ("8am",
// "8:30 pm", "20:00") and the parts of the day (morning 08:00, noon 12:00, afternoon 15:00,
// evening 19:00, night and bedtime 21:00) are read; "daily" or "every day" alone is 09:00.
// No doses when the text gives no day-by-day rhythm ("weekly", "every other day", "as needed",
// or nothing readable): such a medication does not remind.
struct DoseSchedule {
    std::vector<int> minutes;
    std::vector<int> weekdays;
};
DoseSchedule read_dose_schedule(std::string_view schedule);

// Bill reminders come at the first tick from this hour of the day.
inline constexpr int BILL_REMINDER_HOUR = 9;
// How many days before its due day a bill starts to remind (setting `bill_reminder_days`).
inline constexpr int DEFAULT_BILL_REMINDER_DAYS = 3;

// Adds the medication doses and then the bills to the reminder tick.
void add_life_reminders(ReminderService& reminders, Store& store);

}  // namespace tavrin
