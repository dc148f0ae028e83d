// Event times as calendar back ends hand them over, brought to the local wall-clock time the
// store keeps (util/time_text writes and reads the text), and the window of days that every
// calendar synchronisation covers.
#pragma once

#include <chrono>
#include <optional>
#include <variant>

namespace tavrin {

inline constexpr int SYNC_DAYS_BACK = 1;
inline constexpr int SYNC_DAYS_FORWARD = 90;

// A time value as calendar back ends hand it over: nothing, an instant (a date-time with a zone),
// a local date-time without zone, or a plain date (an all-day value).
using CalendarValue = std::variant<std::monostate, std::chrono::sys_time<std::chrono::microseconds>,
                                   std::chrono::local_time<std::chrono::microseconds>,
                                   std::chrono::year_month_day>;

// Local time without offset, whole seconds. A plain date gives that day at 09:00:00; with
// `all_day_end` it is an exclusive end date and gives the day before at 23:59:00. Nothing, or a
// date that does not exist, gives absent.
std::optional<std::chrono::local_seconds> coerce_dt(const CalendarValue& value,
                                                    bool all_day_end = false);

struct TimeWindow {
    std::chrono::local_seconds start;
    std::chrono::local_seconds end;
};

// The synchronisation window around `now` (local wall-clock time): the same wall-clock time
// `days_back` dates before and `days_forward` dates after, whatever daylight-saving change lies
// between.
TimeWindow window_bounds(std::chrono::local_seconds now, int days_back = SYNC_DAYS_BACK,
                         int days_forward = SYNC_DAYS_FORWARD);
// The same around the current local time.
TimeWindow window_bounds(int days_back = SYNC_DAYS_BACK, int days_forward = SYNC_DAYS_FORWARD);

}  // namespace tavrin
