/*
 * Keeps to-dos, their reminder queue, the logs of fired reminders and snoozes in SQL tables
 * reached through the caller's Store, with no state of its own. Task rows come back through one
 * positional reader, so the queries that feed it must select the same columns in the same order.
 * Lookup by words is built on the open-task list, and completing by words runs that lookup and the
 * update inside one write. Updates carry their condition in the WHERE clause and report whether a
 * row changed, so a repeated or late call finds nothing to do. For reminders, tasks_to_remind
 * hands out queue rows, and the time read there is what requeue_task_reminder needs to settle
 * them.
 */
#include "services/task_table.hpp"

#include <fmt/format.h>

#include "db/queries.hpp"
#include "util/text.hpp"

namespace tavrin {
namespace {

// The order is a contract with read_task, which reads by position. tasks_to_remind spells the same
// list out again, so a new column has to go into all three places.
constexpr std::string_view kTaskColumns =
    "id, title, due_at, done, notes, created_at, updated_at, sync_id, repeat_rule";

// Expects columns 0 to 8 in the order of kTaskColumns; further columns may follow, as remind_at
// does at 9 in tasks_to_remind. Only due_at is read as optional, which keeps a task without a due
// time apart from one with an empty text.
Task read_task(const Statement& s) {
    Task t;
    t.id = s.int64(0);
    t.title = s.text(1);
    t.due_at = s.opt_text(2);
    t.done = s.int64(3) != 0;
    t.notes = s.text(4);
    t.created_at = s.text(5);
    t.updated_at = s.text(6);
    t.sync_id = s.text(7);
    t.repeat_rule = s.text(8);
    return t;
}

// The log table of a kind of reminder and its column for the reminded record.
struct ReminderLog {
    std::string_view table;
    std::string_view key;
};

// These names are formatted straight into SQL, since a table or column name cannot be a bound
// parameter; they must stay fixed literals and never come from input.
ReminderLog reminder_log(ReminderKind kind) {
    switch (kind) {
        case ReminderKind::task:
            return {"task_reminder_log", "task_id"};
        case ReminderKind::bill:
            return {"bill_reminder_log", "bill_id"};
        case ReminderKind::medication:
            return {"medication_reminder_log", "medication_id"};
        case ReminderKind::event:
            break;
    }
    // Events leave the switch by break and land here, so the function returns a value on every
    // path.
    return {"reminder_log", "event_id"};
}

}  // namespace

std::int64_t add_task(Store& store, std::string_view title, std::optional<std::string> due_at,
                      std::string_view notes, std::string_view repeat_rule) {
    return store.write([&]() -> std::int64_t {
        // One stamp serves both columns, so a new task has equal created_at and updated_at.
        std::string now = store.stamp();
        store.connection()
            .prepare(
                "INSERT INTO tasks (title, due_at, done, notes, created_at, updated_at, "
                "repeat_rule) VALUES (?, "
                "?, 0, ?, ?, ?, ?)")
            .bind_all(title, due_at, notes, now, now, repeat_rule)
            .run();
        return store.connection().last_insert_id();
    });
}

std::optional<Task> get_task(Store& store, std::int64_t id) {
    return store.read([&]() -> std::optional<Task> {
        auto s = store.connection().prepare("SELECT " + std::string(kTaskColumns) +
                                            " FROM tasks WHERE id = ?");
        s.bind(1, id);
        if (!s.step()) return std::nullopt;
        return read_task(s);
    });
}

std::vector<Task> open_tasks(Store& store, int limit) {
    // Two reads in the order of the (done, due_at) index, each stopping at the limit: one sort
    // key over both ("due_at IS NULL, due_at") would sort every open task to return a few.
    return store.read([&]() -> std::vector<Task> {
        auto dated = store.connection().prepare(
            "SELECT " + std::string(kTaskColumns) +
            " FROM tasks WHERE done = 0 AND due_at IS NOT NULL ORDER BY due_at, id LIMIT ?");
        dated.bind(1, limit);
        std::vector<Task> tasks = collect<Task>(std::move(dated), read_task);
        // Dated tasks alone may fill the list. Otherwise the second read gets only the room left:
        // with limit 50 and 48 dated tasks, at most 2 undated ones follow.
        if (static_cast<int>(tasks.size()) >= limit) return tasks;
        auto undated = store.connection().prepare(
            "SELECT " + std::string(kTaskColumns) + " FROM tasks WHERE done = 0 AND due_at IS NULL ORDER BY id LIMIT ?");
        undated.bind(1, limit - static_cast<int>(tasks.size()));
        for (Task& task : collect<Task>(std::move(undated), read_task)) tasks.push_back(std::move(task));
        return tasks;
    });
}

// The bounds are compared with due_at as stored, so they must be in the same format. From
// "2024-05-01" until "2024-05-02" takes a task due on the whole of 1 May and one with a time that
// day, as the longer text sorts after the bare date, but not one due "2024-05-02". Tasks without a
// due time drop out because a comparison with NULL is never true.
std::vector<Task> open_tasks_due_between(Store& store, std::string_view from, std::string_view until, int limit) {
    return store.read([&]() -> std::vector<Task> {
        auto s = store.connection().prepare(
            "SELECT " + std::string(kTaskColumns) +
            " FROM tasks WHERE done = 0 AND due_at >= ? AND due_at < ? ORDER BY due_at, id LIMIT ?");
        s.bind_all(from, until, limit);
        return collect<Task>(std::move(s), read_task);
    });
}

// The done = 0 condition makes a second call match no row: it returns false and leaves updated_at
// at the time of the first completion.
bool complete_task(Store& store, std::int64_t id) {
    return store.write([&]() -> bool {
        store.connection()
            .prepare("UPDATE tasks SET done = 1, updated_at = ? WHERE id = ? AND done = 0")
            .bind_all(store.stamp(), id)
            .run();
        return store.connection().changes() > 0;
    });
}

bool set_task_due(Store& store, std::int64_t id, std::optional<std::string> due_at) {
    return store.write([&]() -> bool {
        store.connection()
            .prepare("UPDATE tasks SET due_at = ?, updated_at = ? WHERE id = ? AND done = 0")
            .bind_all(due_at, store.stamp(), id)
            .run();
        // Counts matched rows, so setting the due time a task already has still returns true.
        return store.connection().changes() > 0;
    });
}

std::vector<Task> open_tasks_matching(Store& store, std::string_view query) {
    return store.read([&]() -> std::vector<Task> {
        const std::string q = to_lower(trim(query));
        // Without this, blank input would count as held by every title, since an empty string is
        // found in any text.
        if (q.empty()) return {};
        // Exactly the title, else the title holding the words, else holding them at all; else
        // the titles the words hold ("done with the report for Ana" names "report").
        const std::vector<Task> open = open_tasks(store, 100);
        // Only the first 100 open tasks are candidates, dated ones first, so a long list can leave
        // later undated tasks out of reach.
        std::vector<Task> best = best_matches(open, q, [](const Task& task) { return task.title; });
        if (best.empty())
            for (const Task& task : open)
                if (q.find(to_lower(task.title)) != std::string::npos) best.push_back(task);
        return best;
    });
}

// When the match came from titles found inside the words, the order is that of open_tasks, so the
// soonest due wins.
std::optional<Task> open_task_matching(Store& store, std::string_view query) {
    auto best = open_tasks_matching(store, query);
    if (best.empty()) return std::nullopt;
    return best.front();
}

// The title is stored with the snooze, so due_snoozes can return it without looking up the
// target's record.
std::int64_t add_snooze(Store& store, std::string_view kind, std::int64_t target_id,
                        std::string_view title, std::string_view due_at) {
    return store.write([&]() -> std::int64_t {
        store.connection()
            .prepare(
                "INSERT INTO reminder_snoozes (kind, target_id, title, due_at, fired, created_at) "
                "VALUES (?, ?, ?, ?, 0, ?)")
            .bind_all(kind, target_id, title, due_at, store.stamp())
            .run();
        return store.connection().last_insert_id();
    });
}

// A snooze due exactly at until_local is included, and it keeps coming back on later calls until
// mark_snooze_fired sets its flag.
std::vector<Snooze> due_snoozes(Store& store, std::string_view until_local) {
    return store.read([&]() -> std::vector<Snooze> {
        auto s = store.connection().prepare(
            "SELECT id, kind, target_id, title, due_at FROM reminder_snoozes WHERE fired = 0 AND "
            "due_at <= ? "
            "ORDER BY due_at, id");
        s.bind(1, until_local);
        return collect<Snooze>(std::move(s), [](const Statement& row) {
            return Snooze{row.int64(0), row.text(1), row.int64(2), row.text(3), row.text(4)};
        });
    });
}

// Test and change are one statement, so when two callers mark the same snooze just one of them
// gets true.
bool mark_snooze_fired(Store& store, std::int64_t id) {
    return store.write([&]() -> bool {
        store.connection()
            .prepare("UPDATE reminder_snoozes SET fired = 1 WHERE id = ? AND fired = 0")
            .bind_all(id)
            .run();
        return store.connection().changes() > 0;
    });
}

// Unlike the updates, this takes completed tasks too.
bool delete_task(Store& store, std::int64_t id) {
    return store.write([&]() -> bool {
        store.connection().prepare("DELETE FROM tasks WHERE id = ?").bind(1, id).run();
        return store.connection().changes() > 0;
    });
}

std::optional<Task> complete_task_matching(Store& store, std::string_view query) {
    return store.write([&]() -> std::optional<Task> {
        auto task = open_task_matching(store, query);
        // The returned task was read before the update, so its done is still false and its
        // updated_at is the old one.
        if (task && complete_task(store, task->id)) return task;
        return std::nullopt;
    });
}

// Pages by key instead of by offset, so rows requeued or removed between pages do not shift the
// next one. After a row with time T and id 7 come ids from 8 up at T, then later times. The query
// does not test done or due_at itself; being in the queue is what counts.
std::vector<QueuedTask> tasks_to_remind(Store& store, std::string_view until_local, int limit,
                                        const std::optional<QueuedTask>& after) {
    return store.read([&]() -> std::vector<QueuedTask> {
        auto s = store.connection().prepare(
            "SELECT tasks.id, title, due_at, done, notes, created_at, updated_at, sync_id, repeat_rule, "
            "queue.remind_at FROM task_reminder_queue AS queue JOIN tasks ON tasks.id = queue.task_id "
            "WHERE queue.remind_at <= ?1 AND (queue.remind_at, queue.task_id) > (?2, ?3) "
            "ORDER BY queue.remind_at, queue.task_id LIMIT ?4");
        // With no previous page the key is an empty text and 0, which sorts before any queued
        // time, so the first page starts at the beginning.
        s.bind_all(until_local, after ? after->remind_at : std::string(), after ? after->task.id : 0, limit);
        return collect<QueuedTask>(std::move(s), [](const Statement& row) {
            return QueuedTask{read_task(row), row.text(9)};
        });
    });
}

// Pass as seen the remind_at exactly as tasks_to_remind returned it. If that was 09:00 and the row
// has since moved to 11:00, neither statement matches and 11:00 stands; the caller is not told.
void requeue_task_reminder(Store& store, std::int64_t id, std::string_view seen,
                           const std::optional<std::string>& next) {
    store.write([&] {
        if (next)
            store.connection()
                .prepare("UPDATE task_reminder_queue SET remind_at = ? WHERE task_id = ? AND remind_at = ?")
                .bind_all(*next, id, seen)
                .run();
        else
            store.connection()
                .prepare("DELETE FROM task_reminder_queue WHERE task_id = ? AND remind_at = ?")
                .bind_all(id, seen)
                .run();
    });
}

// A false answer reserves nothing, as another process may record the reminder right after; the
// result of mark_reminder_fired is what decides.
bool reminder_already_fired(Store& store, ReminderKind kind, std::int64_t id, int lead_minutes) {
    return store.read([&]() -> bool {
        auto s = store.connection().prepare(
            fmt::format("SELECT 1 FROM {} WHERE {} = ? AND lead_minutes = ?",
                        reminder_log(kind).table, reminder_log(kind).key));
        s.bind_all(id, lead_minutes);
        return s.step();
    });
}

// Relies on a unique key over record and lead in each log table: the ignored duplicate then
// changes 0 rows. For task 7, lead 15 gives true once and false afterwards, while lead 60 is a
// separate entry with its own true.
bool mark_reminder_fired(Store& store, ReminderKind kind, std::int64_t id, int lead_minutes) {
    return store.write([&]() -> bool {
        store.connection()
            .prepare(fmt::format(
                "INSERT OR IGNORE INTO {} ({}, lead_minutes, fired_at) VALUES (?, ?, ?)",
                reminder_log(kind).table, reminder_log(kind).key))
            .bind_all(id, lead_minutes, store.stamp())
            .run();
        return store.connection().changes() > 0;
    });
}

// The tests run in order and the first hit words the whole change: an edit that touches both done
// and the due time reads as marked done, and any edit that leaves done alone reads as moved.
RecordTable tasks_record_table() {
    return {"tasks", 70, 1, -1, [](const RecordChange& change, const std::string& tasks) {
                if (change.kind == RecordChange::Kind::added) return "added " + tasks;
                if (change.kind == RecordChange::Kind::deleted) return "cancelled " + tasks;
                if (change.changed("done")) return "marked " + tasks + " done";
                return "moved " + tasks;
            }};
}

}  // namespace tavrin
