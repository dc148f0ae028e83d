/*
 * Drives a real Scheduler with real threads and checks when jobs run, how extra requests combine,
 * how failures are recorded and how stopping works. Jobs report through a Counter, and a Gate can
 * hold one in mid-run, so the tests wait for events instead of sleeping for guessed times. Both
 * are declared before the scheduler whose jobs refer to them: locals are destroyed in reverse
 * order, so they outlive the jobs. Run counts and flags come from status, which is polled where it
 * may lag behind the job's own signal.
 */
#include "util/scheduler.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>

#include "support/temp_dir.hpp"
#include "util/log.hpp"

namespace tavrin {
namespace {

using namespace std::chrono_literals;

// Only a guard against a hang: every wait below ends as soon as its condition holds.
constexpr auto kHangGuard = 10s;
// A day is far beyond the 10 s hang guard, so a job with this delay or period does not come due by
// itself during a test.
constexpr auto kNever = std::chrono::duration_cast<std::chrono::milliseconds>(24h);

// Counts calls and lets the test wait for a count.
class Counter {
  public:
    void hit() {
        {
            std::lock_guard lock(mutex_);
            ++count_;
        }
        changed_.notify_all();
    }
    bool wait_for(int n) {
        std::unique_lock lock(mutex_);
        // Asks for at least n, because a job with a short period may have run again before the
        // waiter wakes. The result is false if the guard runs out first.
        return changed_.wait_for(lock, kHangGuard, [&] { return count_ >= n; });
    }
    int count() const {
        std::lock_guard lock(mutex_);
        return count_;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

// A gate a job waits at until the test opens it.
class Gate {
  public:
    void open() {
        {
            std::lock_guard lock(mutex_);
            // The gate stays open from here on, so a job that arrives later passes straight
            // through.
            open_ = true;
        }
        changed_.notify_all();
    }
    bool wait() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kHangGuard, [&] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// Polls a job's status until `pred` holds (true) or the hang guard passes (false).
template <class Pred>
bool wait_for_status(const Scheduler& scheduler, const std::string& name, Pred pred) {
    auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (std::chrono::steady_clock::now() < deadline) {
        // The status is dereferenced unchecked, so the name must belong to a job that has been
        // added.
        if (pred(*scheduler.status(name))) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// Keeps only a reference, so the counter must outlive every run of the job.
Scheduler::Job counting(Counter& counter) {
    return [&counter](std::stop_token) { counter.hit(); };
}

TEST(Scheduler, FirstDelayHoldsALaterJobBack) {
    Counter fast, slow;
    Scheduler scheduler;
    // The period is only 1 ms, so zero runs after five of the fast job show that the first delay
    // alone holds this one back.
    scheduler.add("slow", kNever, 1ms, counting(slow));
    scheduler.add("fast", 0ms, 1ms, counting(fast));
    scheduler.start();
    ASSERT_TRUE(fast.wait_for(5));
    EXPECT_EQ(slow.count(), 0);
    EXPECT_EQ(scheduler.status("slow")->runs, 0u);
}

TEST(Scheduler, RunNowWakesAWaitingJob) {
    Counter counter;
    Scheduler scheduler;
    scheduler.add("sync", kNever, kNever, counting(counter));
    EXPECT_TRUE(scheduler.run_now("sync"));  // before start: runs once started
    EXPECT_FALSE(scheduler.run_now("no such job"));
    scheduler.start();
    ASSERT_TRUE(counter.wait_for(1));
    EXPECT_TRUE(scheduler.run_now("sync"));
    ASSERT_TRUE(counter.wait_for(2));
}

TEST(Scheduler, RunNowDuringARunFoldsIntoOneMoreRun) {
    Counter entered;
    Gate gate;
    Scheduler scheduler;
    scheduler.add("mail", kNever, kNever, [&](std::stop_token) {
        entered.hit();
        // Only the first run stops at the gate. By the second the count is 2, so it goes straight
        // through.
        if (entered.count() == 1) gate.wait();
    });
    scheduler.start();
    scheduler.run_now("mail");
    // The job must be inside its first run before the requests below are made; earlier ones would
    // merge into that first run instead.
    ASSERT_TRUE(entered.wait_for(1));
    for (int i = 0; i < 3; ++i)
        scheduler.run_now("mail");
    EXPECT_TRUE(scheduler.status("mail")->running);
    // Three requests leave a single pending mark, not a queue of three.
    EXPECT_TRUE(scheduler.status("mail")->pending);
    gate.open();
    // Waits until the job is idle with nothing pending, so that a wrong third run would not be
    // overlooked: the total must be 1 + 1 = 2.
    ASSERT_TRUE(wait_for_status(scheduler, "mail", [](const Scheduler::JobStatus& s) {
        return s.runs >= 2 && !s.running && !s.pending;
    }));
    EXPECT_EQ(scheduler.status("mail")->runs, 2u);
    EXPECT_EQ(entered.count(), 2);
}

TEST(Scheduler, NeverRunsOneJobTwiceAtOnce) {
    Counter runs;
    std::atomic<int> inside{0}, most{0};
    Scheduler scheduler;
    scheduler.add("calendar", 0ms, 1ms, [&](std::stop_token) {
        int now = ++inside;
        int seen = most.load();
        // Raises most to the highest number of runs seen inside at once. If another thread changes
        // it first, the failed exchange reloads seen and the comparison is made again.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // Offers the processor to other threads while this run is still counted as inside, which
        // makes an overlap more likely to show.
        std::this_thread::yield();
        --inside;
        runs.hit();
    });
    scheduler.start();
    // Requests pile on top of the 1 ms period to provoke overlapping runs. The loop ends early
    // once 50 runs are done; otherwise the wait below covers the rest.
    for (int i = 0; i < 200 && runs.count() < 50; ++i)
        scheduler.run_now("calendar");
    ASSERT_TRUE(runs.wait_for(50));
    scheduler.stop();
    EXPECT_EQ(most.load(), 1);
}

struct FailureCase {
    const char* name;
    std::function<void()> fail;
    const char* logged;
};

TEST(Scheduler, FailingJobIsLoggedAndKeptOnItsPeriod) {
    const FailureCase cases[] = {
        {"calendar", [] { throw std::runtime_error("The calendar server did not answer."); },
         "ERROR tavrin.scheduler: Background job calendar failed: The calendar server did not "
         "answer."},
        {"odd", [] { throw 42; },
         "ERROR tavrin.scheduler: Background job odd failed with an unknown error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        LogOptions options;
        options.stderr_level = spdlog::level::off;
        options.file = dir / "tavrin.log";
        configure_logging(options);
        Counter attempts;
        {
            Scheduler scheduler;
            scheduler.add(c.name, 0ms, 1ms, [&](std::stop_token) {
                // Counted before the throw, so three attempts do not yet mean three recorded
                // failures. That is why the status is polled as well.
                attempts.hit();
                c.fail();
            });
            scheduler.start();
            // Reaching a third attempt shows that a failure does not take the job off its
            // schedule.
            ASSERT_TRUE(attempts.wait_for(3));
            ASSERT_TRUE(wait_for_status(
                scheduler, c.name, [](const Scheduler::JobStatus& s) { return s.failures >= 3; }));
        }
        // The block above has ended, so the scheduler is destroyed and can add no more lines
        // before the log is flushed and read.
        get_logger("tavrin.scheduler")->flush();
        configure_logging(LogOptions{});
        std::ifstream in(*options.file);
        std::stringstream content;
        content << in.rdbuf();
        EXPECT_NE(content.str().find(c.logged), std::string::npos) << content.str();
    }
}

TEST(Scheduler, StopWakesJobsFromLongWaitsPromptly) {
    Counter ran;
    Scheduler scheduler;
    scheduler.add("sync", 0ms, kNever, counting(ran));
    // The longest waits there are, held at the clock's end rather than overflowing.
    scheduler.add("later", std::chrono::milliseconds::max(), std::chrono::milliseconds::max(),
                  [](std::stop_token) {});
    scheduler.start();
    ASSERT_TRUE(ran.wait_for(1));
    // Stopping on another thread lets the test put a bound on it: it must finish within 10 s
    // although the next sync run is a day away.
    auto stopped = std::async(std::launch::async, [&] { scheduler.stop(); });
    ASSERT_EQ(stopped.wait_for(kHangGuard), std::future_status::ready);
    EXPECT_EQ(scheduler.status("sync")->runs, 1u);
    EXPECT_EQ(scheduler.status("later")->runs, 0u);
}

TEST(Scheduler, RunningJobFinishesAndSeesTheStopRequest) {
    Counter entered;
    std::atomic<bool> saw_stop{false};
    Scheduler scheduler;
    scheduler.add("download", 0ms, kNever, [&](std::stop_token stop) {
        entered.hit();
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock lock(m);
        // The predicate is false throughout, so only a stop request or the 10 s guard ends this
        // wait. The local mutex protects nothing and is there because the wait needs a lock.
        cv.wait_for(lock, stop, kHangGuard, [] { return false; });
        saw_stop = stop.stop_requested();
    });
    scheduler.start();
    ASSERT_TRUE(entered.wait_for(1));
    auto stopped = std::async(std::launch::async, [&] { scheduler.stop(); });
    ASSERT_EQ(stopped.wait_for(kHangGuard), std::future_status::ready);
    EXPECT_TRUE(saw_stop);
    EXPECT_EQ(scheduler.status("download")->runs, 1u);  // the run was finished, not cut off
}

TEST(Scheduler, JobAddedAfterStartRuns) {
    Counter ran;
    Scheduler scheduler;
    scheduler.start();
    // A job may join a scheduler that is already running and needs no second start.
    scheduler.add("late", 0ms, 1ms, counting(ran));
    EXPECT_TRUE(ran.wait_for(2));
}

TEST(Scheduler, StopIsIdempotentFinalAndDoneByTheDestructor) {
    Counter ran;
    auto destroyed = std::async(std::launch::async, [&] {
        Scheduler scheduler;
        scheduler.add("sync", 0ms, kNever, counting(ran));
        scheduler.start();
        // Lets the job run once, so that the destructor meets it in its day-long wait and has to
        // wake it.
        ran.wait_for(1);
    });
    ASSERT_EQ(destroyed.wait_for(kHangGuard), std::future_status::ready);
    EXPECT_EQ(ran.count(), 1);

    Scheduler scheduler;
    scheduler.add("sync", 0ms, kNever, [](std::stop_token) {});
    // Stopping before any start is allowed, and so is stopping twice.
    scheduler.stop();
    scheduler.stop();
    scheduler.start();  // a stopped scheduler stays stopped
    EXPECT_FALSE(scheduler.status("sync")->running);
    // The name is unused and the times are valid, so the refusal is due to the stopped state
    // alone.
    EXPECT_THROW(scheduler.add("late", 0ms, 1ms, [](std::stop_token) {}), std::logic_error);
}

TEST(Scheduler, RejectsJobsItCannotRun) {
    struct Case {
        const char* what;
        std::string name;
        std::chrono::milliseconds first_delay;
        std::chrono::milliseconds period;
        Scheduler::Job job;
    };
    Scheduler::Job nothing = [](std::stop_token) {};
    // Each row breaks one rule and is valid otherwise. The name "a" can be reused because none of
    // these calls may succeed in adding it.
    const Case cases[] = {
        {"empty name", "", 0ms, 1ms, nothing},
        {"negative first delay", "a", -1ms, 1ms, nothing},
        {"zero period", "a", 0ms, 0ms, nothing},
        {"negative period", "a", 0ms, -5ms, nothing},
        {"no function", "a", 0ms, 1ms, Scheduler::Job{}},
        {"name in use", "taken", 0ms, 1ms, nothing},
    };
    Scheduler scheduler;
    // Occupies the name that the last row tries to use again. The scheduler is not started, so the
    // checks must happen in add itself.
    scheduler.add("taken", kNever, kNever, nothing);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(scheduler.add(c.name, c.first_delay, c.period, c.job), std::invalid_argument);
    }
}

}  // namespace
}  // namespace tavrin
