/*
 * Runs the calendar loop on a real store whose single source is a file that does not exist, then
 * looks for the outcome in the captured log. The loop works on its own thread, so the test polls
 * the log until the line appears and then stops the loop.
 */
#include "app/calendar_loop.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "calendar/calendar_service.hpp"
#include "calendar/calendar_tables.hpp"
#include "db/store.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace tavrin {
namespace {

using namespace std::chrono_literals;

// The loop synchronises every source on its own thread and logs the result.
TEST(CalendarLoop, SynchronisesInTheBackgroundAndLogsTheResult) {
    testing::TempDir dir;
    Store store(dir / "tavrin.db");
    CalendarService calendar(store);
    add_calendar_source(store, "ics_file", "Gone", {{"path", (dir / "gone.ics").string()}});
    testing::LogCapture log("tavrin.tray", spdlog::level::info);
    {
        // The long second duration leaves no further pass expected during the test.
        CalendarLoop loop(calendar, 10ms, 1h);
        const auto give_up = std::chrono::steady_clock::now() + 30s;  // a hang guard only
        while (log.text().find("calendar background sync:") == std::string::npos &&
               std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(5ms);
        loop.stop();
    }
    EXPECT_NE(log.text().find("info tavrin.tray: calendar background sync: {'ics_file:1': -1}"),
              std::string::npos)
        << log.text();
}

}  // namespace
}  // namespace tavrin
