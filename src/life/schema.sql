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

-- The open items of each list, counted, so that a list's heading says how many it holds without
-- visiting them all. The triggers keep the counts exact whoever writes an item (a request, undo,
-- the phone); the schema step counts them again.
CREATE TABLE IF NOT EXISTS life_list_counts (
    list_name TEXT PRIMARY KEY,
    open_items INTEGER NOT NULL
);
CREATE TRIGGER IF NOT EXISTS life_list_count_on_insert AFTER INSERT ON life_list_items
WHEN new.done = 0 BEGIN
    INSERT INTO life_list_counts (list_name, open_items) VALUES (new.list_name, 1)
        ON CONFLICT (list_name) DO UPDATE SET open_items = open_items + 1;
END;
CREATE TRIGGER IF NOT EXISTS life_list_count_on_delete AFTER DELETE ON life_list_items
WHEN old.done = 0 BEGIN
    UPDATE life_list_counts SET open_items = open_items - 1 WHERE list_name = old.list_name;
END;
CREATE TRIGGER IF NOT EXISTS life_list_count_on_update AFTER UPDATE OF list_name, done ON life_list_items
WHEN (old.done = 0) IS NOT (new.done = 0) OR old.list_name IS NOT new.list_name BEGIN
    UPDATE life_list_counts SET open_items = open_items - 1
        WHERE old.done = 0 AND list_name = old.list_name;
    INSERT INTO life_list_counts (list_name, open_items) SELECT new.list_name, 1 WHERE new.done = 0
        ON CONFLICT (list_name) DO UPDATE SET open_items = open_items + 1;
END;
DELETE FROM life_list_counts;
INSERT INTO life_list_counts (list_name, open_items)
    SELECT list_name, count(*) FROM life_list_items WHERE done = 0 GROUP BY list_name;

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
