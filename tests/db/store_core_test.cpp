// The store's own operations (settings, stamps) and its mechanics: cached statements under a
// held cursor, database errors named after their operation, transactions that keep all or
// nothing. A small table of the test's own stands for a library's tables.
#include "db/store_fixture.hpp"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {
namespace {

using testing::StoreTest;
using namespace std::chrono;

// The test's own tables, read and written the way a library reads and writes its tables.
void create_tables(Store& store) {
    store.write([&] {
        store.connection().exec(
            "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT NOT NULL, created_at TEXT NOT "
            "NULL);"
            "CREATE TABLE tags (id INTEGER PRIMARY KEY, name TEXT NOT NULL)");
    });
}

std::int64_t add_note(Store& store, std::string_view body) {
    return store.write([&] {
        store.connection()
            .prepare("INSERT INTO notes (body, created_at) VALUES (?, ?)")
            .bind_all(body, store.stamp())
            .run();
        return store.connection().last_insert_id();
    });
}

void add_notes(Store& store, const std::vector<std::string>& bodies) {
    store.write([&] {
        for (const std::string& body : bodies)
            add_note(store, body);
    });
}

// The newest `limit` notes, oldest first.
std::vector<std::string> recent_notes(Store& store, int limit = 50) {
    return store.read([&] {
        auto s = store.connection().prepare(
            "SELECT body FROM (SELECT id, body FROM notes ORDER BY id DESC LIMIT ?) ORDER BY id");
        s.bind(1, limit);
        std::vector<std::string> bodies;
        while (s.step())
            bodies.push_back(s.text(0));
        return bodies;
    });
}

void add_tag(Store& store, std::string_view name) {
    store.write([&] {
        store.connection().prepare("INSERT INTO tags (name) VALUES (?)").bind_all(name).run();
    });
}

std::int64_t count_tags(Store& store) {
    return store.read([&] {
        auto s = store.connection().prepare("SELECT count(*) FROM tags");
        s.step();
        return s.int64(0);
    });
}

class StoreCoreTest : public StoreTest {
  protected:
    void SetUp() override { create_tables(*store); }
};

TEST_F(StoreTest, SettingsRoundTripAndUpsert) {
    EXPECT_EQ(store->get_setting("nope"), "");
    EXPECT_EQ(store->get_setting("nope", "fallback"), "fallback");
    store->set_setting("speak_replies", "0");
    store->set_setting("speak_replies", "1");
    EXPECT_EQ(store->get_setting("speak_replies"), "1");
    store->set_setting("odd key ' \" ;", "välue\nwith 'quotes'");
    EXPECT_EQ(store->get_setting("odd key ' \" ;"), "välue\nwith 'quotes'");
}

TEST_F(StoreTest, QuietHoursSettings) {
    QuietHoursSettings q = store->quiet_hours();
    EXPECT_FALSE(q.enabled);
    EXPECT_EQ(q.start, "22:00");
    EXPECT_EQ(q.end, "08:00");
    store->set_quiet_hours(true, "23:30", "07:00");
    q = store->quiet_hours();
    EXPECT_TRUE(q.enabled);
    EXPECT_EQ(q.start, "23:30");
    EXPECT_EQ(q.end, "07:00");
    EXPECT_EQ(store->get_setting("quiet_hours_enabled"), "1");
}

TEST_F(StoreCoreTest, StampsAreUtcSecondsWithOffset) {
    store->set_time_source([] { return sys_days{2026y / March / 14} + 9h + 5min + 123ms; });
    const auto id = add_note(*store, "stamp me");
    EXPECT_EQ(scalar("SELECT created_at FROM notes WHERE id = " + std::to_string(id)),
              "2026-03-14T09:05:00+00:00");
    EXPECT_EQ(store->stamp(), "2026-03-14T09:05:00+00:00");
}

TEST_F(StoreTest, SettingJson) {
    EXPECT_EQ(store->get_setting_json("documents_roots"), std::nullopt);
    EXPECT_EQ(store->get_setting_json("documents_roots", nlohmann::json::array()), nlohmann::json::array());
    store->set_setting_json("documents_roots", {"/home/u/Documents", "/home/u/Ünïcode"});
    EXPECT_EQ((*store->get_setting_json("documents_roots"))[1], "/home/u/Ünïcode");
    store->set_setting("documents_roots", "{broken");
    EXPECT_EQ(store->get_setting_json("documents_roots", 7), nlohmann::json(7));
}

// A cursor held on a cached statement under the store lock, and a store operation running the
// same SQL inside it: each gets its own statement, so the outer cursor carries on where it was.
TEST_F(StoreCoreTest, StoreOperationNestedInACursorOnTheSameSql) {
    for (int i = 1; i <= 4; ++i)
        add_note(*store, "m" + std::to_string(i));
    const std::string recent_sql =
        "SELECT body FROM (SELECT id, body FROM notes ORDER BY id DESC LIMIT ?) ORDER BY id";
    // Once so that the statement is in the cache before the cursor takes it.
    ASSERT_EQ(recent_notes(*store).size(), 4u);

    std::vector<std::string> outer_rows;
    {
        auto lock = store->lock();
        auto outer = store->connection().prepare(recent_sql);
        outer.bind(1, 8);
        ASSERT_TRUE(outer.step());
        outer_rows.push_back(outer.text(0));

        EXPECT_EQ(recent_notes(*store, 2), (std::vector<std::string>{"m3", "m4"}));

        while (outer.step()) {
            outer_rows.push_back(outer.text(0));
            // Another nested run between two rows leaves the cursor alone as well.
            if (outer_rows.size() == 2) {
                EXPECT_EQ(recent_notes(*store, 8).size(), 4u);
            }
        }
    }
    EXPECT_EQ(outer_rows, (std::vector<std::string>{"m1", "m2", "m3", "m4"}));
    // The cached statement is back in service, unbound and from the start.
    EXPECT_EQ(recent_notes(*store, 3).size(), 3u);
}

// A database error says which store operation failed; statements of the caller's own (under
// lock()) and the closed store keep their wording.
TEST_F(StoreCoreTest, DatabaseErrorsNameTheirOperation) {
    {
        auto lock = store->lock();
        store->connection().exec(
            "CREATE TRIGGER refuse_notes BEFORE INSERT ON notes "
            "BEGIN SELECT RAISE(ABORT, 'notes are refused'); END;"
            "CREATE TRIGGER refuse_tags BEFORE INSERT ON tags "
            "BEGIN SELECT RAISE(ABORT, 'tags are refused'); END;");
    }
    const std::string prefix = "Database error in " + (dir / "tavrin.db").string() + " during ";
    struct Case {
        const char* operation;
        std::function<void()> call;
        const char* reason;
    } cases[] = {
        {"add_note", [&] { add_note(*store, "milk"); }, "notes are refused"},
        // Nested operations: the innermost one is named.
        {"add_note", [&] { add_notes(*store, {"eggs", "bread"}); }, "notes are refused"},
        {"add_tag", [&] { add_tag(*store, "home"); }, "tags are refused"},
        {"count_tags",
         [&] {
             {
                 auto lock = store->lock();
                 store->connection().exec("DROP TABLE tags");
             }
             count_tags(*store);
         },
         "no such table: tags"},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.operation << " did not fail";
        } catch (const StoreBusy& e) {
            ADD_FAILURE() << "not busy: " << e.what();
        } catch (const StoreError& e) {
            EXPECT_EQ(std::string(e.what()), prefix + c.operation + ": " + c.reason);
        }
    }
    EXPECT_EQ(scalar("SELECT count(*) FROM notes"), "0");

    {
        auto lock = store->lock();
        store->connection().exec("PRAGMA query_only = ON");
    }
    try {
        add_note(*store, "Call the bank");
        ADD_FAILURE() << "wrote through a read-only connection";
    } catch (const StoreError& e) {
        EXPECT_EQ(std::string(e.what()), prefix + "add_note: attempt to write a readonly database");
    }

    try {
        auto lock = store->lock();
        store->connection().prepare("SELECT missing FROM nowhere");
        ADD_FAILURE() << "prepared a query on a missing table";
    } catch (const StoreError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Database error in " + (dir / "tavrin.db").string() + ": no such table: nowhere");
    }

    store->close();
    try {
        add_note(*store, "milk");
        ADD_FAILURE() << "wrote to a closed store";
    } catch (const StoreError& e) {
        EXPECT_STREQ(e.what(), "The database is closed.");
    }
}

// ---------------------------------------------------------------------------------------------
// Transactions: all or nothing, with each operation inside keeping its own all-or-nothing.

class StoreTransactionTest : public StoreCoreTest {
  protected:
    void fail_inserts(const std::string& table, const std::string& when, const std::string& raise) {
        auto lock = store->lock();
        store->connection().exec("CREATE TRIGGER fail_" + table + " BEFORE INSERT ON " + table +
                                 " WHEN " + when + " BEGIN SELECT RAISE(" + raise +
                                 ", 'disk trouble'); END");
    }
    int rows(const std::string& table) {
        return std::stoi(scalar("SELECT count(*) FROM " + table));
    }
};

TEST_F(StoreTransactionTest, AllOrNothing) {
    store->transaction([&] {
        add_tag(*store, "add milk");
        add_note(*store, "milk");
    });
    EXPECT_EQ(rows("tags"), 1);
    EXPECT_EQ(rows("notes"), 1);

    EXPECT_THROW(store->transaction([&] {
        add_tag(*store, "add eggs");
        add_note(*store, "eggs");
        throw std::runtime_error("the reply failed");
    }),
                 std::runtime_error);
    EXPECT_EQ(rows("tags"), 1);
    EXPECT_EQ(rows("notes"), 1);

    // Nested transactions join the open one.
    EXPECT_THROW(store->transaction([&] {
        store->transaction([&] { add_note(*store, "inner"); });
        throw std::runtime_error("outer failed");
    }),
                 std::runtime_error);
    EXPECT_EQ(rows("notes"), 1);
}

TEST_F(StoreTransactionTest, AFailedOperationInsideTakesBackItsOwnPartAlone) {
    fail_inserts("notes", "NEW.body = 'eggs'", "ABORT");
    std::string caught;
    store->transaction([&] {
        add_tag(*store, "call Sam");
        try {
            add_notes(*store, {"milk", "eggs"});
        } catch (const StoreError& e) {
            caught = e.what();
        }
        add_tag(*store, "Sorry");
    });
    EXPECT_NE(caught.find("during add_note: disk trouble"), std::string::npos) << caught;
    EXPECT_EQ(rows("tags"), 2);
    EXPECT_EQ(rows("notes"), 0);  // not even "milk"
}

TEST_F(StoreTransactionTest, NothingIsSavedOnItsOwnAfterTheEngineRolledBack) {
    fail_inserts("notes", "NEW.body = 'eggs'", "ROLLBACK");
    std::string later;
    EXPECT_THROW(store->transaction([&] {
        add_tag(*store, "add milk and eggs");
        try {
            add_notes(*store, {"milk", "eggs"});
        } catch (const StoreError&) {
            // A caller that turns the failure into a reply goes on...
        }
        try {
            add_tag(*store, "Sorry");  // ...and this must not commit by itself.
        } catch (const StoreError& e) {
            later = e.what();
            throw;
        }
    }),
                 StoreError);
    EXPECT_EQ(later, "Database error in " + (dir / "tavrin.db").string() +
                         " during add_tag: the transaction it belongs to was rolled back; none of "
                         "it was saved.");
    EXPECT_EQ(rows("tags"), 0);
    EXPECT_EQ(rows("notes"), 0);

    // The store carries on.
    add_note(*store, "next");
    EXPECT_EQ(rows("notes"), 1);
}

}  // namespace
}  // namespace tavrin
