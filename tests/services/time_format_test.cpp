/*
 * Checks the three text forms of a local time, which share a zero-padded twelve-hour clock and
 * differ in how they name the day.
 */
#include <gtest/gtest.h>

#include "services/time_format.hpp"

namespace tavrin {
namespace {

using namespace std::chrono;

TEST(TimeFormat, ReplyForms) {
    // The rows cover the clock's edges: noon is 12:00 PM, 00:05 is 12:05 AM, and 23:59:59 is cut
    // to 11:59 PM, not rounded up.
    struct Case {
        local_seconds when;
        const char* short_form;
        const char* long_form;
        const char* dated;
    } cases[] = {
        {local_days{2026y / March / 12} + 15h, "Thu 03:00 PM", "Thursday 03:00 PM", "Thu Mar 12 · 03:00 PM"},
        {local_days{2026y / March / 13} + 12h, "Fri 12:00 PM", "Friday 12:00 PM", "Fri Mar 13 · 12:00 PM"},
        {local_days{2026y / March / 1} + 5min, "Sun 12:05 AM", "Sunday 12:05 AM", "Sun Mar 01 · 12:05 AM"},
        {local_days{2026y / December / 31} + 23h + 59min + 59s, "Thu 11:59 PM", "Thursday 11:59 PM",
         "Thu Dec 31 · 11:59 PM"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(short_time(c.when), c.short_form);
        EXPECT_EQ(long_time(c.when), c.long_form);
        EXPECT_EQ(dated_time(c.when), c.dated);
    }
}

}  // namespace
}  // namespace tavrin
