-- The document folder index.
-- Part of schema.sql, which the build puts together from every library's fragment; it runs on
-- every start, so every statement must be idempotent.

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

CREATE INDEX IF NOT EXISTS idx_documents_sync_id ON documents (sync_id);
