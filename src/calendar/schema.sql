-- Events (appointments made here and copies of calendar entries) with their reminder lead
-- lists, and the calendar sources: one row per connected calendar.
-- Part of schema.sql, which the build puts together from every library's fragment; it runs on
-- every start, so every statement must be idempotent.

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

CREATE INDEX IF NOT EXISTS idx_events_sync_id ON events (sync_id);
