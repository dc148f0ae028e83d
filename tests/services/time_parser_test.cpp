#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "services/time_parser.hpp"
#include "support/time_zone.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace {

using namespace std::chrono;
using testing::ScopedTimeZone;

// Wednesday 11 March 2026, 14:37.
const local_seconds kNow = local_days{2026y / March / 11} + 14h + 37min;

const char* const kZones[] = {"Europe/Berlin", "America/New_York", "<+02>-2"};

std::string show(const std::optional<local_seconds>& when) {
    return when ? format_local(*when) : "absent";
}

local_seconds at(const char* text) {
    auto parsed = parse_local_text(text);
    if (!parsed) throw std::invalid_argument(text);
    return *parsed;
}

struct WhenCase {
    const char* text;
    const char* expected;  // local time text, or "absent"
};

void expect_when(const WhenCase& c, local_seconds now) {
    EXPECT_EQ(show(parse_when(c.text, now)), c.expected) << '"' << c.text << '"';
}

TEST(ParseWhen, WorkedExamples) {
    const WhenCase cases[] = {
        {"in 20 minutes", "2026-03-11T14:57:00"},
        {"in 3 days", "2026-03-14T14:37:00"},
        {"tomorrow", "2026-03-12T09:00:00"},
        {"tomorrow at 3pm", "2026-03-12T15:00:00"},
        {"tomorrow at 5", "2026-03-12T17:00:00"},
        {"tomorrow in 2 hours", "2026-03-11T16:37:00"},
        {"day after tomorrow 10am", "2026-03-13T10:00:00"},
        {"today", "2026-03-11T15:37:00"},
        {"today at 9am", "2026-03-11T09:00:00"},
        {"friday at 12pm", "2026-03-13T12:00:00"},
        {"wednesday", "2026-03-18T09:00:00"},
        {"wednesday at 4pm", "2026-03-11T16:00:00"},
        {"wednesday at 2pm", "2026-03-18T14:00:00"},
        {"next week monday", "2026-03-16T09:00:00"},
        {"monday or friday", "2026-03-16T09:00:00"},
        {"at 3pm", "2026-03-11T15:00:00"},
        {"2:15 pm", "2026-03-12T14:15:00"},
        {"12am tomorrow", "2026-03-12T00:00:00"},
        {"tomorrow at 7:75pm", "2026-03-12T09:00:00"},
    };
    // The results are wall-clock times: the same in every zone.
    for (const char* zone : kZones) {
        ScopedTimeZone tz(zone);
        SCOPED_TRACE(zone);
        for (const auto& c : cases) expect_when(c, kNow);
    }
}

struct SplitCase {
    const char* text;
    const char* title;
    const char* when;
};

TEST(SplitTitleAndWhen, WorkedExamples) {
    const SplitCase cases[] = {
        {"call Jordan tomorrow at 3pm", "call Jordan", "2026-03-12T15:00:00"},
        {"lunch with Sam on Friday at 12pm", "lunch with Sam", "2026-03-13T12:00:00"},
        {"send the proposal by Friday", "send the proposal", "2026-03-13T09:00:00"},
        {"to call mom in 20 minutes", "call mom", "2026-03-11T14:57:00"},
        {"pay rent on 3/15 at 9am", "pay rent", "2026-03-15T09:00:00"},
        {"tomorrow", "tomorrow", "2026-03-12T09:00:00"},
    };
    for (const char* zone : kZones) {
        ScopedTimeZone tz(zone);
        SCOPED_TRACE(zone);
        for (const auto& c : cases) {
            const auto split = split_title_and_when(c.text, kNow);
            EXPECT_EQ(split.title, c.title) << c.text;
            EXPECT_EQ(show(split.when), c.when) << c.text;
        }
    }
}

TEST(ParseWhen, ClockReading) {
    ScopedTimeZone tz("Europe/Berlin");
    const WhenCase cases[] = {
        // A bare hour is the sensible one: 1 to 6 after noon, 7 to 11 whichever comes first
        // unless the words place it; am/pm converts.
        {"at 5", "2026-03-11T17:00:00"},
        {"at 9", "2026-03-11T21:00:00"},
        {"at 9 in the morning", "2026-03-12T09:00:00"},
        {"at 4 tomorrow afternoon", "2026-03-12T16:00:00"},
        {"dinner at 7 on friday", "2026-03-13T19:00:00"},
        {"monday at 2", "2026-03-16T14:00:00"},
        {"monday at 9", "2026-03-16T09:00:00"},
        {"at 05", "2026-03-12T05:00:00"},
        {"at 17", "2026-03-11T17:00:00"},
        {"5pm", "2026-03-11T17:00:00"},
        {"at 5 pm", "2026-03-11T17:00:00"},
        {"at 5:30PM", "2026-03-11T17:30:00"},
        {"12pm", "2026-03-12T12:00:00"},
        {"12:00 am", "2026-03-12T00:00:00"},
        // A twelve-hour clock anywhere wins over an earlier "at H".
        {"at 9 for the 3pm review", "2026-03-11T15:00:00"},
        // "a.m." and "p.m." are markers too, with or without "at".
        {"at 3 p.m.", "2026-03-11T15:00:00"},
        {"3 p.m.", "2026-03-11T15:00:00"},
        // Exactly now is not later than now: tomorrow.
        {"2:37pm", "2026-03-12T14:37:00"},
        {"2:38pm", "2026-03-11T14:38:00"},
        // Out-of-range clocks count as no clock.
        {"today at 25", "2026-03-11T15:37:00"},
        {"today at 7:75pm", "2026-03-11T15:37:00"},
        {"tomorrow at 24:00", "2026-03-12T09:00:00"},
        // Case does not matter; digits of other scripts read as digits.
        {"TOMORROW AT 3PM", "2026-03-12T15:00:00"},
        {"in \u0662\u0660 minutes", "2026-03-11T14:57:00"},
    };
    for (const auto& c : cases) expect_when(c, kNow);
}

TEST(ParseWhen, DayWordsAndWeekdays) {
    ScopedTimeZone tz("Europe/Berlin");
    const WhenCase cases[] = {
        {"in 1 min", "2026-03-11T14:38:00"},
        {"in 90 mins", "2026-03-11T16:07:00"},
        {"in 1hr", "2026-03-11T15:37:00"},
        {"in 36 hrs", "2026-03-13T02:37:00"},
        {"in 0 days", "2026-03-11T14:37:00"},
        {"in 300 days", "2027-01-05T14:37:00"},
        {"within 3 days", "2026-03-14T14:37:00"},
        {"the day after tomorrow at 8:15am", "2026-03-13T08:15:00"},
        {"next week", "2026-03-18T09:00:00"},
        {"next week at 4pm", "2026-03-18T16:00:00"},
        {"thursday at 9", "2026-03-12T09:00:00"},
        {"sunday 10am", "2026-03-15T10:00:00"},
        {"see you saturday", "2026-03-14T09:00:00"},
        {"tuesday", "2026-03-17T09:00:00"},
        {"wednesday at 2:37pm", "2026-03-18T14:37:00"},
        {"wednesday at 2:38pm", "2026-03-11T14:38:00"},
        // Named day is today and the clock is out of range: today at 09:00.
        {"wednesday at 7:75pm", "2026-03-11T09:00:00"},
        // Only whole words and full names count for the weekday rule.
        {"mondays", "absent"},
        {"sundayschool", "absent"},
        // Rules are tried in order: "tomorrow" before the weekday, "today" before "next week".
        {"tomorrow or friday", "2026-03-12T09:00:00"},
        {"today or next week", "2026-03-11T15:37:00"},
        // A weekday of next week is that day of the coming week (from Monday 16 March).
        {"friday next week", "2026-03-20T09:00:00"},
        {"next week thursday at 3pm", "2026-03-19T15:00:00"},
        {"next week monday", "2026-03-16T09:00:00"},
    };
    for (const auto& c : cases) expect_when(c, kNow);
}

TEST(ParseWhen, LenientReading) {
    ScopedTimeZone tz("Europe/Berlin");
    const WhenCase cases[] = {
        // The reader keeps the reference's time of day.
        {"dentist March 20", "2026-03-20T14:37:00"},
        {"remind me to call the dentist on march 20", "2026-03-20T14:37:00"},
        {"schedule review 2026-04-02", "2026-04-02T14:37:00"},
        {"pay rent on 3/15", "2026-03-15T14:37:00"},
        {"pay rent on 15/3", "2026-03-15T14:37:00"},
        {"party 4/5", "2026-04-05T14:37:00"},
        {"dentist march 20 17:30", "2026-03-20T17:30:00"},
        // Weekday abbreviations: the next such day, today included.
        {"fri", "2026-03-13T14:37:00"},
        {"wed", "2026-03-11T14:37:00"},
        {"lunch thu", "2026-03-12T14:37:00"},
        // A past result of a text without a clock: 09:00 of its next occurrence (a day of the
        // month alone: next month's).
        {"bill due on the 1st", "2026-04-01T09:00:00"},
        {"buy 2 eggs", "2026-04-02T09:00:00"},
        {"call on the 11th", "2026-03-11T14:37:00"},
        {"march", "2026-03-11T14:37:00"},
        {"may", "2026-05-11T14:37:00"},
        {"january 5", "2027-01-05T09:00:00"},
        {"2027", "2027-03-11T14:37:00"},
        // Zones are converted to local time (UTC+01:00 in March).
        {"call 2026-03-20T10:00:00Z", "2026-03-20T11:00:00"},
        {"call march 20 10:00 EST", "2026-03-20T16:00:00"},
        {"call march 20 10:00 +0530", "2026-03-20T05:30:00"},
        // Nothing to read, or fields out of range.
        {"call mom", "absent"},
        {"", "absent"},
        {"   \t\n", "absent"},
        {"13/45", "absent"},
        {"meet 25:00", "absent"},
        {"feb 30", "absent"},
        {"a b c d e f", "absent"},
    };
    for (const auto& c : cases) expect_when(c, kNow);
}

TEST(ParseWhen, PastDatesMoveToTheirNextOccurrence) {
    ScopedTimeZone tz("America/New_York");
    // On the 20th, "the 15th" is next month's 15th at 09:00; on 17 December, January's.
    const local_seconds twentieth = at("2026-03-20T10:00:00");
    expect_when({"bill due on the 15th", "2026-04-15T09:00:00"}, twentieth);
    expect_when({"due on the 15th", "2027-01-15T09:00:00"}, at("2026-12-17T10:00:00"));
    // A day and month with a clock that have passed: next year's; with a year, as written.
    expect_when({"Jan 15 at 1:45am", "2027-01-15T01:45:00"}, twentieth);
    expect_when({"Jan 15 2026 at 1:45am", "2026-01-15T01:45:00"}, twentieth);
    // A written date and clock stay as written, even when past (07:00 UTC is 03:00 in New York).
    const local_seconds early = at("2026-03-20T08:00:00");
    expect_when({"call march 20 7:00 UTC", "2026-03-20T03:00:00"}, early);
    expect_when({"bill due on the 19th", "2026-04-19T09:00:00"}, early);
    expect_when({"dentist march 20", "2026-03-20T08:00:00"}, early);
    // 29 February a year later is 28 February.
    const local_seconds leap = at("2028-03-10T12:00:00");
    expect_when({"feb 29", "2029-02-28T09:00:00"}, leap);
}

TEST(ParseWhen, TonightIsThisEvening) {
    ScopedTimeZone tz("Europe/Berlin");
    expect_when({"remind me at 6 tonight to call mom", "2026-03-11T18:00:00"}, kNow);
    expect_when({"tonight at 11:30pm", "2026-03-11T23:30:00"}, kNow);
    expect_when({"tonight", "2026-03-11T18:00:00"}, kNow);
    expect_when({"this evening", "2026-03-11T18:00:00"}, kNow);
    expect_when({"tonight", "2026-03-11T22:00:00"}, at("2026-03-11T21:00:00"));
    const TitleAndWhen split = split_title_and_when("call mom at 6 tonight", kNow);
    EXPECT_EQ(split.title, "call mom");
}

TEST(ParseWhen, MonthsAreCalendarMonths) {
    ScopedTimeZone tz("Europe/Berlin");
    expect_when({"in 3 months", "2026-06-11T14:37:00"}, kNow);
    expect_when({"2 months from now", "2026-05-11T14:37:00"}, kNow);
    expect_when({"in 1 month", "2026-02-28T10:00:00"}, at("2026-01-31T10:00:00"));
    expect_when({"in 99999999 months", "absent"}, kNow);
    const TitleAndWhen split = split_title_and_when("renew the passport in 3 months", kNow);
    EXPECT_EQ(split.title, "renew the passport");
}

TEST(ParseWhen, ReferenceIsUsedToTheMinute) {
    ScopedTimeZone tz("Europe/Berlin");
    const local_seconds with_seconds = kNow + 42s;
    expect_when({"in 20 minutes", "2026-03-11T14:57:00"}, with_seconds);
    expect_when({"fri", "2026-03-13T14:37:00"}, with_seconds);
    // Results far outside the calendar are absent, not wrapped or thrown.
    expect_when({"in 99999999999999999999999 days", "absent"}, kNow);
    expect_when({"in 5000000 days", "absent"}, kNow);
    expect_when({"in 100000000000 minutes", "absent"}, kNow);
    expect_when({"in 2000 days", "2031-09-01T14:37:00"}, kNow);
    const local_seconds late = at("9999-12-31T23:00:00");
    expect_when({"in 2 hours", "absent"}, late);
    expect_when({"tomorrow", "absent"}, late);
    expect_when({"in 59 minutes", "9999-12-31T23:59:00"}, late);
}

TEST(ParseWhen, ElapsedTimeAcrossDaylightSavingChanges) {
    struct Case {
        const char* zone;
        const char* now;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        // Berlin jumps from 02:00 to 03:00 on 29 March 2026: two real hours after 01:30 is 04:30.
        {"Europe/Berlin", "2026-03-29T01:30:00", "in 2 hours", "2026-03-29T04:30:00"},
        {"Europe/Berlin", "2026-03-29T01:30:00", "in 45 minutes", "2026-03-29T03:15:00"},
        {"Europe/Berlin", "2026-03-29T01:30:00", "today", "2026-03-29T03:30:00"},
        // Days keep the wall-clock time.
        {"Europe/Berlin", "2026-03-28T02:30:00", "in 1 day", "2026-03-29T02:30:00"},
        {"Europe/Berlin", "2026-03-28T12:00:00", "tomorrow at 12pm", "2026-03-29T12:00:00"},
        // New York jumps from 02:00 to 03:00 on 8 March 2026.
        {"America/New_York", "2026-03-08T01:15:00", "in 1 hour", "2026-03-08T03:15:00"},
        {"America/New_York", "2026-03-07T09:00:00", "in 2 days", "2026-03-09T09:00:00"},
        // A fixed offset has no changes.
        {"<+02>-2", "2026-03-29T01:30:00", "in 2 hours", "2026-03-29T03:30:00"},
    };
    for (const auto& c : cases) {
        ScopedTimeZone tz(c.zone);
        EXPECT_EQ(show(parse_when(c.text, at(c.now))), c.expected) << c.zone << " " << c.text;
    }
}

TEST(ParseWhen, ZoneDesignatorsFollowTheLocalZone) {
    struct Case {
        const char* zone;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"<+02>-2", "call 2026-03-20 10:00 UTC", "2026-03-20T12:00:00"},
        {"<+02>-2", "call 2026-03-20T10:00:00Z", "2026-03-20T12:00:00"},
        {"America/New_York", "call 2026-03-20 10:00 UTC", "2026-03-20T06:00:00"},
        {"America/New_York", "call 2027-01-20 10:00 UTC", "2027-01-20T05:00:00"},
        {"America/New_York", "sync march 20 9:00 PST", "2026-03-20T13:00:00"},
        {"Europe/Berlin", "call 2026-07-20 10:00 GMT", "2026-07-20T12:00:00"},
        {"Europe/Berlin", "call 2026-07-20 10:00 UTC+3", "2026-07-20T09:00:00"},
    };
    for (const auto& c : cases) {
        ScopedTimeZone tz(c.zone);
        EXPECT_EQ(show(parse_when(c.text, kNow)), c.expected) << c.zone << " " << c.text;
    }
}

// Ordinary phrasings that once gave dates no person would mean.
TEST(ParseWhen, EverydayPhrasings) {
    const WhenCase cases[] = {
        {"within 90 hours", "2026-03-15T08:37:00"},
        {"within 48 hour!", "2026-03-13T14:37:00"},
        {"In 45 Seconds For Rent", "2026-03-11T14:37:00"},
        {"20 seconds from now", "2026-03-11T14:37:00"},
        {"7 minutes from now", "2026-03-11T14:44:00"},
        {"1 hours from now at the latest", "2026-03-11T15:37:00"},
        {"The 16th Of Oct, At 23h59", "2026-10-16T23:59:00"},
        {"at 8h05", "2026-03-12T08:05:00"},
        {"sat, mar 7th, at 0300!", "2026-03-07T03:00:00"},
        {"probably sep 3, 2026, 0730", "2026-09-03T07:30:00"},
        {"Approx. 10/27 3h30!", "2026-10-27T03:30:00"},
        {"before 10:15 - auto debit", "2026-03-12T10:15:00"},
        {"by 6:00a.m.", "2026-03-12T06:00:00"},
        {"at 3 p.m.", "2026-03-11T15:00:00"},
        {"pay rent on 3/15 at 9am", "2026-03-15T09:00:00"},
        {"dentist March 20 at 2:30pm", "2026-03-20T14:30:00"},
        // The return of "trip to Denver departing march 21 returning april 6 confirmation Q7-88".
        {"april 6 confirmation q7-88", "2026-04-06T14:37:00"},
    };
    for (const char* zone : kZones) {
        ScopedTimeZone tz(zone);
        SCOPED_TRACE(zone);
        for (const auto& c : cases) expect_when(c, kNow);
    }
}

TEST(ParseWhen, RelativeOffsetsAsPeopleSayThem) {
    ScopedTimeZone tz("Europe/Berlin");
    const WhenCase cases[] = {
        {"within 10 mins", "2026-03-11T14:47:00"},
        {"in 2 weeks", "2026-03-25T14:37:00"},
        {"within 1 week", "2026-03-18T14:37:00"},
        {"3 days later", "2026-03-14T14:37:00"},
        {"2 hrs from now", "2026-03-11T16:37:00"},
        {"call back 90 secs from now", "2026-03-11T14:38:00"},
        // Seconds count; the result keeps whole minutes.
        {"in 59 seconds", "2026-03-11T14:37:00"},
        {"in 61 sec", "2026-03-11T14:38:00"},
        {"in 3600 seconds", "2026-03-11T15:37:00"},
        // The first offset in the text decides, before every other rule.
        {"tomorrow, 5 minutes later", "2026-03-11T14:42:00"},
        {"WITHIN 2 DAYS at 9am", "2026-03-13T14:37:00"},
        // Without a number there is no offset: "a week later" has no date element either.
        {"a week later", "absent"},
        // Far beyond the calendar: absent.
        {"in 999999999999 seconds", "absent"},
        {"within 99999999 weeks", "absent"},
        {"in 500000 weeks", "absent"},
    };
    for (const auto& c : cases) expect_when(c, kNow);
}

TEST(ParseWhen, ClocksPeopleWrite) {
    ScopedTimeZone tz("Europe/Berlin");
    const WhenCase cases[] = {
        // a.m. and p.m., in either case.
        {"at 7 A.M.", "2026-03-12T07:00:00"},
        {"9 P.M.", "2026-03-11T21:00:00"},
        {"call at 5:30 p.m", "2026-03-11T17:30:00"},
        {"12 a.m.", "2026-03-12T00:00:00"},
        // HhMM is a 24-hour clock.
        {"7h15", "2026-03-12T07:15:00"},
        {"23h59", "2026-03-11T23:59:00"},
        {"at 25h00", "absent"},
        // A bare H:MM is a clock, also with a day word.
        {"22:05", "2026-03-11T22:05:00"},
        {"standup 10:15", "2026-03-12T10:15:00"},
        {"tomorrow 10:15", "2026-03-12T10:15:00"},
        {"wednesday 14:38", "2026-03-11T14:38:00"},
        {"wednesday 14:37", "2026-03-18T14:37:00"},
        {"friday 8h05", "2026-03-13T08:05:00"},
        // HHMM after "at" when it reads as a valid clock.
        {"at 1745", "2026-03-11T17:45:00"},
        {"at 0730", "2026-03-12T07:30:00"},
        {"at 930", "2026-03-12T09:30:00"},
        {"at 2599", "absent"},
        // Not after "at" or a date: no clock, and no date element either.
        {"call 0730", "absent"},
        {"48h", "absent"},
    };
    for (const auto& c : cases) expect_when(c, kNow);
}

TEST(ParseWhen, WrittenDateWithClock) {
    const WhenCase cases[] = {
        {"the 12th 0h00", "2026-03-12T00:00:00"},
        {"march 20 at 5", "2026-03-20T17:00:00"},
        {"March 20 At 5", "2026-03-20T17:00:00"},
        {"at 0730 on april 5", "2026-04-05T07:30:00"},
        {"march 20 at 9 for the 3pm review", "2026-03-20T15:00:00"},
        {"dentist 3/15 10:15", "2026-03-15T10:15:00"},
        {"fri 9am", "2026-03-13T09:00:00"},
        {"lunch thu at 12:30", "2026-03-12T12:30:00"},
        {"March 20 1745", "2026-03-20T17:45:00"},
        // A written date and clock that have passed are next year's; earlier today, today's.
        {"march 2 at 10am", "2027-03-02T10:00:00"},
        {"march 11 at 10am", "2026-03-11T10:00:00"},
    };
    for (const char* zone : kZones) {
        ScopedTimeZone tz(zone);
        SCOPED_TRACE(zone);
        for (const auto& c : cases) expect_when(c, kNow);
    }
}

TEST(ParseWhen, YearsAndCodes) {
    ScopedTimeZone tz("Europe/Berlin");
    const WhenCase cases[] = {
        // Two-digit years only inside a date form.
        {"3/15/26", "2026-03-15T14:37:00"},
        {"March 14th, '26", "2026-03-14T14:37:00"},
        {"14 Mar 26", "2026-03-14T14:37:00"},
        {"apr 4 27", "2027-04-04T14:37:00"},
        {"March 20 2027", "2027-03-20T14:37:00"},
        // A lone number above 31 is a year only with four digits.
        {"order 45 chairs", "absent"},
        {"room 101", "absent"},
        {"order 45 chairs for march 20", "2026-03-20T14:37:00"},
        // Digits in codes joined by hyphens are no date elements.
        {"flight LH-4411", "absent"},
        {"flight LH-4411 march 20", "2026-03-20T14:37:00"},
        {"confirmation Q7-88", "absent"},
        {"ref AB-12-30", "absent"},
        // No result before the year 1000.
        {"15.03.0999", "absent"},
        {"3/15/999", "absent"},
    };
    for (const auto& c : cases) expect_when(c, kNow);
}

TEST(ParseWhen, NewFormsOnDaylightSavingNights) {
    struct Case {
        const char* zone;
        const char* now;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        // Berlin jumps from 02:00 to 03:00 on 29 March 2026: elapsed time counts real time.
        {"Europe/Berlin", "2026-03-29T01:30:00", "within 2 hours", "2026-03-29T04:30:00"},
        {"Europe/Berlin", "2026-03-29T01:30:00", "90 minutes from now", "2026-03-29T04:00:00"},
        {"Europe/Berlin", "2026-03-29T01:59:00", "in 90 seconds", "2026-03-29T03:00:00"},
        {"Europe/Berlin", "2026-03-28T02:30:00", "1 week later", "2026-04-04T02:30:00"},
        {"Europe/Berlin", "2026-03-29T01:30:00", "at 0300", "2026-03-29T03:00:00"},
        // Berlin goes back from 03:00 to 02:00 on 25 October 2026.
        {"Europe/Berlin", "2026-10-25T02:30:00", "within 1 hour", "2026-10-25T02:30:00"},
        {"Europe/Berlin", "2026-10-25T11:00:00", "before 10:15", "2026-10-26T10:15:00"},
        // New York jumps on 8 March 2026.
        {"America/New_York", "2026-03-08T01:15:00", "45 minutes later", "2026-03-08T03:00:00"},
        {"America/New_York", "2026-03-07T23:00:00", "by 6:00a.m.", "2026-03-08T06:00:00"},
        // A zone after a written date and clock is converted to local time.
        {"Europe/Berlin", "2026-03-11T14:37:00", "2026-07-22 15h05 utc", "2026-07-22T17:05:00"},
        {"America/New_York", "2026-03-11T14:37:00", "2026-07-22 15h05 utc", "2026-07-22T11:05:00"},
        {"<+02>-2", "2026-03-11T14:37:00", "2026-07-22 15h05 utc", "2026-07-22T17:05:00"},
    };
    for (const auto& c : cases) {
        ScopedTimeZone tz(c.zone);
        EXPECT_EQ(show(parse_when(c.text, at(c.now))), c.expected) << c.zone << " " << c.text;
    }
}

TEST(SplitTitleAndWhen, NewTimePhrasesLeaveTheTitle) {
    ScopedTimeZone tz("Europe/Berlin");
    const SplitCase cases[] = {
        {"pay rent within 3 days", "pay rent", "2026-03-14T14:37:00"},
        {"call mom 20 minutes from now", "call mom", "2026-03-11T14:57:00"},
        {"In 45 Seconds For Rent", "For Rent", "2026-03-11T14:37:00"},
        {"stretch 2 hours later", "stretch", "2026-03-11T16:37:00"},
        {"to water the plants in 2 weeks", "water the plants", "2026-03-25T14:37:00"},
        {"call at 3 p.m.", "call", "2026-03-11T15:00:00"},
        {"standup 9 A.M. tomorrow", "standup", "2026-03-12T09:00:00"},
        {"within 90 hours", "within 90 hours", "2026-03-15T08:37:00"},
    };
    for (const auto& c : cases) {
        const auto split = split_title_and_when(c.text, kNow);
        EXPECT_EQ(split.title, c.title) << '"' << c.text << '"';
        EXPECT_EQ(show(split.when), c.when) << '"' << c.text << '"';
    }
}

TEST(SplitTitleAndWhen, TitleRemoval) {
    ScopedTimeZone tz("Europe/Berlin");
    const SplitCase cases[] = {
        {"call mom", "call mom", "absent"},
        {"  to call mom  ", "call mom", "absent"},
        {"that the report is sent", "the report is sent", "absent"},
        {"me tomorrow", "me", "2026-03-12T09:00:00"},
        {"me  tomorrow", "me", "2026-03-12T09:00:00"},
        {"Remind Dana in 2 hrs", "Remind Dana", "2026-03-11T16:37:00"},
        {"Standup TOMORROW at 9:30AM", "Standup", "2026-03-12T09:30:00"},
        {"review the day after tomorrow", "review", "2026-03-13T09:00:00"},
        {"plan next week", "plan", "2026-03-18T09:00:00"},
        {"gym today at 6pm - legs", "gym - legs", "2026-03-11T18:00:00"},
        {"file taxes by 4/15", "file taxes", "2026-04-15T14:37:00"},
        {"pay rent on 3-15-2027, please", "pay rent, please", "2027-03-15T14:37:00"},
        {"dentist on Tuesday morning", "dentist", "2026-03-17T09:00:00"},
        {"call Jordan at 5", "call Jordan", "2026-03-11T17:00:00"},
        // Time words belong to the time, never to the title.
        {"call mom tonight", "call mom", "2026-03-11T18:00:00"},
        {"call mom this evening", "call mom", "2026-03-11T18:00:00"},
        {"stretch in half an hour", "stretch", "2026-03-11T15:07:00"},
        {"in an hour to stretch", "stretch", "2026-03-11T15:37:00"},
        {"water the plants in a couple of days", "water the plants", "2026-03-13T14:37:00"},
        {"renew the passport a week from today", "renew the passport", "2026-03-18T14:37:00"},
        {"in two weeks call the bank", "call the bank", "2026-03-25T14:37:00"},
        {"review next Friday at 3", "review", "2026-03-13T15:00:00"},
        {"pay rent on the 28th", "pay rent", "2026-03-28T14:37:00"},
        {"at 4 tomorrow afternoon to water plants", "water plants", "2026-03-12T16:00:00"},
        {"tomorrow morning gym", "gym", "2026-03-12T09:00:00"},
        {"morning run tomorrow", "morning run", "2026-03-12T09:00:00"},
        {"send the deck this afternoon", "send the deck", "2026-03-11T15:00:00"},
        {"dentist on March 3rd", "dentist", "2027-03-03T09:00:00"},
        {"dentist on the 3rd of April", "dentist", "2026-04-03T14:37:00"},
        {"-- tomorrow: --", "-- tomorrow: --", "2026-03-12T09:00:00"},
        {"", "", "absent"},
    };
    for (const auto& c : cases) {
        const auto split = split_title_and_when(c.text, kNow);
        EXPECT_EQ(split.title, c.title) << '"' << c.text << '"';
        EXPECT_EQ(show(split.when), c.when) << '"' << c.text << '"';
    }
}

}  // namespace
}  // namespace tavrin
