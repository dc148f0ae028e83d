// Event times as the store keeps them: local wall-clock text of 19 characters without offset
// ("2026-03-14T15:00:00"), so that text order is time order. Values that arrive with a zone or
// offset are converted to the process time zone first; values without one are local already.
// Also the window of days that every calendar synchronisation covers.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tavrin {

inline constexpr int SYNC_DAYS_BACK = 1;
inline constexpr int SYNC_DAYS_FORWARD = 90;

// An instant (a time with a zone): converted to local time, the fraction of a second dropped.
std::string to_local_iso(std::chrono::sys_seconds instant);
// A local time without zone: the fraction of a second dropped.
std::string to_local_iso(std::chrono::local_seconds wall);

template <class Duration>
std::string to_local_iso(std::chrono::sys_time<Duration> instant) {
    return to_local_iso(std::chrono::floor<std::chrono::seconds>(instant));
}
template <class Duration>
std::string to_local_iso(std::chrono::local_time<Duration> wall) {
    return to_local_iso(std::chrono::floor<std::chrono::seconds>(wall));
}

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

// Reads an ISO 8601 date ("2026-03-14", midnight) or date and time: separator "T" or a blank,
// hours and minutes, optional seconds, optional fraction of any length, optional offset ("Z",
// "+01:00", "+0100", "+01"). The basic forms without separators ("20260314T150000") read too.
// With an offset the time is converted to local time; without one it is local already. The
// fraction is dropped. Absent for empty or unreadable text and for values out of range.
std::optional<std::chrono::local_seconds> parse_iso(std::string_view text);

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
