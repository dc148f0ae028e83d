#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "services/date_reader.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace {

using namespace std::chrono;

// Wednesday 11 March 2026, 14:37.
const local_seconds kRef = local_days{2026y / March / 11} + 14h + 37min;

struct Case {
    const char* text;
    const char* expected;  // local time text, or "absent"
    int offset_minutes = -1;  // the zone's offset when one is expected
};

std::string show(const std::optional<ReadDateTime>& read) {
    return read ? format_local(read->when) : "absent";
}

void check(const Case& c, local_seconds reference = kRef) {
    const auto read = read_date_time(c.text, reference);
    EXPECT_EQ(show(read), c.expected) << '"' << c.text << '"';
    if (!read) return;
    if (c.offset_minutes == -1) {
        EXPECT_FALSE(read->utc_offset) << c.text;
    } else {
        ASSERT_TRUE(read->utc_offset) << c.text;
        EXPECT_EQ(*read->utc_offset, minutes{c.offset_minutes}) << c.text;
    }
}

TEST(DateReader, MonthNamesAndDayNumbers) {
    const Case cases[] = {
        {"dentist March 20", "2026-03-20T14:37:00"},
        {"20 March 2027", "2027-03-20T14:37:00"},
        {"March 20, 2027", "2027-03-20T14:37:00"},
        {"mar 20 27", "2027-03-20T14:37:00"},
        {"sept 5th", "2026-09-05T14:37:00"},
        {"on the 2nd of October", "2026-10-02T14:37:00"},
        {"the 15th", "2026-03-15T14:37:00"},
        {"DEC 24", "2026-12-24T14:37:00"},
        {"March 2027", "2027-03-11T14:37:00"},
        {"june", "2026-06-11T14:37:00"},
        {"\u0662\u0660 march", "2026-03-20T14:37:00"},
    };
    for (const auto& c : cases) check(c);
}

TEST(DateReader, NumericDates) {
    const Case cases[] = {
        {"3/15", "2026-03-15T14:37:00"},
        {"15/3", "2026-03-15T14:37:00"},    // only day first fits
        {"4/5", "2026-04-05T14:37:00"},     // both fit: month first
        {"3.15", "2026-03-15T14:37:00"},
        {"15.03.2027", "2027-03-15T14:37:00"},
        {"3-15-2027", "2027-03-15T14:37:00"},
        {"2027-03-15", "2027-03-15T14:37:00"},
        {"2027/3/15", "2027-03-15T14:37:00"},
        {"20270315", "2027-03-15T14:37:00"},
        {"1/2/03", "2003-01-02T14:37:00"},
        {"15-mar-2027", "2027-03-15T14:37:00"},
        {"3/15/99", "1999-03-15T14:37:00"},  // two-digit years stay within 50 years
        {"3/15/30", "2030-03-15T14:37:00"},
        {"3/99", "1999-03-11T14:37:00"},
    };
    for (const auto& c : cases) check(c);
}

TEST(DateReader, LoneNumbersAndWeekdays) {
    const Case cases[] = {
        {"15", "2026-03-15T14:37:00"},
        {"31", "2026-03-31T14:37:00"},
        {"32", "absent"},  // a year has four digits
        {"2027", "2027-03-11T14:37:00"},
        {"fri", "2026-03-13T14:37:00"},
        {"wed", "2026-03-11T14:37:00"},  // today included
        {"tues", "2026-03-17T14:37:00"},
        {"Sun", "2026-03-15T14:37:00"},
        {"monday", "2026-03-16T14:37:00"},
        {"fri 3/20", "2026-03-20T14:37:00"},  // a day of the month wins over the weekday
        {"fri april", "2026-04-17T14:37:00"},
    };
    for (const auto& c : cases) check(c);
}

TEST(DateReader, ClockTimes) {
    const Case cases[] = {
        {"5pm", "2026-03-11T17:00:00"},
        {"5 pm", "2026-03-11T17:00:00"},
        {"5 p.m.", "2026-03-11T17:00:00"},
        {"7:05 a.m.", "2026-03-11T07:05:00"},
        {"5p", "2026-03-11T17:00:00"},
        {"12am", "2026-03-11T00:00:00"},
        {"12 pm", "2026-03-11T12:00:00"},
        {"10:30", "2026-03-11T10:30:00"},
        {"10:30:15.5", "2026-03-11T10:30:15"},
        {"17:30 march 20", "2026-03-20T17:30:00"},
        {"march 20 at 9:15pm", "2026-03-20T21:15:00"},
        {"2026-03-20T10:00", "2026-03-20T10:00:00"},
        // "a" and "am" as words are not markers.
        {"I am 5 a day late", "2026-03-05T14:37:00"},
    };
    for (const auto& c : cases) check(c);
}

TEST(DateReader, ZoneDesignators) {
    const Case cases[] = {
        {"10:00 UTC", "2026-03-11T10:00:00", 0},
        {"10:00Z", "2026-03-11T10:00:00", 0},
        {"10:00 gmt", "2026-03-11T10:00:00", 0},
        {"10:00 +0530", "2026-03-11T10:00:00", 330},
        {"10:00-05:00", "2026-03-11T10:00:00", -300},
        {"10:00 +02", "2026-03-11T10:00:00", 120},
        {"10:00 EST", "2026-03-11T10:00:00", -300},
        {"5pm pst", "2026-03-11T17:00:00", -480},
        {"10:00 CET", "2026-03-11T10:00:00", 60},
        {"10:00 UTC+2", "2026-03-11T10:00:00", 120},
        {"10:00 GMT-03:30", "2026-03-11T10:00:00", -210},
        {"2026-03-20T10:00:00+01:00", "2026-03-20T10:00:00", 60},
        // A zone needs a clock time before it.
        {"UTC march 20", "2026-03-20T14:37:00"},
        {"est 5", "2026-03-05T14:37:00"},
        // An offset out of range is not an offset.
        {"10:00 +2599", "2026-03-11T10:00:00"},
    };
    for (const auto& c : cases) check(c);
}

TEST(DateReader, HourClocksAndClocksAfterADate) {
    const Case cases[] = {
        {"8h05", "2026-03-11T08:05:00"},
        {"23H59", "2026-03-11T23:59:00"},
        {"2026-07-22 15h05 utc", "2026-07-22T15:05:00", 0},
        {"48h", "absent"},  // no minutes: no clock
        {"sep 3, 2026, 0730", "2026-09-03T07:30:00"},
        {"mar 7th, 0300", "2026-03-07T03:00:00"},
        {"march 20 930", "2026-03-20T09:30:00"},
        {"March 20 1745", "2026-03-20T17:45:00"},  // far from the reference year: a clock
        {"March 20 2027", "2027-03-20T14:37:00"},  // near it: the year
        {"March 20 2027 1745", "2027-03-20T17:45:00"},
        {"march 20 2399", "2399-03-20T14:37:00"},  // no valid clock: the year
        {"0730", "absent"},                        // not after a date
        {"2026 2027", "absent"},                   // after a year alone: two years
    };
    for (const auto& c : cases) check(c);
}

TEST(DateReader, TwoDigitYearsAndCodes) {
    const Case cases[] = {
        {"4 Mar 26", "2026-03-04T14:37:00"},
        {"March 4th, '26", "2026-03-04T14:37:00"},
        {"'27", "2027-03-11T14:37:00"},
        {"3/15/26", "2026-03-15T14:37:00"},
        {"march 20 buy 5 eggs", "absent"},  // the 5 is not written with the date
        {"45", "absent"},
        {"300", "absent"},
        {"march 45", "absent"},
        {"Q7-88", "absent"},
        {"LH-4411", "absent"},
        {"AB-12-30 april 2", "2026-04-02T14:37:00"},
        {"10:00 GMT-03:30", "2026-03-11T10:00:00", -210},  // a zone name is no code
        {"15-mar-2027", "2027-03-15T14:37:00"},
        {"0999-03-15", "absent"},  // before the year 1000
    };
    for (const auto& c : cases) check(c);
}

TEST(DateReader, SaysWhetherItReadADateOrATime) {
    struct FlagCase {
        const char* text;
        bool date;
        bool time;
    };
    const FlagCase cases[] = {
        {"10:15", false, true}, {"5pm", false, true},     {"march 20", true, false},
        {"fri", true, false},   {"3/15 9am", true, true}, {"the 12th 0h00", true, true},
    };
    for (const auto& c : cases) {
        const auto read = read_date_time(c.text, kRef);
        ASSERT_TRUE(read) << c.text;
        EXPECT_EQ(read->has_date, c.date) << c.text;
        EXPECT_EQ(read->has_time, c.time) << c.text;
    }
}

TEST(DateReader, FieldsFromTheReference) {
    // The reference day does not exist in April: the last day of April.
    check({"april", "2026-04-30T08:00:00"}, local_days{2026y / March / 31} + 8h);
    check({"feb", "2028-02-29T08:00:00"}, local_days{2028y / January / 31} + 8h);
    // Two-digit years are placed around the reference year.
    check({"3/15/80", "2080-03-15T14:37:00"}, local_days{2050y / March / 11} + 14h + 37min);
}

TEST(DateReader, NothingOrOutOfRange) {
    const Case cases[] = {
        {"", "absent"},
        {"call mom", "absent"},
        {"a b c", "absent"},
        {"0", "absent"},
        {"13/45", "absent"},
        {"12/32/2026", "absent"},
        {"feb 30", "absent"},
        {"feb 29 2026", "absent"},
        {"25:00", "absent"},
        {"5:75", "absent"},
        {"10:30:61", "absent"},
        {"13pm tomorrow", "2026-03-11T13:00:00"},
        {"25pm", "absent"},
        {"may june", "absent"},   // two months
        {"1 2 3 4", "absent"},    // four date numbers
        {"2026 2027", "absent"},  // two years
        {"99999", "absent"},      // year out of range
        {"18446744073709551616 march", "2026-03-11T14:37:00"},  // the number is no year
        {"15 2026", "absent"},
        {"booking ABC123", "absent"},  // digits glued to letters are part of a code
        {"A4 paper", "absent"},
    };
    for (const auto& c : cases) check(c);
}

}  // namespace
}  // namespace tavrin
