/*
 * Brings the forms a calendar back end may deliver to whole local seconds, and computes the window
 * of days around a given or the current local time.
 */
#include "services/event_time.hpp"

#include "util/time_text.hpp"

namespace tavrin {

using namespace std::chrono;

std::optional<local_seconds> coerce_dt(const CalendarValue& value, bool all_day_end) {
    if (const auto* instant = std::get_if<sys_time<microseconds>>(&value)) {
        // floor rounds towards the past before 1970 too, where a plain cast would round up.
        return to_local(floor<seconds>(*instant));
    }
    if (const auto* wall = std::get_if<local_time<microseconds>>(&value)) {
        return floor<seconds>(*wall);
    }
    if (const auto* date = std::get_if<year_month_day>(&value)) {
        if (!date->ok()) return std::nullopt;
        const local_days day{*date};
        // An exclusive end of 2026-03-16 gives 2026-03-15 23:59.
        if (all_day_end) return day - days{1} + 23h + 59min;
        return day + 9h;
    }
    return std::nullopt;
}

TimeWindow window_bounds(local_seconds now, int days_back, int days_forward) {
    // Local wall-clock arithmetic: a day is the same wall-clock time on the neighbouring date.
    return {now - days{days_back}, now + days{days_forward}};
}

TimeWindow window_bounds(int days_back, int days_forward) {
    return window_bounds(local_now(), days_back, days_forward);
}

}  // namespace tavrin
