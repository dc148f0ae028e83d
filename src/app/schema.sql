-- The last run of each background job (the reminder tick, the calendars' sync), kept for the
-- tray's menu and `tavrin status`, which runs in a process of its own.
-- Part of schema.sql, which the build puts together from every library's fragment; it runs on
-- every start, so every statement must be idempotent.

CREATE TABLE IF NOT EXISTS background_jobs (
    name TEXT PRIMARY KEY,
    period_seconds INTEGER NOT NULL DEFAULT 0,
    last_run_at TEXT NOT NULL DEFAULT '',
    last_error TEXT NOT NULL DEFAULT '',
    last_success_at TEXT NOT NULL DEFAULT ''
);
