// The background jobs run the real services on their own threads, and each run's end, with what
// went wrong, is kept for `tavrin status` and the tray.
#include "app/background_jobs.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "calendar/calendar_service.hpp"
#include "calendar/calendar_tables.hpp"
#include "db/store.hpp"
#include "services/reminders.hpp"
#include "services/task_table.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace {

using namespace std::chrono_literals;

// Waits (a hang guard only) until `done` holds.
template <typename Done>
bool eventually(Done done) {
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    while (!done() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(5ms);
    return done();
}

TEST(BackgroundJobs, RemindersTickUntilStoppedAndTheRunIsKept) {
    testing::TempDir dir;
    Store store(dir / "tavrin.db");
    add_task(store, "Due a minute ago", format_local(local_now() - std::chrono::minutes{1}));
    QuietHours quiet(store);
    std::mutex mutex;
    std::condition_variable fired_cv;
    std::vector<std::string> fired;
    ReminderService reminders(store, quiet, [&](const ReminderFire& f) {
        std::lock_guard lock(mutex);
        fired.push_back(f.title);
        fired_cv.notify_all();
    });
    {
        BackgroundJobs jobs(store);
        jobs.add_reminders(reminders, 10ms);
        jobs.start();
        std::unique_lock lock(mutex);
        ASSERT_TRUE(fired_cv.wait_for(lock, 30s, [&] { return !fired.empty(); }));
        lock.unlock();
        ASSERT_TRUE(eventually([&] { return !last_job_runs(store).empty(); }));
        jobs.stop();
        jobs.stop();  // a second stop is harmless
    }
    EXPECT_EQ(fired, std::vector<std::string>{"Due a minute ago"});  // once, however many ticks ran
    const std::vector<JobRun> runs = last_job_runs(store);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].name, "reminders");
    EXPECT_EQ(runs[0].period, 0s);  // 10 ms, in whole seconds
    EXPECT_FALSE(runs[0].last_run_at.empty());
    EXPECT_EQ(runs[0].last_error, "");
    EXPECT_EQ(runs[0].last_success_at, runs[0].last_run_at);
}

// A source that cannot be read fails the run by its name; the last success stays as it was.
TEST(BackgroundJobs, ACalendarSyncThatFailsSaysWhich) {
    testing::TempDir dir;
    Store store(dir / "tavrin.db");
    CalendarService calendar(store);
    add_calendar_source(store, "ics_file", "Gone", {{"path", (dir / "gone.ics").string()}});
    testing::LogCapture log("tavrin.jobs", spdlog::level::info);
    {
        BackgroundJobs jobs(store);
        jobs.add_calendar_sync(calendar, 10ms, 1h);
        jobs.start();
        ASSERT_TRUE(eventually([&] { return !last_job_runs(store).empty(); }));
        jobs.stop();
    }
    EXPECT_NE(log.text().find("info tavrin.jobs: calendar background sync: {'ics_file:1': -1}"),
              std::string::npos)
        << log.text();
    const std::vector<JobRun> runs = last_job_runs(store);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].name, "calendar sync");
    EXPECT_EQ(runs[0].period, 3600s);
    EXPECT_EQ(runs[0].last_error, "could not synchronise Gone (ics_file) (the log says why)");
    EXPECT_EQ(runs[0].last_success_at, "");
}

}  // namespace
}  // namespace tavrin
