/*
 * Runs background jobs through Workers and checks where their results land and what closing does
 * to jobs still in progress. A job gets a WorkerLink and hands results back through it, and the
 * tests spin the Qt event loop with qWaitFor so that those results can be delivered. Where timing
 * matters, a shared Gate holds the job at a known point: the test waits until the job has entered,
 * changes something, then lets it go.
 */
#include "ui/workers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <QApplication>
#include <QObject>
#include <QPointer>
#include <QTest>
#include <QThread>

#include "qt_app.hpp"

namespace tavrin {
namespace {

using std::chrono::milliseconds;

// Holds a worker until the test lets it go.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    // Nothing sets this back to false, so a wait that starts after let_go returns at once.
    bool open = false;
    bool entered = false;

    void wait() {
        std::unique_lock lock(mutex);
        // Set under the lock and before blocking, so a true has_entered means the job is already
        // inside wait. The wait below gives the mutex up while it sleeps, which lets has_entered
        // and let_go take it.
        entered = true;
        cv.notify_all();
        // A hang guard only: every test opens the gate itself.
        cv.wait_for(lock, std::chrono::seconds(60), [&] { return open; });
    }
    void let_go() {
        {
            // Changing the flag under the mutex keeps the waiter from missing the notification
            // between testing open and falling asleep.
            std::lock_guard lock(mutex);
            open = true;
        }
        cv.notify_all();
    }
    bool has_entered() {
        std::lock_guard lock(mutex);
        return entered;
    }
};

class WorkersTest : public ::testing::Test {
  protected:
    void SetUp() override { testing::qt_app(); }
};

TEST_F(WorkersTest, ResultsRunOnTheGuiThread) {
    Workers workers;
    QObject target;
    int value = 0;
    QThread* ran_on = nullptr;
    ASSERT_TRUE(workers.start(
        [guard = QPointer<QObject>(&target), &value, &ran_on](const WorkerLink& link) {
            const int computed = 6 * 7;
            // The result is captured by value because this function runs later, when the job's own
            // locals may be gone.
            link.post_to(guard, [&value, &ran_on, computed](QObject&) {
                value = computed;
                ran_on = QThread::currentThread();
            });
        }));
    // qWaitFor processes events while it polls, which is what gives the posted function its chance
    // to run and set value to 6 * 7 = 42.
    ASSERT_TRUE(QTest::qWaitFor([&] { return value == 42; }));
    EXPECT_EQ(ran_on, QApplication::instance()->thread());
    EXPECT_TRUE(QTest::qWaitFor([&] { return workers.running() == 0; }));
    // close returns how many workers it left running, so 0 means that all had ended.
    EXPECT_EQ(workers.close(milliseconds(10'000)), 0u);
}

TEST_F(WorkersTest, AResultForADestroyedTargetIsDropped) {
    Workers workers;
    auto target = std::make_unique<QObject>();
    // Shared ownership keeps the gate alive for whichever of test and job finishes last.
    auto gate = std::make_shared<Gate>();
    bool ran = false;
    workers.start([guard = QPointer<QObject>(target.get()), gate, &ran](const WorkerLink& link) {
        gate->wait();
        link.post_to(guard, [&ran](QObject&) { ran = true; });
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->has_entered(); }));
    // The order matters: the job is known to be held, the target dies, and then the gate opens, so
    // post_to surely meets a QPointer that has become null.
    target.reset();
    gate->let_go();
    ASSERT_TRUE(QTest::qWaitFor([&] { return workers.running() == 0; }));
    // One more round of events gives a wrongly queued result the chance to run before ran is
    // checked.
    QApplication::processEvents();
    EXPECT_FALSE(ran);
}

TEST_F(WorkersTest, CloseLeavesAHeldWorkerAndDropsItsResult) {
    Workers workers;
    QObject target;
    auto gate = std::make_shared<Gate>();
    bool ran = false;
    // Starts as true so that the false expected at the end can only come from post_to refusing the
    // result.
    bool posted = true;
    workers.start(
        [guard = QPointer<QObject>(&target), gate, &ran, &posted](const WorkerLink& link) {
            gate->wait();
            posted = link.post_to(guard, [&ran](QObject&) { ran = true; });
        });
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->has_entered(); }));

    // With no time allowed, close gives up on the held worker and counts it: 1 left. That worker
    // goes on, so running() is still 1 afterwards.
    EXPECT_EQ(workers.close(milliseconds(0)), 1u);
    EXPECT_TRUE(workers.is_closed());
    EXPECT_EQ(workers.running(), 1u);
    EXPECT_FALSE(workers.start([](const WorkerLink&) { FAIL() << "started after close"; }));
    EXPECT_EQ(workers.close(milliseconds(0)), 0u) << "a second close has nothing left to leave";

    gate->let_go();
    ASSERT_TRUE(QTest::qWaitFor([&] { return workers.running() == 0; }));
    QApplication::processEvents();
    EXPECT_FALSE(posted);
    EXPECT_FALSE(ran);
}

TEST_F(WorkersTest, CloseWaitsForWorkersThatEndInTime) {
    Workers workers;
    std::atomic<int> done{0};
    for (int i = 0; i < 3; ++i)
        workers.start([&done](const WorkerLink&) { ++done; });
    // A generous bound: these workers end at once.
    EXPECT_EQ(workers.close(milliseconds(30'000)), 0u);
    EXPECT_EQ(done.load(), 3);
    EXPECT_EQ(workers.running(), 0u);
}

// The owner itself goes while a worker is held: the worker keeps what it holds and lets go of
// it when it ends.
TEST_F(WorkersTest, AWorkerOutlivesItsOwnerSafely) {
    auto workers = std::make_unique<Workers>();
    auto gate = std::make_shared<Gate>();
    // The pointer is moved into the job, making the job's closure its sole owner. The weak pointer
    // then expires when that closure is destroyed.
    auto held = std::make_shared<int>(7);
    std::weak_ptr<int> watch = held;
    workers->start([gate, held = std::move(held)](const WorkerLink& link) {
        gate->wait();
        EXPECT_EQ(*held, 7);
        EXPECT_TRUE(link.closed());
        EXPECT_FALSE(link.post([] { FAIL() << "posted after its owner closed"; }));
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->has_entered(); }));
    EXPECT_EQ(workers->close(milliseconds(0)), 1u);
    workers.reset();
    gate->let_go();
    // There is no Workers object left to ask for running(), so the expired pointer is the sign
    // that the job has ended and released what it held.
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.expired(); }));
    QApplication::processEvents();
}

TEST_F(WorkersTest, AFailingJobCountsAsFinished) {
    Workers workers;
    // An exception that leaves a thread's function ends the process, so reaching running() == 0
    // also shows that the throw was caught.
    workers.start([](const WorkerLink&) { throw std::runtime_error("boom"); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return workers.running() == 0; }));
    EXPECT_EQ(workers.close(milliseconds(0)), 0u);
}

TEST_F(WorkersTest, TheDestructorJoinsRunningWorkers) {
    auto gate = std::make_shared<Gate>();
    std::atomic<bool> finished{false};
    {
        Workers workers;
        workers.start([gate, &finished](const WorkerLink&) {
            gate->wait();
            finished = true;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate->has_entered(); }));
        // The worker may still be short of setting finished when the block ends. The destructor
        // has to wait for it, or the check below could read false.
        gate->let_go();
    }
    EXPECT_TRUE(finished.load());
}

}  // namespace
}  // namespace tavrin
