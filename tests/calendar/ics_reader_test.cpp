// Reading iCalendar text: zones as feeds write them, all-day values, series with moved and
// cancelled occurrences, and the window's edges. The reference time is 5 March 2026, 12:00 local,
// so the window (4 March to 3 June) holds New York's change to summer time (8 March) and
// Berlin's (29 March).
#include "calendar/ics_reader.hpp"

#include <gtest/gtest.h>

#include <map>

#include "calendar/calendar_tables.hpp"
#include "support/time_zone.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace {

using testing::ScopedTimeZone;

// The window runs from one day before the reference time to 90 days after it: 5 March less a day
// is 4 March 12:00, and 26 days to the end of March, 30 of April, 31 of May and 3 of June make 3
// June 12:00. The text is local time, so a test sets its ScopedTimeZone before calling this.
TimeWindow window() {
    return window_bounds(*parse_local_text("2026-03-05T12:00:00"));
}

// The body is joined as it stands, so it must be whole components that each end in CRLF; otherwise
// END:VCALENDAR would run into the last line and the calendar would stay open.
std::string calendar(const std::string& body) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\n" + body + "END:VCALENDAR\r\n";
}

// Each line passed in needs its own CRLF, the last one too, or END:VEVENT would become part of
// that property's value.
std::string vevent(const std::string& lines) {
    return "BEGIN:VEVENT\r\n" + lines + "END:VEVENT\r\n";
}

// A zone of fixed +05:00 that only the file defines.
const char* const CUSTOM_ZONE =
    "BEGIN:VTIMEZONE\r\nTZID:Custom Five\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
    "TZOFFSETFROM:+0500\r\nTZOFFSETTO:+0500\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";

// One DTSTART line read on a machine in a given zone. The expected text is wall time in the
// machine's zone, not in the zone the line names.
struct ZoneCase {
    const char* name;
    const char* tz;       // the machine's zone
    const char* dtstart;  // the DTSTART line
    const char* expected;
    // Only for a zone that cannot be resolved. The test looks for "Mars/Olympus" in the warning,
    // so another warning case would have to use that same name.
    bool warns = false;
};

class IcsZoneTest : public ::testing::TestWithParam<ZoneCase> {};

// Each case reads one event whose calendar also carries the custom zone, whether or not the event
// refers to it.
TEST_P(IcsZoneTest, ReadsTheLocalTime) {
    const ZoneCase& c = GetParam();
    // Set before read_ics() and window() run, because both the expected starts and the reference
    // time are in this zone.
    ScopedTimeZone tz(c.tz);
    // The VTIMEZONE stands after the event that uses it, as some programs write it.
    const auto reading =
        read_ics(calendar(vevent(std::string("UID:z\r\nSUMMARY:Zone\r\n") + c.dtstart + "\r\n") +
                          CUSTOM_ZONE),
                 window());
    // An ASSERT, since the next line indexes the first event and must not run on an empty list.
    ASSERT_EQ(reading.events.size(), 1u);
    EXPECT_EQ(reading.events[0].fields.starts_at, c.expected);
    EXPECT_EQ(reading.warnings.size(), c.warns ? 1u : 0u);
    if (c.warns) {
        EXPECT_NE(reading.warnings[0].find("Mars/Olympus"), std::string::npos);
    }
}

// The dates tell a zone's rules from a fixed offset. On 10 March New York is already at UTC-4
// while Berlin is still at UTC+1, so 09:00 there is 13:00Z and 14:00 in Berlin. Custom Five's
// 10:00 is 05:00Z, 06:00 in Berlin. The Sarajevo form follows summer time despite its "+01.00":
// 10:00 on 1 April is 08:00Z, 04:00 in New York. The Eastern form is taken at its written offset:
// 10:00 at -05:00 is 15:00Z, 16:00 in Berlin, where summer time would have given 15:00.
INSTANTIATE_TEST_SUITE_P(
    Zones, IcsZoneTest,
    ::testing::Values(
        ZoneCase{"UtcInWinter", "Europe/Berlin", "DTSTART:20260310T120000Z", "2026-03-10T13:00:00"},
        ZoneCase{"UtcInSummer", "Europe/Berlin", "DTSTART:20260401T120000Z", "2026-04-01T14:00:00"},
        ZoneCase{"IanaWithoutVtimezone", "Europe/Berlin",
                 "DTSTART;TZID=America/New_York:20260310T090000", "2026-03-10T14:00:00"},
        ZoneCase{"VtimezoneAtTheEnd", "Europe/Berlin", "DTSTART;TZID=Custom Five:20260310T100000",
                 "2026-03-10T06:00:00"},
        ZoneCase{"WindowsWestEurope", "America/New_York",
                 "DTSTART;TZID=W. Europe Standard Time:20260310T100000", "2026-03-10T05:00:00"},
        ZoneCase{"WindowsEastern", "Europe/Berlin",
                 "DTSTART;TZID=Eastern Standard Time:20260310T090000", "2026-03-10T14:00:00"},
        ZoneCase{"ExchangeCityForm", "America/New_York",
                 "DTSTART;TZID=\"(GMT+01.00) Sarajevo/Warsaw/Zagreb\":20260401T100000",
                 "2026-04-01T04:00:00"},
        ZoneCase{"ExchangeOffsetOnly", "Europe/Berlin",
                 "DTSTART;TZID=\"(GMT-05.00) Eastern Time (US & Canada)\":20260310T100000",
                 "2026-03-10T16:00:00"},
        ZoneCase{"VendorPrefix", "America/New_York",
                 "DTSTART;TZID=/mozilla.org/20050126_1/Europe/Berlin:20260401T100000",
                 "2026-04-01T04:00:00"},
        ZoneCase{"Floating", "America/New_York", "DTSTART:20260310T100000", "2026-03-10T10:00:00"},
        ZoneCase{"UnknownIsLocalWithAWarning", "Europe/Berlin",
                 "DTSTART;TZID=Mars/Olympus:20260310T100000", "2026-03-10T10:00:00", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Indexes a reading by external id. Events that share an id collapse into the last one read, so a
// test that cares about duplicates also checks the size of reading.events.
std::map<std::string, EventFields> by_id(const IcsReading& reading) {
    std::map<std::string, EventFields> out;
    for (const IcsEvent& event : reading.events)
        out[event.external_id] = event.fields;
    return out;
}

// DTEND of an all-day event is exclusive: an end of 11 March means that 10 March is the last day,
// so the event ends at 23:59 on the 10th. A duration counts days from the start in the same way:
// P2D from 12 March covers the 12th and 13th.
TEST(IcsReaderTest, AllDayEventsRunFromNineToOneMinuteBeforeMidnight) {
    ScopedTimeZone tz("Europe/Berlin");
    const auto reading =
        read_ics(calendar(vevent("UID:day\r\nSUMMARY:Holiday\r\nDTSTART;VALUE=DATE:"
                                 "20260310\r\nDTEND;VALUE=DATE:20260311\r\n") +
                          vevent("UID:two\r\nDTSTART;VALUE=DATE:20260312\r\nDURATION:P2D\r\n")),
                 window());
    // Not const, because operator[] needs a mutable map. A missing id yields empty fields, so it
    // shows up as a failed comparison rather than a crash.
    auto events = by_id(reading);
    EXPECT_EQ(events["day"].starts_at, "2026-03-10T09:00:00");
    EXPECT_EQ(events["day"].ends_at, "2026-03-10T23:59:00");
    EXPECT_EQ(events["two"].title, "Busy");
    EXPECT_EQ(events["two"].ends_at, "2026-03-13T23:59:00");
}

// A weekly Monday meeting at 10:00 Berlin time since March 2025: one occurrence excluded, one
// moved to Tuesday afternoon, one cancelled.
const std::string WEEKLY = calendar(
    vevent("UID:weekly\r\nSUMMARY:Team sync\r\nDTSTART;TZID=Europe/Berlin:20250303T100000\r\n"
           "DTEND;TZID=Europe/Berlin:20250303T110000\r\nRRULE:FREQ=WEEKLY;BYDAY=MO\r\n"
           "EXDATE;TZID=Europe/Berlin:20260406T100000\r\n") +
    vevent("UID:weekly\r\nRECURRENCE-ID;TZID=Europe/Berlin:20260316T100000\r\nSUMMARY:Team sync "
           "(moved)\r\n"
           "DTSTART;TZID=Europe/Berlin:20260317T150000\r\nDTEND;TZID=Europe/"
           "Berlin:20260317T160000\r\n") +
    vevent(
        "UID:weekly\r\nRECURRENCE-ID:20260323T090000Z\r\nSUMMARY:Team sync\r\nSTATUS:CANCELLED\r\n"
        "DTSTART;TZID=Europe/Berlin:20260323T100000\r\n"));

// What the weekly series must look like from one machine zone. All times are local to tz, and they
// also form the ids, so the same feed gives different ids in Berlin and in New York.
struct SeriesCase {
    const char* tz;
    const char* first;     // 9 March
    // The start the occurrence would have had under the rule. The id keeps it after the move, so
    // it differs from moved_start.
    const char* moved_id;  // the moved occurrence's identity
    const char* moved_start;
    // The meeting stays at 10:00 in Berlin, so its UTC time shifts from 09:00Z to 08:00Z. Seen
    // from New York, which changed earlier, it goes from 05:00 to 04:00.
    const char* after_change;  // 30 March, Berlin on summer time
};

class IcsSeriesTest : public ::testing::TestWithParam<SeriesCase> {};

// An override replaces the occurrence that its RECURRENCE-ID names, and the match is by instant:
// the cancelled one is given as 09:00Z on 23 March, which is the rule's 10:00 in Berlin. The
// excluded 6 April is dropped by EXDATE alone. The moved occurrence still counts towards the
// total, under its old id.
TEST_P(IcsSeriesTest, OccurrencesInTheWindowWithMovedAndCancelledOnesRespected) {
    const SeriesCase& c = GetParam();
    ScopedTimeZone tz(c.tz);
    const auto reading = read_ics(WEEKLY, window());
    auto events = by_id(reading);
    // Mondays 9 March to 1 June: 13, less the excluded 6 April and the cancelled 23 March.
    EXPECT_EQ(events.size(), 11u);
    // Equal to the map's size, so no two occurrences share an id. A moved occurrence read once
    // from the rule and again from its override would show here.
    EXPECT_EQ(reading.events.size(), 11u);
    // An occurrence's id is the UID, a bar and its local start.
    const std::string first = std::string("weekly|") + c.first;
    ASSERT_TRUE(events.contains(first));
    EXPECT_EQ(events[first].title, "Team sync");
    EXPECT_EQ(events[first].starts_at, c.first);
    const std::string moved = std::string("weekly|") + c.moved_id;
    ASSERT_TRUE(events.contains(moved));
    EXPECT_EQ(events[moved].title, "Team sync (moved)");
    EXPECT_EQ(events[moved].starts_at, c.moved_start);
    EXPECT_TRUE(events.contains(std::string("weekly|") + c.after_change));
    // Comparing dates alone is enough in both zones: 10:00 in Berlin is early morning in New York
    // on the same day.
    for (const auto& [id, fields] : events) {
        EXPECT_EQ(fields.starts_at.find("2026-03-23"), std::string::npos) << id;
        EXPECT_EQ(fields.starts_at.find("2026-04-06"), std::string::npos) << id;
    }
}

// The New York values are the Berlin ones converted: 10:00 on 16 March is 09:00Z, hence 05:00 at
// UTC-4, and the moved 15:00 on 17 March is 14:00Z, hence 10:00.
INSTANTIATE_TEST_SUITE_P(
    Series, IcsSeriesTest,
    ::testing::Values(SeriesCase{"Europe/Berlin", "2026-03-09T10:00:00", "2026-03-16T10:00:00",
                                 "2026-03-17T15:00:00", "2026-03-30T10:00:00"},
                      SeriesCase{"America/New_York", "2026-03-09T05:00:00", "2026-03-16T05:00:00",
                                 "2026-03-17T10:00:00", "2026-03-30T04:00:00"}));

// RDATE makes a series without any RRULE. DTSTART counts as an occurrence beside the two listed
// dates, which gives three.
TEST(IcsReaderTest, RdatesAndDurationsGiveEveryOccurrenceItsLength) {
    ScopedTimeZone tz("UTC");
    const auto reading =
        read_ics(calendar(vevent("UID:r\r\nDTSTART:20260310T080000Z\r\nDURATION:PT30M\r\n"
                                 "RDATE:20260312T080000Z,20260401T080000Z\r\n")),
                 window());
    auto events = by_id(reading);
    ASSERT_EQ(events.size(), 3u);
    // An added date brings no length of its own here, so the event's PT30M applies to it: 08:00
    // becomes 08:30. The id has the occurrence's start, as it does for a repeat rule.
    EXPECT_EQ(events["r|2026-04-01T08:00:00"].ends_at, "2026-04-01T08:30:00");
}

// An event belongs to the window if it overlaps it, not only if it starts inside. "began" starts
// on 1 March but runs to 6 March, so it stays; "before" is over on 2 March; "open" has no end to
// carry it into the window. An event without DTSTART is dropped while the rest of the calendar is
// still read.
TEST(IcsReaderTest, TheWindowsEdgesAndIdentities) {
    ScopedTimeZone tz("UTC");
    // Longer than the 2000 characters of notes that are kept, so the cut is visible.
    const std::string long_notes(2500, 'n');
    const auto reading = read_ics(
        calendar(vevent("UID:in89\r\nDTSTART:20260602T120000\r\n") +   // 89 days on
                 vevent("UID:out91\r\nDTSTART:20260604T120000\r\n") +  // 91 days on
                 vevent("UID:before\r\nDTSTART:20260301T120000\r\nDTEND:20260302T120000\r\n") +
                 vevent("UID:began\r\nDTSTART:20260301T120000\r\nDTEND:20260306T120000\r\n") +
                 vevent("UID:open\r\nDTSTART:20260301T120000\r\n") +
                 vevent("SUMMARY:No id\r\nDTSTART:20260310T100000\r\nDESCRIPTION:" + long_notes +
                        "\r\n") +
                 vevent("UID:twice\r\nSUMMARY:First\r\nDTSTART:20260311T100000\r\n") +
                 vevent("UID:twice\r\nSUMMARY:Second\r\nDTSTART:20260312T100000\r\n") +
                 vevent("UID:nostart\r\nSUMMARY:No start\r\n")),
        window());
    auto events = by_id(reading);
    EXPECT_TRUE(events.contains("in89"));
    EXPECT_FALSE(events.contains("out91"));
    EXPECT_FALSE(events.contains("before"));
    EXPECT_TRUE(events.contains("began"));
    EXPECT_FALSE(events.contains("open"));
    // Without a UID the title and the local start stand in for it.
    ASSERT_TRUE(events.contains("No id|2026-03-10T10:00:00"));
    EXPECT_EQ(events["No id|2026-03-10T10:00:00"].notes, std::string(2000, 'n'));
    // The map keeps the later event of the two, so this also shows that the events come in
    // document order.
    EXPECT_EQ(events["twice"].title, "Second");
    EXPECT_EQ(reading.events.size(), 5u);  // both of "twice" count
}

// America/New_York as calendar programs write it, and the same zone with only its recent years.
const char* const NEW_YORK_ZONE =
    "BEGIN:VTIMEZONE\r\nTZID:America/New_York\r\nBEGIN:DAYLIGHT\r\nDTSTART:20070311T020000\r\n"
    "TZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\r\n"
    "END:DAYLIGHT\r\nBEGIN:STANDARD\r\nDTSTART:20071104T020000\r\nTZOFFSETFROM:-0400\r\n"
    "TZOFFSETTO:-0500\r\nRRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
// Its earliest observance starts on 9 March 2025, so a time in July 2024 lies before everything
// the block defines. Applying the block's TZOFFSETFROM of -05:00 there would put 09:00 at 14:00Z,
// while New York's summer time puts it at 13:00Z.
const char* const RECENT_NEW_YORK_ZONE =
    "BEGIN:VTIMEZONE\r\nTZID:America/New_York\r\nBEGIN:DAYLIGHT\r\nDTSTART:20250309T020000\r\n"
    "TZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\r\n"
    "END:DAYLIGHT\r\nBEGIN:STANDARD\r\nDTSTART:20251102T020000\r\nTZOFFSETFROM:-0400\r\n"
    "TZOFFSETTO:-0500\r\nRRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";

// What other calendar programs write, read as they mean it. Each case lists every event read as
// "start|end" (end empty when none), in document order.
struct PeerCase {
    const char* name;
    const char* tz;
    // Owned strings, because the cases build their text by concatenation and a pointer into such a
    // temporary would dangle by the time the test runs.
    std::string text;
    std::vector<std::string> events;
};

class IcsPeerTest : public ::testing::TestWithParam<PeerCase> {};

// The whole list is compared at once, so a missing, extra or reordered event fails the case and
// the message shows both lists.
TEST_P(IcsPeerTest, ReadsWhatThePeerMeant) {
    const PeerCase& c = GetParam();
    ScopedTimeZone tz(c.tz);
    const auto reading = read_ics(c.text, window());
    std::vector<std::string> got;
    // An event without an end leaves the bar as the last character, which keeps it distinct from
    // one whose end was read.
    for (const IcsEvent& e : reading.events) got.push_back(e.fields.starts_at + "|" + e.fields.ends_at.value_or(""));
    EXPECT_EQ(got, c.events);
}

// Overrides stand after their series in the text, so a moved occurrence comes last in the expected
// list: 9 and 11 March come from the rule, then the 10th in its new place on the 13th. A period in
// RDATE brings its own length, so PT2H wins over the event's PT30M and 10:00 ends at 12:00. In the
// calendar declared as New York's, floating 09:00 is 13:00Z, 14:00 in Berlin, while the all-day
// event keeps its date and its 09:00 start.
INSTANTIATE_TEST_SUITE_P(
    Peers, IcsPeerTest,
    ::testing::Values(
        // Exchange names the moved day of an all-day series by a date-time.
        PeerCase{"AllDayMovedByADateTime", "Europe/Berlin",
                 calendar(vevent("UID:ad\r\nDTSTART;VALUE=DATE:20260309\r\nRRULE:FREQ=DAILY;COUNT=3\r\n") +
                          vevent("UID:ad\r\nRECURRENCE-ID;TZID=W. Europe Standard Time:20260310T000000\r\n"
                                 "DTSTART;VALUE=DATE:20260313\r\n")),
                 {"2026-03-09T09:00:00|", "2026-03-11T09:00:00|", "2026-03-13T09:00:00|"}},
        // 02:30 does not exist on 8 March: that day's is at 03:30, the next days' at 02:30 again.
        PeerCase{"AfterTheSpringForwardGap", "America/New_York",
                 calendar(std::string(NEW_YORK_ZONE) +
                          vevent("UID:gap\r\nDTSTART;TZID=America/New_York:20260307T023000\r\n"
                                 "RRULE:FREQ=DAILY;COUNT=4\r\n")),
                 {"2026-03-07T02:30:00|", "2026-03-08T03:30:00|", "2026-03-09T02:30:00|",
                  "2026-03-10T02:30:00|"}},
        // The file's zone begins in 2025; a time before it follows the system's zone of that name.
        PeerCase{"BeforeTheZoneBlockBegins", "Europe/Berlin",
                 calendar(std::string(RECENT_NEW_YORK_ZONE) +
                          vevent("UID:old\r\nDTSTART;TZID=America/New_York:20240710T090000\r\n"
                                 "DTEND;TZID=America/New_York:20260310T090000\r\n")),
                 {"2024-07-10T15:00:00|2026-03-10T14:00:00"}},
        PeerCase{"ADateGivenAsStartAndDuration", "UTC",
                 calendar(vevent("UID:p\r\nDTSTART:20260310T080000Z\r\nDURATION:PT30M\r\n"
                                 "RDATE;VALUE=PERIOD:20260312T100000Z/PT2H\r\n")),
                 {"2026-03-10T08:00:00|2026-03-10T08:30:00", "2026-03-12T10:00:00|2026-03-12T12:00:00"}},
        PeerCase{"AMovedOneWithEndAndDuration", "UTC",
                 calendar(vevent("UID:m\r\nDTSTART:20260309T090000Z\r\nDTEND:20260309T100000Z\r\n"
                                 "RRULE:FREQ=DAILY;COUNT=2\r\n") +
                          vevent("UID:m\r\nRECURRENCE-ID:20260310T090000Z\r\nDTSTART:20260310T140000Z\r\n"
                                 "DTEND:20260310T150000Z\r\nDURATION:PT1H\r\n")),
                 {"2026-03-09T09:00:00|2026-03-09T10:00:00", "2026-03-10T14:00:00|2026-03-10T15:00:00"}},
        PeerCase{"ADayEndingAtAClockTime", "UTC",
                 calendar(vevent("UID:d\r\nDTSTART;VALUE=DATE:20260310\r\nDTEND:20260310T170000Z\r\n")),
                 {"2026-03-10T09:00:00|2026-03-10T23:59:00"}},
        // Floating times in a calendar that declares its zone are that zone's.
        PeerCase{"FloatingTimesInTheCalendarsZone", "Europe/Berlin",
                 "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nX-WR-TIMEZONE:America/New_York\r\n" +
                     vevent("UID:f\r\nDTSTART:20260310T090000\r\nDTEND:20260310T100000\r\n") +
                     vevent("UID:all\r\nDTSTART;VALUE=DATE:20260311\r\n") + "END:VCALENDAR\r\n",
                 {"2026-03-10T14:00:00|2026-03-10T15:00:00", "2026-03-11T09:00:00|"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Series that began long ago are read from the window, whatever their first occurrence.
struct LongSeriesCase {
    const char* name;
    const char* lines;
    // An exact number, counting both edges of the window. Every hour for 91 days gives 91 * 24 +
    // 1, as 12:00 falls on both edges. Quarter hours from 09:07 fall at 07, 22, 37 and 52 past,
    // miss both edges and give 91 * 96. Every third Monday gives 16 March, 6 April, 27 April and
    // 18 May, with 8 June outside.
    std::size_t count;
    // Also checked as the second half of the first event's id.
    const char* first;
    const char* last;
};

class IcsLongSeriesTest : public ::testing::TestWithParam<LongSeriesCase> {};

// COUNT is counted from DTSTART, not from the window: 20000 days from 1990 reach past 2040, so
// that series still fills the window. No warning may appear, which means none of these series may
// run into a limit, even the one with 8736 occurrences.
TEST_P(IcsLongSeriesTest, EveryOccurrenceInTheWindowIsRead) {
    const LongSeriesCase& c = GetParam();
    ScopedTimeZone tz("UTC");
    const auto reading = read_ics(calendar(vevent(std::string("UID:s\r\n") + c.lines)), window());
    // Stops here on a wrong count, because front() and back() need at least one event.
    ASSERT_EQ(reading.events.size(), c.count);
    EXPECT_EQ(reading.events.front().fields.starts_at, c.first);
    EXPECT_EQ(reading.events.front().external_id, std::string("s|") + c.first);
    EXPECT_EQ(reading.events.back().fields.starts_at, c.last);
    EXPECT_TRUE(reading.warnings.empty());
}

// The window runs from 4 March 12:00 to 3 June 12:00.
INSTANTIATE_TEST_SUITE_P(
    Series, IcsLongSeriesTest,
    ::testing::Values(
        LongSeriesCase{"HourlySince2010", "DTSTART:20100101T090000Z\r\nRRULE:FREQ=HOURLY\r\n",
                       91 * 24 + 1, "2026-03-04T12:00:00", "2026-06-03T12:00:00"},
        LongSeriesCase{"QuarterHoursSince2020",
                       "DTSTART:20200101T090700Z\r\nRRULE:FREQ=MINUTELY;INTERVAL=15\r\n", 91 * 96,
                       "2026-03-04T12:07:00", "2026-06-03T11:52:00"},
        LongSeriesCase{"TwiceADaySince2004",
                       "DTSTART:20040101T093000Z\r\nRRULE:FREQ=HOURLY;BYHOUR=9,17\r\n", 182,
                       "2026-03-04T17:30:00", "2026-06-03T09:30:00"},
        LongSeriesCase{"DailyWithACountSince1990",
                       "DTSTART:19900101T080000Z\r\nRRULE:FREQ=DAILY;COUNT=20000\r\n", 91,
                       "2026-03-05T08:00:00", "2026-06-03T08:00:00"},
        LongSeriesCase{"EveryThirdWeekSince1999",
                       "DTSTART:19990104T100000Z\r\nDTEND:19990104T110000Z\r\n"
                       "RRULE:FREQ=WEEKLY;INTERVAL=3;BYDAY=MO\r\n",
                       4, "2026-03-16T10:00:00", "2026-05-18T10:00:00"}),
    [](const auto& info) { return std::string(info.param.name); });

// Hostile series finish within the reading's bounds (a few seconds at most), keep the rest of
// the calendar and say what was cut.
struct HostileCase {
    // A calendar with one harmless event followed by something expensive or malformed.
    const char* name;
    std::string body;         // the components besides the plain event
    // An upper bound, not an exact count: what survives of a cut series may vary without failing
    // the case.
    std::size_t most_events;  // besides the plain event
    const char* warning;      // a piece of the warning, or empty for none
};

class IcsHostileTest : public ::testing::TestWithParam<HostileCase> {};

// The plain event comes first and must survive whatever follows it. Termination has no check of
// its own; a reader that looped would hang the test.
TEST_P(IcsHostileTest, FinishesKeepsTheRestAndSaysWhatWasCut) {
    const HostileCase& c = GetParam();
    ScopedTimeZone tz("UTC");
    const auto reading = read_ics(
        calendar(vevent("UID:plain\r\nSUMMARY:Plain\r\nDTSTART:20260310T100000Z\r\n") + c.body),
        window());
    auto events = by_id(reading);
    ASSERT_TRUE(events.contains("plain"));
    // The one added is the plain event.
    EXPECT_LE(reading.events.size(), c.most_events + 1);
    std::string warnings;
    // Joined into one text, so the expected piece is found whichever warning has it, and a failure
    // prints them all.
    for (const std::string& w : reading.warnings) warnings += w + "\n";
    // An empty expectation is strict: it demands no warnings at all, not merely the absence of a
    // certain one.
    if (*c.warning == '\0')
        EXPECT_EQ(warnings, "");
    else
        EXPECT_NE(warnings.find(c.warning), std::string::npos) << warnings;
}

// The summary doubles as the UID, so series with different summaries stay separate instead of
// being taken for one another. The warnings quote the same title.
std::string series(const std::string& summary, const std::string& lines) {
    return vevent("UID:" + summary + "\r\nSUMMARY:" + summary + "\r\n" + lines);
}

// 30 February never comes, so the first two rules match nothing; by the minute the search ends
// quietly, by the second from 1970 it is given up with a warning. "Busy" has about 131,000 minutes
// in the window (91 * 1440), far above the 10,000 kept for one series. For the unreadable rule and
// the wild zone the bound of 1 allows the event itself, but no repeats.
INSTANTIATE_TEST_SUITE_P(
    Files, IcsHostileTest,
    ::testing::Values(
        HostileCase{"MinutesThatNeverMatch",
                    series("Never", "DTSTART:20100101T000000Z\r\nRRULE:FREQ=MINUTELY;BYMONTH=2;"
                                    "BYMONTHDAY=30\r\n"),
                    0, ""},
        HostileCase{"SecondsThatNeverMatch",
                    series("Tick", "DTSTART:19700101T000000Z\r\nRRULE:FREQ=SECONDLY;BYMONTH=2;"
                                   "BYMONTHDAY=30\r\n"),
                    0, "\u201cTick\u201d repeats every second in a way that takes too long"},
        HostileCase{"AMillionMinutes",
                    series("Busy", "DTSTART:19900101T000000Z\r\nRRULE:FREQ=MINUTELY;COUNT=1000000000\r\n"),
                    10'000, "\u201cBusy\u201d repeats more often than Tavrin keeps: only its first 10000"},
        HostileCase{"AnUnreadableRule",
                    series("Broken", "DTSTART:20260311T100000Z\r\nRRULE:FREQ=DAILY;UNTL=20270101\r\n"),
                    1, "\u201cBroken\u201d has a repeat rule Tavrin cannot read"},
        HostileCase{"AZoneThatChangesEverySecond",
                    "BEGIN:VTIMEZONE\r\nTZID:Wild\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
                    "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0100\r\nRRULE:FREQ=SECONDLY\r\nEND:STANDARD\r\n"
                    "END:VTIMEZONE\r\n" +
                        series("Zoned", "DTSTART;TZID=Wild:20260310T100000\r\n"),
                    1, "Time zone \"Wild\" changes its offset more often than once a year"}),
    [](const auto& info) { return std::string(info.param.name); });

// Two limits act together. Each of the eight series has more minutes in the window than the 10,000
// kept for one series, so together they offer 80,000 events, and the calendar's own limit of
// 50,000 has to stop the reading.
TEST(IcsReaderTest, ACalendarKeepsAtMostFiftyThousandEvents) {
    ScopedTimeZone tz("UTC");
    std::string body;
    for (int i = 0; i < 8; ++i)
        body += series("Every minute " + std::to_string(i),
                       "DTSTART:20260101T00000" + std::to_string(i) + "Z\r\nRRULE:FREQ=MINUTELY\r\n");
    // The loop index is both part of the UID and the last digit of the start second, so it must
    // stay a single digit for DTSTART to be valid.
    const auto reading = read_ics(calendar(body), window());
    EXPECT_EQ(reading.events.size(), 50'000u);
    ASSERT_FALSE(reading.warnings.empty());
    // The calendar's warning is expected last, after those about single series.
    EXPECT_NE(reading.warnings.back().find("only the first 50000 were taken"), std::string::npos);
}

// The limits count characters, not bytes. The title has 200,000 two-byte letters, so a correct cut
// leaves twice ICS_TITLE_LIMIT bytes; a cut by bytes would leave half of that. The location shares
// the title's limit, and the notes have their own.
TEST(IcsReaderTest, LongLinesAreReadWithTitleAndNotesBounded) {
    ScopedTimeZone tz("UTC");
    std::string title;
    for (int i = 0; i < 200'000; ++i) title += "\u00e9";  // two bytes each
    const auto reading = read_ics(
        calendar(vevent("UID:long\r\nSUMMARY:" + title + "\r\nDTSTART:20260310T100000Z\r\n"
                        "LOCATION:" + std::string(1'000'000, 'l') + "\r\nDESCRIPTION:" +
                        std::string(2'000'000, 'd') + "\r\n")),
        window());
    ASSERT_EQ(reading.events.size(), 1u);
    const EventFields& event = reading.events[0].fields;
    EXPECT_EQ(event.title.size(), ICS_TITLE_LIMIT * 2);
    EXPECT_EQ(event.location, std::string(ICS_TITLE_LIMIT, 'l'));
    EXPECT_EQ(event.notes, std::string(ICS_NOTES_LIMIT, 'd'));
}

// The last two texts hold a readable event and are still refused: one has no VCALENDAR around it,
// the other breaks off before its END lines. A text cut short must therefore throw rather than
// pass as a smaller calendar.
TEST(IcsReaderTest, TextThatIsNoCalendarIsRefused) {
    for (const char* text :
         {"", "hello world", "BEGIN:VEVENT\r\nUID:a\r\nDTSTART:20260310T100000\r\nEND:VEVENT\r\n",
          "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:a\r\nDTSTART:20260310T100000\r\n"})
        EXPECT_THROW(read_ics(text, window()), IcsParseError) << text;
}

}  // namespace
}  // namespace tavrin
