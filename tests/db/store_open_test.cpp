#include <sqlite3.h>

#include <fstream>
#include <map>

#include "db/store_fixture.hpp"

namespace tavrin {
namespace {

using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

std::vector<std::string> columns(Store& store, const std::string& table) {
    auto lock = store.lock();
    auto s = store.connection().prepare("SELECT name FROM pragma_table_info(?) ORDER BY cid");
    s.bind(1, table);
    std::vector<std::string> out;
    while (s.step()) out.push_back(s.text(0));
    return out;
}

TEST(StoreOpen, FirstStartCreatesTheSchemaAndDefaults) {
    TempDir dir;
    Store store(dir / "nested" / "tavrin.db");
    EXPECT_TRUE(fs::exists(dir / "nested" / "tavrin.db"));

    const std::map<std::string, std::vector<std::string>> expected = {
        {"settings", {"key", "value"}},
        {"events", {"id", "title", "starts_at", "ends_at", "source", "external_id", "location", "notes",
                    "remind_minutes", "created_at", "updated_at", "sync_id"}},
        {"calendar_sources", {"id", "kind", "label", "config_json", "enabled", "last_sync_at", "created_at"}},
        {"reminder_log", {"event_id", "lead_minutes", "fired_at"}},
        {"tasks", {"id", "title", "due_at", "done", "notes", "created_at", "updated_at", "sync_id"}},
        {"task_reminder_log", {"task_id", "lead_minutes", "fired_at"}},
        {"chat_messages", {"id", "role", "content", "model", "created_at"}},
        {"companies", {"id", "name", "domain", "notes", "created_at", "updated_at"}},
        {"contacts", {"id", "source", "external_id", "name", "email", "phone", "company", "title", "notes",
                      "created_at", "updated_at", "sync_id"}},
        {"crm_notes", {"id", "contact_id", "company_id", "body", "created_at"}},
        {"trips", {"id", "title", "destination", "departs_at", "returns_at", "confirmation", "notes", "created_at",
                   "updated_at", "sync_id"}},
        {"documents", {"id", "path", "name", "ext", "size", "mtime", "snippet", "indexed_at", "sync_id"}},
        {"life_list_items", {"id", "list_name", "body", "done", "created_at", "completed_at", "sync_id"}},
        {"bills", {"id", "name", "amount", "due_at", "notes", "paid", "paid_at", "created_at", "updated_at",
                   "sync_id"}},
        {"health_entries", {"id", "kind", "title", "detail", "amount", "unit", "logged_at", "created_at",
                            "sync_id"}},
        {"medications", {"id", "name", "schedule", "notes", "active", "created_at", "updated_at", "sync_id"}},
    };
    for (const auto& [table, cols] : expected) EXPECT_EQ(columns(store, table), cols) << table;
    {
        auto lock = store.lock();
        auto s = store.connection().prepare(
            "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
        ASSERT_TRUE(s.step());
        EXPECT_EQ(s.int64(0), 16);
    }
    const std::map<std::string, std::string> defaults = {
        {"first_run_complete", "0"},  {"tts_voice", "tavrin_warm"},   {"ui_locale", ""},
        {"quiet_hours_enabled", "0"}, {"quiet_hours_start", "22:00"}, {"quiet_hours_end", "08:00"},
        {"reminder_leads", "[15,5]"}, {"wake_phrase_enabled", "1"},
    };
    for (const auto& [key, value] : defaults) EXPECT_EQ(store.get_setting(key, "<missing>"), value) << key;
    auto lock = store.lock();
    auto s = store.connection().prepare("PRAGMA journal_mode");
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.text(0), "wal");
}

TEST(StoreOpen, SecondStartChangesNothingButMissingDefaults) {
    TempDir dir;
    std::int64_t event_id = 0;
    {
        Store store(dir / "tavrin.db");
        store.set_setting("quiet_hours_start", "23:30");
        event_id = store.add_event("Dentist", "2026-03-14T15:00:00");
        auto lock = store.lock();
        store.connection().exec("DELETE FROM settings WHERE key = 'wake_phrase_enabled'");
    }
    Store again(dir / "tavrin.db");
    EXPECT_EQ(again.get_setting("quiet_hours_start"), "23:30");
    EXPECT_EQ(again.get_setting("wake_phrase_enabled"), "1");
    ASSERT_TRUE(again.get_event(event_id));
    EXPECT_EQ(again.get_event(event_id)->title, "Dentist");
}

TEST(StoreOpen, UpgradesAnOlderDatabase) {
    TempDir dir;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir / "tavrin.db").c_str(), &db), SQLITE_OK);
        const char* old_schema =
            "CREATE TABLE documents (id INTEGER PRIMARY KEY, path TEXT NOT NULL, name TEXT NOT NULL, "
            "ext TEXT NOT NULL DEFAULT '', size INTEGER NOT NULL DEFAULT 0, mtime REAL, indexed_at TEXT NOT NULL);"
            "INSERT INTO documents (path, name, mtime, indexed_at) VALUES ('/d/a.txt', 'a.txt', 1.5, 'x');"
            "CREATE TABLE tasks (id INTEGER PRIMARY KEY, title TEXT NOT NULL, due_at TEXT, done INTEGER NOT NULL "
            "DEFAULT 0, notes TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL, updated_at TEXT NOT NULL);"
            "INSERT INTO tasks (title, created_at, updated_at) VALUES ('old', 'x', 'x');";
        ASSERT_EQ(sqlite3_exec(db, old_schema, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    Store store(dir / "tavrin.db");
    auto docs = store.search_documents("");
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].snippet, "");
    ASSERT_EQ(store.open_tasks().size(), 1u);
    EXPECT_EQ(store.open_tasks()[0].sync_id, "");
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
        EXPECT_NE(std::string(e.what()).find((dir / "junk.db").string()), std::string::npos) << e.what();
    }
    std::ifstream in(dir / "junk.db");
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, junk);

    // A folder where the file should be.
    fs::create_directories(dir / "folder.db");
    EXPECT_THROW(Store(dir / "folder.db"), StoreError);

    // A schema that is missing.
    try {
        Store store(dir / "ok.db", dir / "no-schema.sql");
        FAIL() << "expected a failure";
    } catch (const StoreError& e) {
        EXPECT_STREQ(e.what(), "schema.sql is missing from this Tavrin install. Re-run the latest installer.");
    }

    // A damaged schema script stops construction.
    write_file(dir / "bad.sql", "CREATE TABLE oops (;");
    EXPECT_THROW(Store(dir / "ok.db", dir / "bad.sql"), StoreError);
}

TEST(StoreOpen, SchemaIsFoundInTheBuildTree) {
    auto paths = schema_search_paths();
    ASSERT_FALSE(paths.empty());
    EXPECT_TRUE(fs::exists(paths.front())) << paths.front();
}

TEST(StoreOpen, ClosedStoreRefusesOperations) {
    TempDir dir;
    Store store(dir / "tavrin.db");
    store.close();
    EXPECT_TRUE(store.is_closed());
    EXPECT_THROW(store.get_setting("tts_voice"), StoreError);
    EXPECT_THROW(store.add_task("x"), StoreError);
    EXPECT_NO_THROW(store.close());
}

}  // namespace
}  // namespace tavrin
