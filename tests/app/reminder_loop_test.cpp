#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "app/reminder_loop.hpp"
#include "db/store.hpp"
#include "services/reminders.hpp"
#include "services/task_table.hpp"
#include "support/temp_dir.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace {

using namespace std::chrono_literals;

// The loop ticks the real reminder service on its own thread and stops when asked.
TEST(ReminderLoop, TicksUntilStopped) {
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
        ReminderLoop loop(reminders, 10ms);
        std::unique_lock lock(mutex);
        ASSERT_TRUE(fired_cv.wait_for(lock, 30s, [&] { return !fired.empty(); }));
        lock.unlock();
        loop.stop();
        loop.stop();  // a second stop is harmless
    }
    EXPECT_EQ(fired, std::vector<std::string>{"Due a minute ago"});  // once, however many ticks ran
}

}  // namespace
}  // namespace tavrin
