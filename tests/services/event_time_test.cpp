/*
 * Checks how calendar values become local wall-clock times and how the range of days to sync is
 * worked out. Each table row is run under a chosen time zone, because the results depend on the
 * zone set for the process. Results are compared as text, so a failure shows readable times. Dates
 * next to clock changes and leap days are included, since adding fixed hours or days to an instant
 * would go wrong there.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "services/event_time.hpp"
#include "support/time_zone.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace {

using namespace std::chrono;
using testing::ScopedTimeZone;

// Gives a missing result its own text, so tables can list it next to real times.
std::string show(const std::optional<local_seconds>& when) {
    return when ? format_local(*when) : "absent";
}
TEST(EventTime, CoerceDt) {
    ScopedTimeZone tz("Europe/Berlin");
    struct Case {
        CalendarValue value;
        bool all_day_end;
        const char* expected;
    };
    // A bare date starts at 09:00, but as an all-day end it is exclusive: 10 March becomes 9 March
    // 23:59. The flag does not affect values with a time. Instants move to Berlin time, so 12:00
    // UTC is 13:00 in January and 14:00 in July. Fractions are dropped, not rounded: 15.75 seconds
    // gives 15.
    const Case cases[] = {
        {year_month_day{2024y / March / 10}, false, "2024-03-10T09:00:00"},
        {year_month_day{2024y / March / 10}, true, "2024-03-09T23:59:00"},
        {year_month_day{2024y / March / 1}, true, "2024-02-29T23:59:00"},
        {year_month_day{2024y / January / 1}, true, "2023-12-31T23:59:00"},
        // The end of an all-day event on the day the clocks change is still wall-clock time.
        {year_month_day{2024y / April / 1}, true, "2024-03-31T23:59:00"},
        {year_month_day{2024y / February / 30}, false, "absent"},
        {CalendarValue{}, false, "absent"},
        {CalendarValue{}, true, "absent"},
        {sys_time<microseconds>{sys_days{2024y / January / 15} + 12h + 500000us}, false,
         "2024-01-15T13:00:00"},
        {sys_time<microseconds>{sys_days{2024y / July / 15} + 12h}, true, "2024-07-15T14:00:00"},
        {local_time<microseconds>{local_days{2024y / January / 15} + 9h + 30min + 15s + 750000us},
         false, "2024-01-15T09:30:15"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(show(coerce_dt(c.value, c.all_day_end)), c.expected) << c.expected;
    }
}

TEST(EventTime, WindowBoundsKeepTheWallClockTime) {
    struct Case {
        const char* zone;
        const char* now;
        int back;
        int forward;
        const char* start;
        const char* end;
    };
    // Days are counted on the calendar: 29 March plus 90 is 27 June, and 29 February 2024 plus 366
    // is 1 March 2025. In the POSIX form "<+02>-2" the sign is reversed, so it means two hours
    // ahead of UTC with no clock changes.
    const Case cases[] = {
        // The day before Berlin's spring change is 23 hours before; the wall clock stays.
        {"Europe/Berlin", "2026-03-29T12:00:00", 1, 90, "2026-03-28T12:00:00", "2026-06-27T12:00:00"},
        {"Europe/Berlin", "2026-10-25T02:30:00", 1, 90, "2026-10-24T02:30:00", "2027-01-23T02:30:00"},
        {"America/New_York", "2026-03-08T12:00:00", 1, 90, "2026-03-07T12:00:00", "2026-06-06T12:00:00"},
        {"America/New_York", "2026-08-20T00:00:00", 1, 90, "2026-08-19T00:00:00", "2026-11-18T00:00:00"},
        {"<+02>-2", "2026-12-31T23:59:59", 1, 90, "2026-12-30T23:59:59", "2027-03-31T23:59:59"},
        {"<+02>-2", "2024-02-29T08:00:00", 7, 366, "2024-02-22T08:00:00", "2025-03-01T08:00:00"},
    };
    for (const auto& c : cases) {
        ScopedTimeZone tz(c.zone);
        const auto window = window_bounds(*parse_local_text(c.now), c.back, c.forward);
        EXPECT_EQ(format_local(window.start), c.start) << c.zone << " " << c.now;
        EXPECT_EQ(format_local(window.end), c.end) << c.zone << " " << c.now;
    }
}

TEST(EventTime, WindowBoundsDefaultToTheCurrentTime) {
    for (const char* zone : {"Europe/Berlin", "America/New_York", "<+02>-2"}) {
        ScopedTimeZone tz(zone);
        // Clock readings on both sides of the call bracket the moment it used, so the check holds
        // even if a second passes in between.
        const local_seconds before = local_now();
        const auto [start, end] = window_bounds();
        const local_seconds after = local_now();
        EXPECT_GE(start, before - days{SYNC_DAYS_BACK}) << zone;
        EXPECT_LE(start, after - days{SYNC_DAYS_BACK}) << zone;
        // Exact, unlike the start, because a shift in the current time moves both bounds equally.
        EXPECT_EQ(end - start, days{SYNC_DAYS_BACK + SYNC_DAYS_FORWARD}) << zone;
    }
}

}  // namespace
}  // namespace tavrin
