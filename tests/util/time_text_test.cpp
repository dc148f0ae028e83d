#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "support/time_zone.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace {

using namespace std::chrono;
using testing::ScopedTimeZone;


TEST(TimeText, StampsAreUtcWithOffset) {
    ScopedTimeZone tz("Europe/Berlin");
    auto when = sys_days{2026y / March / 14} + 9h + 5min + 0s + 123456us;
    EXPECT_EQ(utc_stamp(when), "2026-03-14T09:05:00+00:00");
    EXPECT_EQ(local_text(when), "2026-03-14T10:05:00");
}

TEST(TimeText, LocalTextFollowsDaylightSaving) {
    ScopedTimeZone tz("America/New_York");
    EXPECT_EQ(local_text(sys_days{2026y / July / 1} + 16h), "2026-07-01T12:00:00");
    EXPECT_EQ(local_text(sys_days{2026y / January / 1} + 17h), "2026-01-01T12:00:00");
}

TEST(TimeText, ParsesAndFormatsLocalText) {
    auto parsed = parse_local_text("2026-02-28T23:59:30");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(format_local(*parsed + 30s), "2026-03-01T00:00:00");
    for (const char* bad : {"", "2026-02-30T10:00:00", "2026-01-01 10:00:00", "2026-01-01T24:00:00",
                            "2026-1-01T10:00:00", "2026-01-01T10:00:00Z"}) {
        EXPECT_FALSE(parse_local_text(bad)) << bad;
    }
}

TEST(TimeText, ConvertsInstantsToLocalWallClock) {
    struct Case {
        const char* tz;
        sys_seconds instant;
        const char* local;
    };
    const Case cases[] = {
        {"Europe/Berlin", sys_days{2026y / March / 29} + 0h + 59min + 59s, "2026-03-29T01:59:59"},
        {"Europe/Berlin", sys_days{2026y / March / 29} + 1h, "2026-03-29T03:00:00"},
        {"Europe/Berlin", sys_days{2026y / October / 25} + 0h + 30min, "2026-10-25T02:30:00"},
        {"Europe/Berlin", sys_days{2026y / October / 25} + 1h + 30min, "2026-10-25T02:30:00"},
        {"America/New_York", sys_days{2026y / March / 8} + 7h, "2026-03-08T03:00:00"},
        {"<+02>-2", sys_days{2026y / December / 31} + 23h, "2027-01-01T01:00:00"},
        // Far from the epoch (beyond what a nanosecond clock holds).
        {"Europe/Berlin", sys_days{9999y / December / 31} + 22h + 59min, "9999-12-31T23:59:00"},
        {"America/New_York", sys_days{1y / January / 1} + 12h, "0001-01-01T07:03:58"},
    };
    for (const auto& c : cases) {
        ScopedTimeZone tz(c.tz);
        EXPECT_EQ(format_local(to_local(c.instant)), c.local) << c.tz;
    }
}

TEST(TimeText, ConvertsLocalWallClockToInstants) {
    struct Case {
        const char* tz;
        const char* local;
        sys_seconds instant;
    };
    const Case cases[] = {
        {"Europe/Berlin", "2026-01-15T13:00:00", sys_days{2026y / January / 15} + 12h},
        {"Europe/Berlin", "2026-07-15T14:00:00", sys_days{2026y / July / 15} + 12h},
        // Skipped hour: read with the offset before the change (+01:00), i.e. 03:30 CEST.
        {"Europe/Berlin", "2026-03-29T02:30:00", sys_days{2026y / March / 29} + 1h + 30min},
        // Repeated hour: the first occurrence (+02:00).
        {"Europe/Berlin", "2026-10-25T02:30:00", sys_days{2026y / October / 25} + 0h + 30min},
        {"America/New_York", "2026-03-08T02:30:00", sys_days{2026y / March / 8} + 7h + 30min},
        {"America/New_York", "2026-11-01T01:30:00", sys_days{2026y / November / 1} + 5h + 30min},
        {"<+02>-2", "2026-03-29T02:30:00", sys_days{2026y / March / 29} + 0h + 30min},
    };
    for (const auto& c : cases) {
        ScopedTimeZone tz(c.tz);
        auto local = parse_local_text(c.local);
        ASSERT_TRUE(local) << c.local;
        EXPECT_EQ(to_utc(*local), c.instant) << c.tz << " " << c.local;
    }
}

TEST(TimeText, LocalNowIsTheCurrentWallClock) {
    ScopedTimeZone tz("<+02>-2");
    auto before = floor<seconds>(Clock::now());
    auto now = local_now();
    auto after = floor<seconds>(Clock::now());
    EXPECT_GE(now, local_seconds{before.time_since_epoch() + 2h});
    EXPECT_LE(now, local_seconds{after.time_since_epoch() + 2h});
}

}  // namespace
}  // namespace tavrin
