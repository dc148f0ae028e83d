-- The conversation history.
-- Part of schema.sql, which the build puts together from every library's fragment; it runs on
-- every start, so every statement must be idempotent.

CREATE TABLE IF NOT EXISTS chat_messages (
    id INTEGER PRIMARY KEY,
    role TEXT NOT NULL,
    content TEXT NOT NULL,
    model TEXT,
    created_at TEXT NOT NULL
);
