/*
 * Checks the conversions between UTC instants, local wall clock times and their text forms,
 * including the hours that daylight saving skips or repeats. Where a result depends on the zone, a
 * ScopedTimeZone is constructed before the first conversion, once per row in the table loops, so
 * expectations don't hang on the machine's own setting. Three parsers are told apart by what they
 * accept: parse_local_text takes one fixed form, read_local_datetime some looser local forms, and
 * parse_iso also offsets and the basic form. Results have whole seconds, with fractions cut off.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "support/time_zone.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace {

using namespace std::chrono;
using testing::ScopedTimeZone;

// Turns a missing result into a word, so that a table can hold successes and refusals in one text
// column.
std::string show(const std::optional<local_seconds>& when) {
    return when ? format_local(*when) : "absent";
}

TEST(TimeText, StampsAreUtcWithOffset) {
    ScopedTimeZone tz("Europe/Berlin");
    // Berlin is still at +01:00 on 14 March, so 09:05 UTC reads 10:05 locally, while the UTC stamp
    // ignores the zone. The 123456 microseconds vanish from both.
    auto when = sys_days{2026y / March / 14} + 9h + 5min + 0s + 123456us;
    EXPECT_EQ(utc_stamp(when), "2026-03-14T09:05:00+00:00");
    EXPECT_EQ(local_text(when), "2026-03-14T10:05:00");
}

TEST(TimeText, LocalTextFollowsDaylightSaving) {
    ScopedTimeZone tz("America/New_York");
    // Noon both times, from different instants: the offset is -04:00 in July and -05:00 in
    // January.
    EXPECT_EQ(local_text(sys_days{2026y / July / 1} + 16h), "2026-07-01T12:00:00");
    EXPECT_EQ(local_text(sys_days{2026y / January / 1} + 17h), "2026-01-01T12:00:00");
}

TEST(TimeText, ParsesAndFormatsLocalText) {
    auto parsed = parse_local_text("2026-02-28T23:59:30");
    ASSERT_TRUE(parsed);
    // 2026 is no leap year, so 30 seconds past 23:59:30 on 28 February is 1 March.
    EXPECT_EQ(format_local(*parsed + 30s), "2026-03-01T00:00:00");
    // One fixed layout is accepted: two-digit fields, a "T", seconds and no offset. Hour 24 and
    // days that the month lacks are refused too.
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
    // In spring, instants one second apart jump from 01:59:59 to 03:00:00. In autumn, two instants
    // an hour apart both read 02:30:00, so a local time alone can't always be turned back into its
    // instant. The "<+02>-2" zone is a POSIX rule with the sign reversed: two hours ahead of UTC
    // all year. New York in year 1 uses local mean time, 4:56:02 behind UTC, hence 07:03:58.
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
    // Each local time must map to exactly one instant, even where the clock skips or repeats it.
    // New York's skipped 02:30 is read at -05:00, giving 07:30 UTC, which converts back to 03:30
    // rather than 02:30. Its repeated 01:30 is taken at -04:00, giving 05:30 UTC. The fixed zone
    // has no gap on 29 March, so 02:30 is simply 00:30 UTC.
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
        // Must be fatal, since the next line dereferences the optional; a bad row therefore ends
        // the whole test.
        ASSERT_TRUE(local) << c.local;
        EXPECT_EQ(to_utc(*local), c.instant) << c.tz << " " << c.local;
    }
}

TEST(TimeText, LocalNowIsTheCurrentWallClock) {
    ScopedTimeZone tz("<+02>-2");
    // The clock is read on both sides of the call, so a second ticking over in between can't fail
    // the test. Both readings are floored: an unfloored start of 10.7 s would lie after a
    // whole-second result of 10 s. The fixed zone makes the 2 hours added below right on any date.
    auto before = floor<seconds>(Clock::now());
    auto now = local_now();
    auto after = floor<seconds>(Clock::now());
    EXPECT_GE(now, local_seconds{before.time_since_epoch() + 2h});
    EXPECT_LE(now, local_seconds{after.time_since_epoch() + 2h});
}

TEST(TimeText, LocalTextConvertsInstantsAndKeepsWallTimes) {
    struct Case {
        const char* zone;
        sys_time<microseconds> instant;
        const char* expected;
    };
    // The row with 999999 microseconds shows that fractions are cut, not rounded: it stays at
    // 14:00:00 instead of moving to 14:00:01.
    const Case cases[] = {
        {"<+01>-1", sys_days{2024y / January / 15} + 12h, "2024-01-15T13:00:00"},
        {"Europe/Berlin", sys_days{2024y / January / 15} + 12h, "2024-01-15T13:00:00"},
        {"Europe/Berlin", sys_days{2024y / July / 15} + 12h + 999999us, "2024-07-15T14:00:00"},
        {"America/New_York", sys_days{2024y / January / 15} + 12h, "2024-01-15T07:00:00"},
        {"America/New_York", sys_days{2024y / July / 15} + 12h, "2024-07-15T08:00:00"},
        {"<+02>-2", sys_days{2024y / December / 31} + 23h + 30min, "2025-01-01T01:30:00"},
        // Either side of Berlin's change on 31 March 2024 (01:00 UTC).
        {"Europe/Berlin", sys_days{2024y / March / 31} + 0h + 59min + 59s, "2024-03-31T01:59:59"},
        {"Europe/Berlin", sys_days{2024y / March / 31} + 1h, "2024-03-31T03:00:00"},
    };
    for (const auto& c : cases) {
        ScopedTimeZone tz(c.zone);
        EXPECT_EQ(local_text(c.instant), c.expected) << c.zone;
    }
    // A wall time is printed as it stands, so setting New York here must not shift 09:30:15. Its
    // 0.75 s is dropped as well, where rounding would give 16.
    ScopedTimeZone tz("America/New_York");
    const local_time<microseconds> wall =
        local_days{2024y / January / 15} + 9h + 30min + 15s + 750000us;
    EXPECT_EQ(format_local(wall), "2024-01-15T09:30:15");
    // A bare day formats as its midnight.
    EXPECT_EQ(format_local(local_days{2024y / January / 15}), "2024-01-15T00:00:00");
    // A nanosecond clock reading works too.
    EXPECT_EQ(local_text(sys_days{2024y / January / 15} + 17h + 1ns), "2024-01-15T12:00:00");
}

TEST(TimeText, ParseIso) {
    struct Case {
        const char* zone;
        const char* text;
        const char* expected;
    };
    // Text with an offset is converted to the zone's wall time: 12:00 at +05:30 is 06:30 UTC, so
    // 07:30 in Berlin. Text without one is kept as written, even at an hour the zone skips. Basic
    // and extended forms both parse, but not mixed within a date, and an offset needs a time to go
    // with it. The range applies after the offset too: 23:00 at -05:00 on the last day of 9999 is
    // already year 10000 in UTC.
    const Case cases[] = {
        {"Europe/Berlin", "", "absent"},
        {"Europe/Berlin", "tomorrow", "absent"},
        {"Europe/Berlin", "2024-01-15T12:00:00Z", "2024-01-15T13:00:00"},
        {"Europe/Berlin", "2024-07-15T12:00:00Z", "2024-07-15T14:00:00"},
        {"Europe/Berlin", "2024-01-15", "2024-01-15T00:00:00"},
        {"Europe/Berlin", "2024-01-15 09:30", "2024-01-15T09:30:00"},
        {"Europe/Berlin", "2024-01-15T09:30:15.123456789", "2024-01-15T09:30:15"},
        {"Europe/Berlin", "2024-01-15T09:30:15,5", "2024-01-15T09:30:15"},
        {"Europe/Berlin", "2024-01-15T12:00:00+05:30", "2024-01-15T07:30:00"},
        {"Europe/Berlin", "2024-01-15T12:00:00-0500", "2024-01-15T18:00:00"},
        {"Europe/Berlin", "2024-01-15T12:00:00.25+01", "2024-01-15T12:00:00"},
        {"Europe/Berlin", "20240115T120000Z", "2024-01-15T13:00:00"},
        {"Europe/Berlin", "20240115", "2024-01-15T00:00:00"},
        // Either side of Berlin's changes in 2026.
        {"Europe/Berlin", "2026-03-29T00:30:00Z", "2026-03-29T01:30:00"},
        {"Europe/Berlin", "2026-03-29T01:30:00Z", "2026-03-29T03:30:00"},
        {"Europe/Berlin", "2026-10-25T00:30:00Z", "2026-10-25T02:30:00"},
        {"Europe/Berlin", "2026-10-25T01:30:00Z", "2026-10-25T02:30:00"},
        {"America/New_York", "2026-03-08T06:59:59Z", "2026-03-08T01:59:59"},
        {"America/New_York", "2026-03-08T07:00:00Z", "2026-03-08T03:00:00"},
        {"America/New_York", "2026-11-01T05:30:00Z", "2026-11-01T01:30:00"},
        {"America/New_York", "2026-11-01T06:30:00Z", "2026-11-01T01:30:00"},
        {"America/New_York", "2026-03-08T02:30:00",
         "2026-03-08T02:30:00"},  // no offset: as written
        {"<+02>-2", "2026-03-29T01:30:00Z", "2026-03-29T03:30:00"},
        {"<+02>-2", "2026-03-29T01:30:00+02:00", "2026-03-29T01:30:00"},
        // Not ISO 8601, or out of range.
        {"Europe/Berlin", "2024-02-30", "absent"},
        {"Europe/Berlin", "2024-01-15T24:00", "absent"},
        {"Europe/Berlin", "2024-01-15T12:60", "absent"},
        {"Europe/Berlin", "2024-01-15T12", "absent"},
        {"Europe/Berlin", "2024-1-15", "absent"},
        {"Europe/Berlin", "2024-0115", "absent"},
        {"Europe/Berlin", "2024-01-15T12:00:00+24:00", "absent"},
        {"Europe/Berlin", "2024-01-15Z", "absent"},
        {"Europe/Berlin", " 2024-01-15", "absent"},
        {"Europe/Berlin", "0000-01-01", "absent"},
        {"Europe/Berlin", "9999-12-31T23:00:00-05:00", "absent"},
        {"Europe/Berlin", "2024-01-15T12:00:00ZZ", "absent"},
    };
    for (const auto& c : cases) {
        ScopedTimeZone tz(c.zone);
        EXPECT_EQ(show(parse_iso(c.text)), c.expected) << c.zone << " " << c.text;
    }
}

TEST(TimeText, ReadsStoredLocalTimesOnly) {
    // No zone is set because nothing is converted: the expected values are plain offsets from this
    // local midnight.
    auto base = local_days{2026y / March / 11};
    struct Case {
        const char* text;
        std::optional<local_seconds> expected;
    } cases[] = {
        {"2026-03-11T10:00:00", base + 10h},
        {"2026-03-11 10:00", base + 10h},
        {"2026-03-11T10:00:05.250", base + 10h + 5s},
        {"2026-03-11", base},
        {"2026-03-11T10:00:00+01:00", std::nullopt},
        {"2026-03-11T10:00:00Z", std::nullopt},
        {"2026-02-30T10:00:00", std::nullopt},
        {"2026-03-11T24:00:00", std::nullopt},
        {"٢٠٢٦-03-11T10:00:00", std::nullopt},
        {"20260311T100000", std::nullopt},  // the basic form is no stored form
        {"2026-03-11T1000", std::nullopt},
        {"", std::nullopt},
    };
    // Text with an offset is refused rather than converted or stripped of it, so an instant can't
    // pass for a wall time. A space for the "T", missing seconds, a fraction or a bare date are
    // fine, but digits must be ASCII and the separators present.
    for (const auto& c : cases)
        EXPECT_EQ(read_local_datetime(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace tavrin
