-- The day's tables: tasks, the reminder logs and snoozes.
-- Part of schema.sql, which the build puts together from every library's fragment; it runs on
-- every start, so every statement must be idempotent.

CREATE TABLE IF NOT EXISTS reminder_log (
    event_id INTEGER NOT NULL,
    lead_minutes INTEGER NOT NULL,
    fired_at TEXT NOT NULL,
    UNIQUE (event_id, lead_minutes)
);

CREATE TABLE IF NOT EXISTS tasks (
    id INTEGER PRIMARY KEY,
    title TEXT NOT NULL,
    due_at TEXT,
    done INTEGER NOT NULL DEFAULT 0,
    notes TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    sync_id TEXT NOT NULL DEFAULT '',
    repeat_rule TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_tasks_done_due ON tasks (done, due_at);

-- The open tasks with a due time that the reminder tick still has to look at, each with the
-- time it should next look: the due time until the reminder has fired (or been let go), a
-- repeating task's next occurrence after that. The tick reads only the rows whose time has
-- come, so its cost follows what can fire, not the overdue tasks kept. The triggers put a task
-- back whenever its due time changes or it is opened again, whoever writes it (an undo, a
-- synchronisation); the tick removes or advances rows. A row is only a hint: the reminder logs
-- still decide whether a reminder fires.
CREATE TABLE IF NOT EXISTS task_reminder_queue (
    task_id INTEGER PRIMARY KEY,
    remind_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_task_reminder_queue_at ON task_reminder_queue (remind_at);
CREATE TRIGGER IF NOT EXISTS tasks_reminder_queue_on_insert AFTER INSERT ON tasks
WHEN new.done = 0 AND new.due_at IS NOT NULL BEGIN
    INSERT OR REPLACE INTO task_reminder_queue (task_id, remind_at) VALUES (new.id, new.due_at);
END;
CREATE TRIGGER IF NOT EXISTS tasks_reminder_queue_on_update AFTER UPDATE OF due_at, done ON tasks
WHEN new.due_at IS NOT old.due_at OR new.done IS NOT old.done BEGIN
    DELETE FROM task_reminder_queue WHERE task_id = old.id;
    INSERT INTO task_reminder_queue (task_id, remind_at)
        SELECT new.id, new.due_at WHERE new.done = 0 AND new.due_at IS NOT NULL;
END;
CREATE TRIGGER IF NOT EXISTS tasks_reminder_queue_on_delete AFTER DELETE ON tasks BEGIN
    DELETE FROM task_reminder_queue WHERE task_id = old.id;
END;
-- Files from before the queue: every open task with a due time is looked at once more (those
-- reminded of already are taken off by the next tick, the logs saying so).
INSERT OR IGNORE INTO task_reminder_queue (task_id, remind_at)
    SELECT id, due_at FROM tasks WHERE done = 0 AND due_at IS NOT NULL;

CREATE TABLE IF NOT EXISTS task_reminder_log (
    task_id INTEGER NOT NULL,
    lead_minutes INTEGER NOT NULL,
    fired_at TEXT NOT NULL,
    UNIQUE (task_id, lead_minutes)
);

-- Bill reminders: one a day from a few days before the due day until the bill is paid, each
-- recorded by its lead (whole days before the due day, in minutes; negative once overdue).
CREATE TABLE IF NOT EXISTS bill_reminder_log (
    bill_id INTEGER NOT NULL,
    lead_minutes INTEGER NOT NULL,
    fired_at TEXT NOT NULL,
    UNIQUE (bill_id, lead_minutes)
);

-- Medication doses reminded of, each by its minute on the local clock (minutes since 1970).
CREATE TABLE IF NOT EXISTS medication_reminder_log (
    medication_id INTEGER NOT NULL,
    lead_minutes INTEGER NOT NULL,
    fired_at TEXT NOT NULL,
    UNIQUE (medication_id, lead_minutes)
);

-- Snoozed reminders: each fires once at its time. `kind` is the reminder's ("event", "task",
-- "bill" or "medication"), `target_id` the row it reminds of.
CREATE TABLE IF NOT EXISTS reminder_snoozes (
    id INTEGER PRIMARY KEY,
    kind TEXT NOT NULL,
    target_id INTEGER NOT NULL,
    title TEXT NOT NULL,
    due_at TEXT NOT NULL,
    fired INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_reminder_snoozes_due ON reminder_snoozes (fired, due_at);

CREATE INDEX IF NOT EXISTS idx_tasks_sync_id ON tasks (sync_id);
