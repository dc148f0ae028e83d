-- Tavrin database schema: the store's own tables. The build puts schema.sql together from this
-- fragment and every library's own (their schema.sql), and it runs on every start, so every
-- statement must be idempotent. Stamps are UTC ISO 8601 text; appointment and due times are
-- 19-character local text.

CREATE TABLE IF NOT EXISTS settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);

-- The last change a command made to the records, with what reverts it (an SQLite changeset that
-- undoes it), so "undo" can take it back. One row at most: a newer change replaces it.
CREATE TABLE IF NOT EXISTS change_journal (
    id INTEGER PRIMARY KEY,
    description TEXT NOT NULL,
    revert BLOB NOT NULL,
    created_at TEXT NOT NULL
);
