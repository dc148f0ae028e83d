// The tasks table and the reminder logs read and written directly.
#include <gtest/gtest.h>

#include <chrono>

#include "db/store_fixture.hpp"
#include "services/task_table.hpp"

namespace tavrin {
namespace {

using testing::StoreTest;
using namespace std::chrono;

// The key is the kind, the id and the third number together. Marking the same key twice must
// neither fail nor add a row, so each log ends with a count of 1 after two marks.
TEST_F(StoreTest, ReminderLogsFireOnce) {
    using Kind = ReminderKind;
    EXPECT_FALSE(reminder_already_fired(*store, Kind::event, 1, 15));
    mark_reminder_fired(*store, Kind::event, 1, 15);
    mark_reminder_fired(*store, Kind::event, 1, 15);
    EXPECT_TRUE(reminder_already_fired(*store, Kind::event, 1, 15));
    EXPECT_FALSE(reminder_already_fired(*store, Kind::event, 1, 5));
    EXPECT_FALSE(reminder_already_fired(*store, Kind::task, 1, 15));  // the logs are apart
    EXPECT_EQ(scalar("SELECT count(*) FROM reminder_log"), "1");
    mark_reminder_fired(*store, Kind::task, 7, 0);
    mark_reminder_fired(*store, Kind::task, 7, 0);
    EXPECT_TRUE(reminder_already_fired(*store, Kind::task, 7, 0));
    EXPECT_FALSE(reminder_already_fired(*store, Kind::task, 8, 0));
    EXPECT_FALSE(reminder_already_fired(*store, Kind::event, 7, 0));
    EXPECT_EQ(scalar("SELECT count(*) FROM task_reminder_log"), "1");
}

// The tasks are added in exactly the reverse of the expected order, so neither insertion order nor
// rising ids can pass for sorting by due time with undated tasks last.
TEST_F(StoreTest, OpenTasksOrderAndCompletion) {
    auto undated = add_task(*store, "undated, created first");
    auto next_week = add_task(*store, "next week", "2026-03-21T09:00:00");
    auto tomorrow = add_task(*store, "tomorrow", "2026-03-15T09:00:00");
    auto tasks = open_tasks(*store);
    ASSERT_EQ(tasks.size(), 3u);
    EXPECT_EQ(tasks[0].id, tomorrow);
    EXPECT_EQ(tasks[1].id, next_week);
    EXPECT_EQ(tasks[2].id, undated);
    EXPECT_EQ(open_tasks(*store, 1).size(), 1u);

    // True means this call closed an open task. A repeat and an unknown id both give false,
    // without an exception.
    EXPECT_TRUE(complete_task(*store, tomorrow));
    EXPECT_FALSE(complete_task(*store, tomorrow));
    EXPECT_FALSE(complete_task(*store, 12345));
    EXPECT_TRUE(get_task(*store, tomorrow)->done);

    // The limit is inclusive: a task due at 09:00:00 is returned at that second but not at
    // 08:59:59. The task of 15 March is also past due here, but it is left out because it is done.
    auto due = tasks_to_remind(*store, "2026-03-21T09:00:00");
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].task.id, next_week);
    EXPECT_EQ(due[0].remind_at, "2026-03-21T09:00:00");
    EXPECT_TRUE(tasks_to_remind(*store, "2026-03-21T08:59:59").empty());
}

// The reminder queue follows every write to a task, whoever makes it, and the tick's settling
// never undoes a change made after it read the queue.
TEST_F(StoreTest, ReminderQueueFollowsTheTasks) {
    auto queued = [&](std::int64_t id) -> std::optional<std::string> {
        // As text, "9999" sorts after each due time used here, so the limit holds back no queued
        // task.
        for (const QueuedTask& q : tasks_to_remind(*store, "9999"))
            if (q.task.id == id) return q.remind_at;
        return std::nullopt;
    };
    const auto task = add_task(*store, "send the proposal", "2026-03-15T15:00:00");
    EXPECT_EQ(queued(task), "2026-03-15T15:00:00");
    EXPECT_EQ(queued(add_task(*store, "someday")), std::nullopt);

    // The third argument is the queued time the caller last saw, and the fourth replaces it only
    // while the queue still holds that time.
    requeue_task_reminder(*store, task, "2026-03-15T15:00:00", "2026-03-16T15:00:00");  // moved on
    EXPECT_EQ(queued(task), "2026-03-16T15:00:00");
    requeue_task_reminder(*store, task, "2026-03-15T15:00:00", std::nullopt);  // seen an old time: kept
    EXPECT_EQ(queued(task), "2026-03-16T15:00:00");
    // The seen time now matches, so nullopt takes the task off the queue.
    requeue_task_reminder(*store, task, "2026-03-16T15:00:00", std::nullopt);
    EXPECT_EQ(queued(task), std::nullopt);

    set_task_due(*store, task, "2026-03-18T10:00:00");  // a new due time queues it again
    EXPECT_EQ(queued(task), "2026-03-18T10:00:00");
    complete_task(*store, task);
    EXPECT_EQ(queued(task), std::nullopt);
    // This write bypasses the service functions. The entry must still come back, with the due time
    // that completion left on the task.
    store->connection().exec("UPDATE tasks SET done = 0 WHERE id = " + std::to_string(task));  // reopened
    EXPECT_EQ(queued(task), "2026-03-18T10:00:00");
    delete_task(*store, task);
    EXPECT_EQ(queued(task), std::nullopt);
    // Counting the table's rows would also reveal one left behind by the deleted task. The undated
    // task still exists but has no row.
    EXPECT_EQ(scalar("SELECT count(*) FROM task_reminder_queue"), "0");
}

TEST_F(StoreTest, CompleteTaskMatching) {
    auto jordan = add_task(*store, "call Jordan");
    auto mom = add_task(*store, "Call mom", "2026-03-15T09:00:00");
    auto empty = add_task(*store, "");

    // Here the query contains the title; with "call" below, the title contains the query. Either
    // direction matches, ignoring case and outer spaces.
    auto done = complete_task_matching(*store, "  Call Jordan about the proposal ");
    ASSERT_TRUE(done);
    EXPECT_EQ(done->id, jordan);
    EXPECT_FALSE(done->done);  // as read before completion
    EXPECT_TRUE(get_task(*store, jordan)->done);

    EXPECT_EQ(complete_task_matching(*store, "call")->id, mom);  // open_tasks order: dated first
    // A blank query completes nothing, even though the task with the empty title is still open.
    EXPECT_FALSE(complete_task_matching(*store, "   "));
    EXPECT_EQ(complete_task_matching(*store, "anything")->id, empty);  // empty title matches any query
    // All three tasks are done by now, and done tasks are not matched again.
    EXPECT_FALSE(complete_task_matching(*store, "anything"));
}

TEST_F(StoreTest, CompleteTaskMatchingIgnoresCaseBeyondAscii) {
    auto id = add_task(*store, "Ärzte anrufen");
    EXPECT_EQ(complete_task_matching(*store, "ÄRZTE")->id, id);
}

}  // namespace
}  // namespace tavrin
