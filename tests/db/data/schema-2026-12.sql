-- Tavrin database schema. Runs on every start, so every statement must be idempotent.
-- Stamps are UTC ISO 8601 text; appointment and due times are 19-character local text.

CREATE TABLE IF NOT EXISTS settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS events (
    id INTEGER PRIMARY KEY,
    title TEXT NOT NULL,
    starts_at TEXT NOT NULL,
    ends_at TEXT,
    source TEXT NOT NULL,
    external_id TEXT,
    location TEXT NOT NULL DEFAULT '',
    notes TEXT NOT NULL DEFAULT '',
    remind_minutes TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    sync_id TEXT NOT NULL DEFAULT ''
);
-- By start; it also covers the reminder tick's read (start, lead times, id), which so never
-- touches the table.
CREATE INDEX IF NOT EXISTS idx_events_starts_at ON events (starts_at, remind_minutes);
CREATE INDEX IF NOT EXISTS idx_events_source_external ON events (source, external_id);
-- The reminder tick reads its window by start (now plus the largest lead in use); it no longer
-- needs an index of its own for negative leads.
DROP INDEX IF EXISTS idx_events_negative_leads;

-- The lead lists in use by events, each once (a handful: "[15,5]" and the few others chosen).
-- The reminder tick reads them to bound its window; the triggers keep them exact whoever
-- writes an event (a list goes when its last event does), and the schema step rebuilds them.
CREATE TABLE IF NOT EXISTS reminder_lead_lists (
    remind_minutes TEXT PRIMARY KEY
);
CREATE TRIGGER IF NOT EXISTS events_lead_list_on_insert AFTER INSERT ON events BEGIN
    INSERT OR IGNORE INTO reminder_lead_lists (remind_minutes) VALUES (new.remind_minutes);
END;
CREATE TRIGGER IF NOT EXISTS events_lead_list_on_update AFTER UPDATE OF remind_minutes ON events BEGIN
    INSERT OR IGNORE INTO reminder_lead_lists (remind_minutes) VALUES (new.remind_minutes);
END;
CREATE INDEX IF NOT EXISTS idx_events_remind_minutes ON events (remind_minutes);
CREATE TRIGGER IF NOT EXISTS events_lead_list_prune_on_update AFTER UPDATE OF remind_minutes ON events
WHEN old.remind_minutes IS NOT new.remind_minutes BEGIN
    DELETE FROM reminder_lead_lists WHERE remind_minutes = old.remind_minutes
        AND NOT EXISTS (SELECT 1 FROM events WHERE remind_minutes = old.remind_minutes);
END;
CREATE TRIGGER IF NOT EXISTS events_lead_list_prune_on_delete AFTER DELETE ON events BEGIN
    DELETE FROM reminder_lead_lists WHERE remind_minutes = old.remind_minutes
        AND NOT EXISTS (SELECT 1 FROM events WHERE remind_minutes = old.remind_minutes);
END;
DELETE FROM reminder_lead_lists;
INSERT OR IGNORE INTO reminder_lead_lists (remind_minutes) SELECT DISTINCT remind_minutes FROM events;

CREATE TABLE IF NOT EXISTS calendar_sources (
    id INTEGER PRIMARY KEY,
    kind TEXT NOT NULL,
    label TEXT NOT NULL,
    config_json TEXT NOT NULL,
    enabled INTEGER NOT NULL DEFAULT 1,
    last_sync_at TEXT,
    created_at TEXT NOT NULL
);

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

CREATE TABLE IF NOT EXISTS chat_messages (
    id INTEGER PRIMARY KEY,
    role TEXT NOT NULL,
    content TEXT NOT NULL,
    model TEXT,
    created_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS companies (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    domain TEXT NOT NULL DEFAULT '',
    notes TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS contacts (
    id INTEGER PRIMARY KEY,
    source TEXT NOT NULL,
    external_id TEXT,
    name TEXT NOT NULL,
    email TEXT NOT NULL DEFAULT '',
    phone TEXT NOT NULL DEFAULT '',
    company TEXT NOT NULL DEFAULT '',
    title TEXT NOT NULL DEFAULT '',
    notes TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    sync_id TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_contacts_source_external ON contacts (source, external_id);

CREATE TABLE IF NOT EXISTS crm_notes (
    id INTEGER PRIMARY KEY,
    contact_id INTEGER,
    company_id INTEGER,
    body TEXT NOT NULL,
    created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_crm_notes_contact ON crm_notes (contact_id);

CREATE TABLE IF NOT EXISTS trips (
    id INTEGER PRIMARY KEY,
    title TEXT NOT NULL,
    destination TEXT NOT NULL DEFAULT '',
    departs_at TEXT,
    returns_at TEXT,
    confirmation TEXT NOT NULL DEFAULT '',
    notes TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    sync_id TEXT NOT NULL DEFAULT ''
);

CREATE TABLE IF NOT EXISTS documents (
    id INTEGER PRIMARY KEY,
    path TEXT NOT NULL,
    name TEXT NOT NULL,
    ext TEXT NOT NULL DEFAULT '',
    size INTEGER NOT NULL DEFAULT 0,
    mtime REAL,
    snippet TEXT NOT NULL DEFAULT '',
    indexed_at TEXT NOT NULL,
    sync_id TEXT NOT NULL DEFAULT ''
);

CREATE TABLE IF NOT EXISTS life_list_items (
    id INTEGER PRIMARY KEY,
    list_name TEXT NOT NULL,
    body TEXT NOT NULL,
    done INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL,
    completed_at TEXT,
    sync_id TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_life_list_items_list ON life_list_items (list_name, done);

CREATE TABLE IF NOT EXISTS bills (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    amount REAL,
    due_at TEXT,
    notes TEXT NOT NULL DEFAULT '',
    paid INTEGER NOT NULL DEFAULT 0,
    paid_at TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    sync_id TEXT NOT NULL DEFAULT ''
);

CREATE TABLE IF NOT EXISTS health_entries (
    id INTEGER PRIMARY KEY,
    kind TEXT NOT NULL,
    title TEXT NOT NULL,
    detail TEXT NOT NULL DEFAULT '',
    amount REAL,
    unit TEXT NOT NULL DEFAULT '',
    logged_at TEXT NOT NULL,
    created_at TEXT NOT NULL,
    sync_id TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_health_entries_logged ON health_entries (logged_at);

CREATE TABLE IF NOT EXISTS medications (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    schedule TEXT NOT NULL DEFAULT '',
    notes TEXT NOT NULL DEFAULT '',
    active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    sync_id TEXT NOT NULL DEFAULT ''
);

-- The last change a command made to the records, with what reverts it (an SQLite changeset that
-- undoes it), so "undo" can take it back. One row at most: a newer change replaces it.
CREATE TABLE IF NOT EXISTS change_journal (
    id INTEGER PRIMARY KEY,
    description TEXT NOT NULL,
    revert BLOB NOT NULL,
    created_at TEXT NOT NULL
);
