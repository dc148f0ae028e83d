// Files as common calendar programs export them (tests/calendar/data), imported on machines in
// Berlin and New York: every event at the right local time on both sides of the daylight-saving
// changes (New York 8 March 2026, Berlin 29 March 2026).
#include <gtest/gtest.h>

#include "../db/store_fixture.hpp"
#include "calendar/ics_importer.hpp"
#include "support/time_zone.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace {

struct ExportCase {
    const char* file;
    const char* tz;
    const char* expected;  // "start title" per event, by start
};

class ExportedFileTest : public testing::StoreTest,
                         public ::testing::WithParamInterface<ExportCase> {};

TEST_P(ExportedFileTest, ImportsWithTheRightLocalTimes) {
    const ExportCase& c = GetParam();
    // Set before the importer is built and the file is read, since the same file has to give
    // different local times in the two zones.
    testing::ScopedTimeZone tz(c.tz);
    IcsImporter importer(*store, [] { return *parse_local_text("2026-03-05T12:00:00"); });
    importer.import_file(std::string(TAVRIN_CALENDAR_DATA) + "/" + c.file);
    // The inner query sorts the rows before group_concat joins them, so the whole import can be
    // compared as one string. The title breaks ties between equal starts.
    EXPECT_EQ(scalar("SELECT group_concat(starts_at || ' ' || title, '; ') FROM "
                     "(SELECT * FROM events ORDER BY starts_at, title)"),
              c.expected);
}

// In google.ics the first event is at 08:30 UTC on 27 March: 09:30 in Berlin (UTC+1) and 04:30 in
// New York (UTC-4, already on summer time). On 30 March Berlin is at UTC+2, so its 09:30 is 07:30
// UTC and 03:30 in New York. "Easter Monday" shows 09:00 in both zones, so its time is not
// converted. In apple.ics the fixed side is New York: 09:00 there is 15:00 in Berlin on 7 March
// but 14:00 on 9 March.
INSTANTIATE_TEST_SUITE_P(
    Programs, ExportedFileTest,
    ::testing::Values(
        ExportCase{"google.ics", "Europe/Berlin",
                   "2026-03-27T09:30:00 Before the change; 2026-03-30T09:30:00 After the change; "
                   "2026-04-06T09:00:00 Easter Monday"},
        ExportCase{"google.ics", "America/New_York",
                   "2026-03-27T04:30:00 Before the change; 2026-03-30T03:30:00 After the change; "
                   "2026-04-06T09:00:00 Easter Monday"},
        ExportCase{"outlook.ics", "Europe/Berlin",
                   "2026-03-06T17:00:00 New York call; 2026-03-23T09:15:00 Standup; "
                   "2026-03-27T09:30:00 Before "
                   "the change; 2026-03-30T09:15:00 Standup; 2026-03-30T09:30:00 After the change"},
        ExportCase{"outlook.ics", "America/New_York",
                   "2026-03-06T11:00:00 New York call; 2026-03-23T04:15:00 Standup; "
                   "2026-03-27T04:30:00 Before "
                   "the change; 2026-03-30T03:15:00 Standup; 2026-03-30T03:30:00 After the change"},
        ExportCase{"apple.ics", "Europe/Berlin",
                   "2026-03-07T15:00:00 Before the change; 2026-03-09T14:00:00 After the change"},
        ExportCase{"apple.ics", "America/New_York",
                   "2026-03-07T09:00:00 Before the change; 2026-03-09T09:00:00 After the change"},
        ExportCase{"thunderbird.ics", "Europe/Berlin",
                   "2026-03-23T10:00:00 Weekly planning; 2026-03-30T10:00:00 Weekly planning; "
                   "2026-04-06T10:00:00 Weekly planning"},
        ExportCase{"thunderbird.ics", "America/New_York",
                   "2026-03-23T05:00:00 Weekly planning; 2026-03-30T04:00:00 Weekly planning; "
                   "2026-04-06T04:00:00 Weekly planning"}),
    [](const auto& info) {
        // GoogleTest does not accept dots or slashes in a test name, so the file loses its
        // extension and the zone is given a short form: "google.ics" in Berlin becomes
        // "google_Berlin".
        std::string name =
            std::string(info.param.file).substr(0, std::string(info.param.file).find('.'));
        return name + (std::string(info.param.tz) == "Europe/Berlin" ? "_Berlin" : "_NewYork");
    });

}  // namespace
}  // namespace tavrin
