/*
 * Opens Store objects on files in many states (absent, current, older, half-shaped, foreign,
 * damaged) and checks both what the store then offers and what the file holds. Files to be
 * upgraded or refused are built through raw sqlite3 handles or a bare Connection, so the store's
 * own opening steps do not touch them early. Those handles are closed before a Store opens the
 * file, except where a second connection is the point of the test. Direct use of
 * store.connection() happens under store.lock(). Tests that write files do so in a TempDir of
 * their own, so no database passes from one test to another.
 */
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "calendar/calendar_tables.hpp"
#include "db/store_fixture.hpp"
#include "documents/document_table.hpp"
#include "life/life_tables.hpp"
#include "life/list_table.hpp"
#include "services/task_table.hpp"
#include "support/database_dump.hpp"

namespace tavrin {
namespace {

using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

std::vector<std::string> columns(Store& store, const std::string& table) {
    // Declared before the statement so that it is destroyed after it: the cursor is given back
    // while the lock is still held.
    auto lock = store.lock();
    auto s = store.connection().prepare("SELECT name FROM pragma_table_info(?) ORDER BY cid");
    s.bind(1, table);
    std::vector<std::string> out;
    while (s.step())
        out.push_back(s.text(0));
    return out;
}

// Every table of ours with its columns in order.
std::map<std::string, std::vector<std::string>> our_columns() {
    // Column order counts on a fresh file, where the lists are compared as they stand; the upgrade
    // test sorts both sides first. The number of entries is also the expected table count after an
    // upgrade, so a new table needs an entry here as well as a change to the literal 24 in the
    // first test.
    return {
        {"settings", {"key", "value"}},
        {"events",
         {"id", "title", "starts_at", "ends_at", "source", "external_id", "location", "notes",
          "remind_minutes", "created_at", "updated_at", "sync_id"}},
        {"calendar_sources",
         {"id", "kind", "label", "config_json", "enabled", "last_sync_at", "created_at"}},
        {"reminder_log", {"event_id", "lead_minutes", "fired_at"}},
        {"reminder_lead_lists", {"remind_minutes"}},
        {"tasks",
         {"id", "title", "due_at", "done", "notes", "created_at", "updated_at", "sync_id", "repeat_rule"}},
        {"task_reminder_log", {"task_id", "lead_minutes", "fired_at"}},
        {"task_reminder_queue", {"task_id", "remind_at"}},
        {"life_list_counts", {"list_name", "open_items"}},
        {"bill_reminder_log", {"bill_id", "lead_minutes", "fired_at"}},
        {"medication_reminder_log", {"medication_id", "lead_minutes", "fired_at"}},
        {"reminder_snoozes", {"id", "kind", "target_id", "title", "due_at", "fired", "created_at"}},
        {"chat_messages", {"id", "role", "content", "model", "created_at"}},
        {"change_journal", {"id", "description", "revert", "created_at"}},
        {"companies", {"id", "name", "domain", "notes", "created_at", "updated_at"}},
        {"contacts",
         {"id", "source", "external_id", "name", "email", "phone", "company", "title", "notes",
          "created_at", "updated_at", "sync_id"}},
        {"crm_notes", {"id", "contact_id", "company_id", "body", "created_at"}},
        {"trips",
         {"id", "title", "destination", "departs_at", "returns_at", "confirmation", "notes",
          "created_at", "updated_at", "sync_id"}},
        {"documents",
         {"id", "path", "name", "ext", "size", "mtime", "snippet", "indexed_at", "sync_id"}},
        {"life_list_items",
         {"id", "list_name", "body", "done", "created_at", "completed_at", "sync_id"}},
        {"bills",
         {"id", "name", "amount", "due_at", "notes", "paid", "paid_at", "created_at", "updated_at",
          "sync_id"}},
        {"health_entries",
         {"id", "kind", "title", "detail", "amount", "unit", "logged_at", "created_at", "sync_id"}},
        {"medications",
         {"id", "name", "schedule", "notes", "active", "created_at", "updated_at", "sync_id"}},
        {"background_jobs",
         {"name", "period_seconds", "last_run_at", "last_error", "last_success_at"}},
    };
}

// The folder "nested" does not exist beforehand, so the store has to create the parent folder as
// well as the file.
TEST(StoreOpen, FirstStartCreatesTheSchemaAndDefaults) {
    TempDir dir;
    Store store(dir / "nested" / "tavrin.db");
    EXPECT_TRUE(fs::exists(dir / "nested" / "tavrin.db"));

    // The loop finds tables that are missing or shaped differently, and the count after it finds
    // tables that the map does not know. Together they pin the exact set.
    const auto expected = our_columns();
    for (const auto& [table, cols] : expected)
        EXPECT_EQ(columns(store, table), cols) << table;
    {
        auto lock = store.lock();
        // The name filter leaves out SQLite's internal tables, such as sqlite_sequence, which are
        // not part of the schema.
        auto s = store.connection().prepare(
            "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
        ASSERT_TRUE(s.step());
        EXPECT_EQ(s.int64(0), 24);
    }
    const std::map<std::string, std::string> defaults = {
        {"first_run_complete", "0"},  {"tts_voice", "tavrin_warm"},   {"ui_locale", ""},
        {"quiet_hours_enabled", "0"}, {"quiet_hours_start", "22:00"}, {"quiet_hours_end", "08:00"},
        {"reminder_leads", "[15,5]"}, {"wake_phrase_enabled", "1"},
    };
    // The fallback "<missing>" tells an absent row from an empty value. ui_locale has "" as its
    // default, so with an empty fallback its check would pass even if the row had not been
    // written.
    for (const auto& [key, value] : defaults)
        EXPECT_EQ(store.get_setting(key, "<missing>"), value) << key;
    auto lock = store.lock();
    auto s = store.connection().prepare("PRAGMA journal_mode");
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.text(0), "wal");
}

TEST(StoreOpen, SecondStartChangesNothingButMissingDefaults) {
    TempDir dir;
    std::int64_t event_id = 0;
    {
        // The block ends the first store before the second one opens, so the values read later
        // come from the file and not from a live object.
        Store store(dir / "tavrin.db");
        store.set_setting("quiet_hours_start", "23:30");
        event_id = add_event(store, "Dentist", "2026-03-14T15:00:00");
        auto lock = store.lock();
        // Puts the file in the state of one written before this setting existed. The next start
        // must fill this gap and still leave the changed quiet_hours_start at 23:30, not return it
        // to 22:00.
        store.connection().exec("DELETE FROM settings WHERE key = 'wake_phrase_enabled'");
    }
    Store again(dir / "tavrin.db");
    EXPECT_EQ(again.get_setting("quiet_hours_start"), "23:30");
    EXPECT_EQ(again.get_setting("wake_phrase_enabled"), "1");
    // Checked with ASSERT because the next line dereferences the result.
    ASSERT_TRUE(get_event(again, event_id));
    EXPECT_EQ(get_event(again, event_id)->title, "Dentist");
}

TEST(StoreOpen, UpgradesAnOlderDatabase) {
    TempDir dir;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir / "tavrin.db").c_str(), &db), SQLITE_OK);
        // Compared with our_columns, documents lacks snippet and sync_id, and tasks lacks sync_id
        // and repeat_rule. Each table holds one row, so the added columns must also get a readable
        // value for data that is already there. No application id is set, yet the file has to be
        // accepted.
        const char* old_schema =
            "CREATE TABLE documents (id INTEGER PRIMARY KEY, path TEXT NOT NULL, name TEXT NOT "
            "NULL, "
            "ext TEXT NOT NULL DEFAULT '', size INTEGER NOT NULL DEFAULT 0, mtime REAL, indexed_at "
            "TEXT NOT NULL);"
            "INSERT INTO documents (path, name, mtime, indexed_at) VALUES ('/d/a.txt', 'a.txt', "
            "1.5, 'x');"
            "CREATE TABLE tasks (id INTEGER PRIMARY KEY, title TEXT NOT NULL, due_at TEXT, done "
            "INTEGER NOT NULL "
            "DEFAULT 0, notes TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL, updated_at TEXT "
            "NOT NULL);"
            "INSERT INTO tasks (title, created_at, updated_at) VALUES ('old', 'x', 'x');";
        ASSERT_EQ(sqlite3_exec(db, old_schema, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    Store store(dir / "tavrin.db");
    // An empty query matches the old document here, so the row is read back through the ordinary
    // operation, including the column it was written without.
    auto docs = search_documents(store, "");
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].snippet, "");
    ASSERT_EQ(open_tasks(store).size(), 1u);
    EXPECT_EQ(open_tasks(store)[0].sync_id, "");
}

// A database written by the single schema script of December 2026 (before each library kept its
// own tables) keeps every row of every table when the joined script opens it.
TEST(StoreOpen, ADatabaseOfTheSingleScriptKeepsEveryRow) {
    TempDir dir;
    const fs::path file = dir / "tavrin.db";
    std::string before;
    {
        std::ifstream in(fs::path(TAVRIN_TEST_DATA_DIR) / "schema-2026-12.sql", std::ios::binary);
        ASSERT_TRUE(in);
        // The empty braces stand for a default-constructed iterator, which marks the end of the
        // stream.
        const std::string old_schema((std::istreambuf_iterator<char>(in)), {});
        // A bare Connection runs just the SQL given to it. Opening a Store here would apply the
        // current script and spoil the old state. It goes out of scope before the Store below
        // opens the file.
        Connection db;
        db.open(file);
        db.exec(old_schema);
        // Its stamp: our application id with that script's fingerprint.
        db.exec("PRAGMA application_id = 1415673458; PRAGMA user_version = 12345");
        // These nine are the tables in our_columns that have a sync_id column. Their indexes are
        // in the file before the store opens it.
        for (const char* table : {"events", "tasks", "contacts", "trips", "documents",
                                  "life_list_items", "bills", "health_entries", "medications"})
            db.exec(std::string("CREATE INDEX idx_") + table + "_sync_id ON " + table + " (sync_id)");
        // Two of these rows decide the checks at the end: the open task due at 18:00 on 2026-12-18
        // must give one reminder queue entry, and the one open grocery item must give a count of
        // 1. Rows that refer to others use id 1, the first id a fresh table hands out, so each
        // parent is inserted with a single row.
        db.exec(R"(
            INSERT INTO settings VALUES ('quiet_hours_start', '23:30');
            INSERT INTO events (title, starts_at, ends_at, source, external_id, remind_minutes,
                                created_at, updated_at, sync_id)
                VALUES ('Dentist', '2026-12-18T09:00:00', NULL, 'ics:1', 'uid-1', '[15,5]', 'c', 'u', 's1');
            INSERT INTO calendar_sources (kind, label, config_json, created_at)
                VALUES ('ics_file', 'work.ics', '{"path":"/w.ics"}', 'c');
            INSERT INTO reminder_log VALUES (1, 15, 'f');
            INSERT INTO tasks (title, due_at, created_at, updated_at, repeat_rule)
                VALUES ('Call mom', '2026-12-18T18:00:00', 'c', 'u', 'FREQ=WEEKLY');
            INSERT INTO task_reminder_log VALUES (1, 0, 'f');
            INSERT INTO bill_reminder_log VALUES (1, 4320, 'f');
            INSERT INTO medication_reminder_log VALUES (1, 29000000, 'f');
            INSERT INTO reminder_snoozes (kind, target_id, title, due_at, created_at)
                VALUES ('task', 1, 'Call mom', '2026-12-18T19:00:00', 'c');
            INSERT INTO chat_messages (role, content, model, created_at) VALUES ('user', 'hi', NULL, 'c');
            INSERT INTO companies (name, created_at, updated_at) VALUES ('Acme', 'c', 'u');
            INSERT INTO contacts (source, external_id, name, email, created_at, updated_at)
                VALUES ('google', 'p1', 'Jordan Lee', 'jordan@example.com', 'c', 'u');
            INSERT INTO crm_notes (contact_id, body, created_at) VALUES (1, 'likes tea', 'c');
            INSERT INTO trips (title, destination, departs_at, created_at, updated_at)
                VALUES ('Trip to Boston', 'Boston', '2026-12-19T09:00:00', 'c', 'u');
            INSERT INTO documents (path, name, mtime, snippet, indexed_at)
                VALUES ('/d/a.txt', 'a.txt', 1.5, 'hello', 'i');
            INSERT INTO life_list_items (list_name, body, created_at) VALUES ('grocery', 'milk', 'c');
            INSERT INTO bills (name, amount, due_at, created_at, updated_at)
                VALUES ('Netflix', 15.99, '2026-12-20T09:00:00', 'c', 'u');
            INSERT INTO health_entries (kind, title, logged_at, created_at) VALUES ('water', 'Water', 'l', 'c');
            INSERT INTO medications (name, schedule, created_at, updated_at) VALUES ('Vitamin D', 'morning', 'c', 'u');
            INSERT INTO change_journal (description, revert, created_at) VALUES ('added milk', x'00', 'c');
        )");
        // Taken before the store touches the file. Settings are left out because opening adds the
        // missing defaults to that table, which would make the two dumps differ.
        before = testing::database_dump(db, {"settings"});
    }
    Store store(file);
    // Only the missing default settings and the tables added since are new; the open task with
    // a due time is queued for the reminder tick, and the list's open items are counted.
    EXPECT_EQ(store.get_setting("quiet_hours_start"), "23:30");
    auto lock = store.lock();
    // Leaves out settings and the tables that opening adds, so what remains must match the earlier
    // dump row for row. Changing the content of any other table during an upgrade breaks this
    // comparison.
    EXPECT_EQ(testing::database_dump(store.connection(),
                                     {"settings", "background_jobs", "task_reminder_queue", "life_list_counts"}),
              before);
    auto counted = store.connection().prepare("SELECT list_name, open_items FROM life_list_counts");
    ASSERT_TRUE(counted.step());
    EXPECT_EQ(counted.text(0), "grocery");
    EXPECT_EQ(counted.int64(1), 1);
    // The second step proves that there is exactly one row, not just that the first one is right.
    EXPECT_FALSE(counted.step());
    auto queued = store.connection().prepare("SELECT task_id, remind_at FROM task_reminder_queue");
    ASSERT_TRUE(queued.step());
    EXPECT_EQ(queued.int64(0), 1);
    EXPECT_EQ(queued.text(1), "2026-12-18T18:00:00");
    EXPECT_FALSE(queued.step());
    auto tables = store.connection().prepare(
        "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
    ASSERT_TRUE(tables.step());
    // The old file must end up with as many tables as a new one, which also shows that no
    // temporary or renamed table stays behind from the upgrade.
    EXPECT_EQ(tables.int64(0), static_cast<std::int64_t>(our_columns().size()));
}

TEST(StoreOpen, RefusesFilesItCannotUse) {
    TempDir dir;
    // Not a database: the error names the file and the file is left as it was.
    const std::string junk = "this is not an SQLite database, just some text that must survive\n";
    write_file(dir / "junk.db", junk);
    try {
        Store store(dir / "junk.db");
        FAIL() << "expected a failure";
    } catch (const StoreError& e) {
        // Looks for the path alone, so the rest of the sentence can be reworded without breaking
        // the test.
        EXPECT_NE(std::string(e.what()).find((dir / "junk.db").string()), std::string::npos)
            << e.what();
    }
    std::ifstream in(dir / "junk.db");
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, junk);

    // A folder where the file should be.
    fs::create_directories(dir / "folder.db");
    // The path exists but is a directory, so a check for existence alone would not be enough to
    // refuse it.
    EXPECT_THROW(Store(dir / "folder.db"), StoreError);

    // A schema that is missing.
    try {
        // The second argument names the script to use in place of the one found by searching. The
        // message speaks of schema.sql even though the file asked for is no-schema.sql.
        Store store(dir / "ok.db", dir / "no-schema.sql");
        FAIL() << "expected a failure";
    } catch (const StoreError& e) {
        EXPECT_STREQ(
            e.what(),
            "schema.sql is missing from this Tavrin install. Re-run the latest installer.");
    }

    // A damaged schema script stops construction.
    write_file(dir / "bad.sql", "CREATE TABLE oops (;");
    EXPECT_THROW(Store(dir / "ok.db", dir / "bad.sql"), StoreError);
}

// A file that cannot be opened reads as an empty string, so a comparison with non-empty bytes also
// notices a file that has vanished.
std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Returns the nine permission bits without the file type. A failed stat gives 0, which matches
// neither 0600 nor 0700, so a missing file fails the mode checks.
unsigned mode_of(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

// Runs SQL on a database of our own making, outside any store.
void run_sql(const fs::path& path, const char* sql) {
    sqlite3* db = nullptr;
    // An ASSERT in a helper returns from the helper alone; the test that called it records the
    // failure and carries on.
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    // SQLite allocates the message, so SQLite has to free it. After a success the pointer is still
    // null, which sqlite3_free accepts.
    sqlite3_free(error);
    sqlite3_close(db);
}

// Opening fails with a sentence naming the file, and the file keeps every byte.
void expect_refused_untouched(const fs::path& path, const std::string& wanted_words) {
    // Must be read before the constructor runs, or there would be nothing to compare the refused
    // file with.
    const std::string before = file_bytes(path);
    try {
        Store store(path);
        // ADD_FAILURE does not return, unlike FAIL, so the byte comparison below still runs and
        // shows whether an unexpected success also changed the file.
        ADD_FAILURE() << "expected a failure for " << path;
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(wanted_words), std::string::npos) << e.what();
    }
    EXPECT_EQ(file_bytes(path), before);
    // A -wal file here would mean that the store had gone over to write-ahead logging before it
    // decided to refuse the file.
    EXPECT_FALSE(fs::exists(path.string() + "-wal"));
}

TEST(StoreOpen, RefusesADatabaseOfAnotherProgram) {
    TempDir dir;
    const fs::path path = dir / "tavrin.db";
    // Like the older databases in the upgrade tests, this file has no application id set. What
    // sets it apart is its content: a table that is not one of ours.
    run_sql(path,
            "CREATE TABLE recipes (id INTEGER PRIMARY KEY, name TEXT);"
            "INSERT INTO recipes (name) VALUES ('bread');");
    expect_refused_untouched(path, "is a database of another program");
}

// A start that fails half-way leaves the file as it found it: no tables added, no WAL.
TEST(StoreOpen, FailedStartChangesNothing) {
    TempDir dir;
    const fs::path path = dir / "tavrin.db";
    // Our table without its key column cannot be upgraded; settings comes first and would be
    // created before the failure without one transaction around the whole start.
    run_sql(path, "CREATE TABLE tasks (title TEXT NOT NULL); INSERT INTO tasks VALUES ('old');");
    expect_refused_untouched(path, "cannot be upgraded");
    // Read through a raw handle, since a Store cannot open this file. WAL mode is recorded in the
    // file and outlives the connection that set it, so "delete", SQLite's default, shows that the
    // failed start did not switch it.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &s, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "delete");
    // The statement has to be finalized first: sqlite3_close refuses to close a connection that
    // still has one.
    sqlite3_finalize(s);
    sqlite3_close(db);
}

// A database from an older version lacking columns (some NOT NULL without a default, some
// used by an index) gets every column of ours, and the operations that use them work.
TEST(StoreOpen, UpgradeAddsEveryMissingColumn) {
    TempDir dir;
    const fs::path path = dir / "tavrin.db";
    // Missing here are notes, sync_id and repeat_rule in tasks; completed_at and sync_id in
    // life_list_items; and ends_at, external_id, location, notes, remind_minutes and sync_id in
    // events. Tables not mentioned at all must be created whole. Each old table holds a row, which
    // matters because SQLite will not add a NOT NULL column without a non-null default.
    run_sql(
        path,
        "CREATE TABLE tasks (id INTEGER PRIMARY KEY, title TEXT NOT NULL, due_at TEXT, done "
        "INTEGER NOT NULL "
        "DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);"
        "INSERT INTO tasks (title, created_at, updated_at) VALUES ('old task', 'x', 'x');"
        "CREATE TABLE life_list_items (id INTEGER PRIMARY KEY, list_name TEXT NOT NULL, body TEXT "
        "NOT NULL, "
        "done INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL);"
        "INSERT INTO life_list_items (list_name, body, created_at) VALUES ('grocery', 'milk', 'x');"
        "CREATE TABLE events (id INTEGER PRIMARY KEY, title TEXT NOT NULL, starts_at TEXT NOT "
        "NULL, "
        "source TEXT NOT NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);"
        "INSERT INTO events (title, starts_at, source, created_at, updated_at) "
        "VALUES ('old event', '2026-03-14T09:00:00', 'local', 'x', 'x');");
    Store store(path);
    // Added columns come last; the set of columns is what matters.
    auto sorted = [](std::vector<std::string> v) {
        // The vector is taken by value, so sorting leaves the caller's list in its order.
        std::sort(v.begin(), v.end());
        return v;
    };
    for (const auto& [table, cols] : our_columns())
        EXPECT_EQ(sorted(columns(store, table)), sorted(cols)) << table;

    ASSERT_EQ(open_tasks(store).size(), 1u);
    EXPECT_EQ(open_tasks(store)[0].notes, "");
    // Writes and reads a column that the old table did not have, where the check before it just
    // read one from an old row.
    auto id = add_task(store, "new task", std::nullopt, "with notes");
    EXPECT_EQ(get_task(store, id)->notes, "with notes");
    // Completes the item inserted by the old schema, so the list goes from one open item to none.
    auto done = complete_list_item(store, "grocery", "milk");
    ASSERT_TRUE(done);
    EXPECT_EQ(list_open_items(store, "grocery").size(), 0u);
    // The start is earlier than the old event of 14 March, so that event falls in the range and
    // its added columns can be read.
    auto events = upcoming_events(store, "2026-03-01T00:00:00");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].remind_minutes, "");
    EXPECT_EQ(events[0].location, "");
}

// The database and its side files are readable by the owner alone, from the start; a folder
// the store creates is too; looser modes left by earlier versions are tightened.
TEST(StoreOpen, FilesArePrivateToTheOwner) {
    TempDir dir;
    const fs::path path = dir / "data" / "tavrin.db";
    {
        Store store(path);
        // A write makes sure there is something in the log, so that the side files exist when
        // their modes are read. The store is still open at that point.
        add_health_entry(store, "symptom", "headache");
        // A folder needs the execute bit to be entered, hence 0700 here and 0600 for the files.
        EXPECT_EQ(mode_of(dir / "data"), 0700u);
        for (const char* suffix : {"", "-wal", "-shm"}) {
            ASSERT_TRUE(fs::exists(path.string() + suffix)) << suffix;
            EXPECT_EQ(mode_of(path.string() + suffix), 0600u) << suffix;
        }
    }
    // Another program keeps the side files in place while the modes are loosened.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    // sqlite3_open alone does not yet read the file; running a statement makes this connection
    // really use the database and its side files.
    ASSERT_EQ(sqlite3_exec(
                  other, "INSERT INTO tasks (title, created_at, updated_at) VALUES ('t', 'x', 'x')",
                  nullptr, nullptr, nullptr),
              SQLITE_OK);
    // chmod fails on a missing path, so this also confirms that all three files are there before
    // the store opens again.
    for (const char* suffix : {"", "-wal", "-shm"})
        ASSERT_EQ(::chmod((path.string() + suffix).c_str(), 0644), 0);
    Store again(path);
    for (const char* suffix : {"", "-wal", "-shm"})
        EXPECT_EQ(mode_of(path.string() + suffix), 0600u) << suffix;
    // Closed after the checks, so the side files are held by this connection throughout the second
    // opening.
    sqlite3_close(other);
}

// The file remembers which script shaped it (application id and a fingerprint of the script in
// the header); a start with another script runs the schema step again, and a damaged script
// stops even a start on a file that was shaped before.
TEST(StoreOpen, ANewScriptShapesAFileAgain) {
    TempDir dir;
    const fs::path path = dir / "tavrin.db";
    std::ifstream in(schema_search_paths().front(), std::ios::binary);
    const std::string ours((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    write_file(dir / "v1.sql", ours);
    // Keeps the whole current script and adds one table, so the two scripts differ in text and in
    // a visible result.
    write_file(dir / "v2.sql", ours +
                                   "\nCREATE TABLE IF NOT EXISTS extra_notes (id INTEGER PRIMARY "
                                   "KEY, body TEXT NOT NULL);\n");
    write_file(dir / "bad.sql", ours + "\nCREATE TABLE oops (;\n");
    // Takes the lock for one read and releases it on return. It uses EXPECT because ASSERT
    // contains a bare return, which does not compile in a lambda that returns a value.
    auto header = [&](Store& store, const char* pragma) {
        auto lock = store.lock();
        auto s = store.connection().prepare(pragma);
        EXPECT_TRUE(s.step());
        return s.int64(0);
    };
    std::int64_t v1_mark = 0;
    {
        Store store(path, dir / "v1.sql");
        // The same number as the 1415673458 that the single-script test writes in decimal.
        EXPECT_EQ(header(store, "PRAGMA application_id"), 0x54617672);
        v1_mark = header(store, "PRAGMA user_version");
        // A new SQLite file has user_version 0, so a fingerprint of 0 could not be told from a
        // file that was never stamped.
        EXPECT_NE(v1_mark, 0);
        EXPECT_TRUE(columns(store, "extra_notes").empty());
        add_task(store, "kept", std::nullopt);
    }
    {
        Store store(path, dir / "v2.sql");
        EXPECT_EQ(columns(store, "extra_notes"), (std::vector<std::string>{"id", "body"}));
        EXPECT_NE(header(store, "PRAGMA user_version"), v1_mark);
    }
    // The table added by v2.sql is already in the file, yet the broken statement at the end of
    // this script must still be noticed.
    EXPECT_THROW(Store(path, dir / "bad.sql"), StoreError);
    Store again(path, dir / "v1.sql");
    // The mark depends on the script alone and not on the file's history: going from v1 to v2 and
    // back gives the first value again. The task added under v1 has to survive all of these
    // starts.
    EXPECT_EQ(header(again, "PRAGMA user_version"), v1_mark);
    ASSERT_EQ(open_tasks(again).size(), 1u);
    EXPECT_EQ(open_tasks(again)[0].title, "kept");
}

TEST(StoreOpen, SchemaIsFoundInTheBuildTree) {
    auto paths = schema_search_paths();
    // front() on an empty vector is undefined, so this has to stop the test first.
    // ANewScriptShapesAFileAgain reads its script from the same first entry.
    ASSERT_FALSE(paths.empty());
    EXPECT_TRUE(fs::exists(paths.front())) << paths.front();
}

// Short runs (one process, one request, close) follow one another on the same file: the -wal
// file they leave behind must not grow with every run, or each start reads more of it.
TEST(StoreOpen, ManyShortRunsLeaveABoundedWriteAheadLog) {
    TempDir dir;
    const fs::path db = dir / "tavrin.db";
    fs::path wal = db;
    // Appends to the name without a separator, giving tavrin.db-wal; the / operator would name a
    // file inside a folder.
    wal += "-wal";
    std::uintmax_t largest = 0;
    for (int run = 0; run < 150; ++run) {
        Store store(db);
        // The 2000 extra characters make each run write a sizeable row, so a log that kept growing
        // would soon show in its size.
        add_event(store, "Run " + std::to_string(run) + std::string(2000, 'x'),
                        "2026-03-11T09:00:00");
        // Closed by hand so that the size is measured after the run has ended, not while the store
        // still has the file open.
        store.close();
        std::error_code ec;
        // On an error file_size returns the largest uintmax_t, so the limit below also requires
        // the -wal file to be there after each close.
        largest = std::max(largest, fs::file_size(wal, ec));
    }
    // The product is 659,200 bytes, and it applies to the largest size seen after any run, not
    // just the last.
    EXPECT_LT(largest, 160u * 4120u);
    Store store(db);
    // The limit of 1000 is well above the 150 events, so the count shows that no run's row was
    // lost.
    EXPECT_EQ(upcoming_events(store, "2026-03-11T00:00:00", 1000).size(), 150u);
}

TEST(StoreOpen, ClosedStoreRefusesOperations) {
    TempDir dir;
    Store store(dir / "tavrin.db");
    store.close();
    EXPECT_TRUE(store.is_closed());
    // Even a read that would find a stored default must throw, so a closed store cannot be
    // mistaken for one with empty settings.
    EXPECT_THROW(store.get_setting("tts_voice"), StoreError);
    EXPECT_THROW(add_task(store, "x"), StoreError);
    // Closing twice is allowed, and the destructor still runs on the closed store after this.
    EXPECT_NO_THROW(store.close());
}

}  // namespace
}  // namespace tavrin
