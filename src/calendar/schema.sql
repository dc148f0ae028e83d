-- Calendar sources: one row per connected calendar.
-- Part of schema.sql, which the build puts together from every library's fragment; it runs on
-- every start, so every statement must be idempotent.

CREATE TABLE IF NOT EXISTS calendar_sources (
    id INTEGER PRIMARY KEY,
    kind TEXT NOT NULL,
    label TEXT NOT NULL,
    config_json TEXT NOT NULL,
    enabled INTEGER NOT NULL DEFAULT 1,
    last_sync_at TEXT,
    created_at TEXT NOT NULL
);
