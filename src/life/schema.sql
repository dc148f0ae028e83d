-- Life lists, bills, the health log and medications.
-- Part of schema.sql, which the build puts together from every library's fragment; it runs on
-- every start, so every statement must be idempotent.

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

CREATE INDEX IF NOT EXISTS idx_life_list_items_sync_id ON life_list_items (sync_id);
CREATE INDEX IF NOT EXISTS idx_bills_sync_id ON bills (sync_id);
CREATE INDEX IF NOT EXISTS idx_health_entries_sync_id ON health_entries (sync_id);
CREATE INDEX IF NOT EXISTS idx_medications_sync_id ON medications (sync_id);
