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
