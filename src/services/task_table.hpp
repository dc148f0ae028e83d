// Tasks (follow-ups and to-dos), the reminder logs that keep each reminder to one firing, and
// snoozed reminders. Every operation runs as one store operation (db/store.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/change_journal.hpp"
#include "db/store.hpp"

namespace tavrin {

struct Task {
    std::int64_t id = 0;
    std::string title;
    std::optional<std::string> due_at;
    bool done = false;
    std::string notes;
    std::string created_at;
    std::string updated_at;
    std::string sync_id;
    // An RRULE ("FREQ=WEEKLY;BYDAY=TH") when the task repeats; due_at is then the occurrence
    // reminded of last or next.
    std::string repeat_rule;
};

std::int64_t add_task(Store& store, std::string_view title,
                      std::optional<std::string> due_at = std::nullopt, std::string_view notes = {},
                      std::string_view repeat_rule = {});
std::optional<Task> get_task(Store& store, std::int64_t id);
// Open tasks: those with a due time first, by due time, then the others; at most `limit`.
std::vector<Task> open_tasks(Store& store, int limit = 50);
// Open tasks due in [from, until) (stored local times, or dates for whole days), by due time.
std::vector<Task> open_tasks_due_between(Store& store, std::string_view from, std::string_view until, int limit);
// False when no open task has the id.
bool complete_task(Store& store, std::int64_t id);
// Completes the first open task whose title contains the words or is contained in them,
// ignoring case; the task as it was read.
std::optional<Task> complete_task_matching(Store& store, std::string_view query);
// The reminder queue: the open tasks with a due time whose reminder the tick has yet to settle,
// each with the time to look at it next (its due time, or a repeating task's next occurrence).
struct QueuedTask {
    Task task;
    std::string remind_at;
};
// The queued tasks whose time is at or before `until_local`, by that time (then id), at most
// `limit` of them, starting after `after` (for the next page).
std::vector<QueuedTask> tasks_to_remind(Store& store, std::string_view until_local, int limit = 1000,
                                        const std::optional<QueuedTask>& after = std::nullopt);
// Takes a task off the queue, or moves it on to `next`, when its row still holds `seen`: a task
// whose due time changed meanwhile was queued again for its new time and stays so.
void requeue_task_reminder(Store& store, std::int64_t id, std::string_view seen,
                           const std::optional<std::string>& next);
// Gives an open task a new due time (a repeating task's next occurrence, a moved reminder);
// false when no open task has the id.
bool set_task_due(Store& store, std::int64_t id, std::optional<std::string> due_at);
// Deletes one task; false when no such task.
bool delete_task(Store& store, std::int64_t id);
// The open tasks (as listed) that answer the words best, letter case aside: those titled
// exactly so, else those holding them as whole words, else holding them at all, else those
// whose title the words hold.
std::vector<Task> open_tasks_matching(Store& store, std::string_view query);
// The first of open_tasks_matching.
std::optional<Task> open_task_matching(Store& store, std::string_view query);

// The reminder logs: each (event, task, bill or medication, lead) fires once. A bill's lead is
// whole days before its due day in minutes; a medication's is its dose's minute.
enum class ReminderKind { event, task, bill, medication };
bool reminder_already_fired(Store& store, ReminderKind kind, std::int64_t id, int lead_minutes);
// True when this call recorded it; false when it was recorded already (by another process).
bool mark_reminder_fired(Store& store, ReminderKind kind, std::int64_t id, int lead_minutes);

// Snoozed reminders: each fires once at its time.
struct Snooze {
    std::int64_t id = 0;
    std::string kind;  // "event", "task", "bill" or "medication"
    std::int64_t target_id = 0;
    std::string title;
    std::string due_at;
};
std::int64_t add_snooze(Store& store, std::string_view kind, std::int64_t target_id,
                        std::string_view title, std::string_view due_at);
// The snoozes not yet fired whose time is at or before `until_local`, by time.
std::vector<Snooze> due_snoozes(Store& store, std::string_view until_local);
// Marks a snooze fired; false when it already was (another process took it).
bool mark_snooze_fired(Store& store, std::int64_t id);

// The to-dos and reminders as undo describes their changes: "added “send the proposal”",
// "marked “Call mom” done".
RecordTable tasks_record_table();

}  // namespace tavrin
