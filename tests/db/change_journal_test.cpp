// The journal of the last change: what a command changed in the tables handed in is reverted
// exactly (ids, stamps and all) and described in the words their owners give; a command that
// changes nothing or fails leaves the journal alone, and a record changed since is never
// overwritten by an undo.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "db/change_journal.hpp"
#include "db/store_fixture.hpp"
#include "support/database_dump.hpp"

namespace tavrin {
namespace {

// Sets up two tables that the journal is told about and a third, scratch, that it is not. Writes
// made inside record() are journalled; a bare run() changes the store behind the journal's back,
// which the tests use for starting data and for later interference.
class ChangeJournalTest : public testing::StoreTest {
  protected:
    void SetUp() override {
        store->write([&] {
            store->connection().exec(
                "CREATE TABLE shelf_books (id INTEGER PRIMARY KEY, shelf TEXT, title TEXT, "
                "read INTEGER NOT NULL DEFAULT 0);"
                "CREATE TABLE loans (id INTEGER PRIMARY KEY, title TEXT);"
                "CREATE TABLE scratch (id INTEGER PRIMARY KEY, note TEXT);");
        });
    }

    // Every table but the journal itself, row by row.
    std::string records() {
        // The lock is held until the dump is complete, so the text shows one state of the store.
        auto lock = store->lock();
        return testing::database_dump(store->connection(), {"change_journal"});
    }

    // The returned id is meaningful only after an INSERT, since SQLite keeps the last inserted
    // rowid per connection and other statements leave it as it was. It is read inside the same
    // write, before another insert can replace it.
    std::int64_t run(const std::string& sql) {
        return store->write([&] {
            store->connection().exec(sql);
            return sqlite3_last_insert_rowid(store->connection().handle());
        });
    }

    // Runs the work as one journalled command. The fixed reply comes back as the result of
    // record(); if the work throws, the exception reaches the caller instead.
    std::optional<std::string> record(const std::function<void()>& work) {
        return journal.record(tables, [&] {
            work();
            return std::optional<std::string>("done");
        });
    }

    // Handed in books first, as an engine hands in whatever its subsystems contribute; loans
    // are named first all the same.
    RecordTable books{"shelf_books", 20, 2, 1,
                      [](const RecordChange& change, const std::string& titles) {
                          // Additions and deletions name the shelf; whatever remains is an update.
                          // An update that touched the read column is worded "finished", any other
                          // "moved".
                          if (change.kind == RecordChange::Kind::added)
                              return "shelved " + titles + " on " + change.group;
                          if (change.kind == RecordChange::Kind::deleted)
                              return "took " + titles + " off " + change.group;
                          return (change.changed("read") ? "finished " : "moved ") + titles;
                      }};
    RecordTable loans{"loans", 10, 1, -1, [](const RecordChange&, const std::string& titles) {
                          return "lent " + titles;
                      }};
    // Books appear twice on purpose: each change must still be recorded and described once. The
    // list holds pointers to the members above, so those have to be declared first.
    RecordTables tables{&books, &loans, &books};
    ChangeJournal journal{*store};
};

TEST_F(ChangeJournalTest, RevertsInsertsUpdatesAndDeletesOfOneCommand) {
    // Both starting rows are written outside record(), so they belong to the state that the undo
    // must restore and not to the change.
    const auto kept = run("INSERT INTO shelf_books (shelf, title) VALUES ('desk', 'Dune')");
    run("INSERT INTO shelf_books (shelf, title) VALUES ('desk', 'Emma')");
    const std::string before = records();

    // Four statements form one command. Ulysses and Walden were added to the same shelf, so they
    // share a phrase in the description.
    EXPECT_EQ(record([&] {
                  run("INSERT INTO shelf_books (shelf, title) VALUES ('hall', 'Ulysses'), "
                      "('hall', 'Walden')");
                  run("DELETE FROM shelf_books WHERE title = 'Emma'");
                  run("UPDATE shelf_books SET read = 1 WHERE id = " + std::to_string(kept));
                  run("INSERT INTO loans (title) VALUES ('Persuasion')");
              }),
              "done");
    ASSERT_NE(records(), before);
    // The wording does not follow the order of execution: loans come first, then the books as
    // added, changed and deleted, although the DELETE ran before the UPDATE.
    EXPECT_EQ(journal.last_change(),
              "lent “Persuasion” and shelved “Ulysses”, “Walden” on hall and finished “Dune” and "
              "took “Emma” off desk");

    // The undo itself runs as a recorded command, as a user's request would. Its writes must not
    // become a new change, or last_change() below would still have something to report.
    EXPECT_EQ(journal.record(tables, [&] { return std::optional<std::string>(journal.undo()); }),
              "Undone: lent “Persuasion” and shelved “Ulysses”, “Walden” on hall and finished "
              "“Dune” and took “Emma” off desk.");
    // Emma must be back under her old id, because the dump compares complete rows.
    EXPECT_EQ(records(), before);
    EXPECT_FALSE(journal.last_change());
    EXPECT_EQ(journal.undo(), "There's nothing to undo.");
}

TEST_F(ChangeJournalTest, ReadsFailuresAndTablesNotHandedInKeepTheLastChange) {
    record([&] { run("INSERT INTO loans (title) VALUES ('Emma')"); });
    // Neither this read nor the scratch insert after it may displace the loan as the last change.
    record([&] { run("SELECT count(*) FROM loans"); });
    record([&] { run("INSERT INTO scratch (note) VALUES ('not a record')"); });
    // The exception passes through record(), and the row written before it is rolled back.
    EXPECT_THROW(record([&] {
                     run("INSERT INTO loans (title) VALUES ('Half done')");
                     throw std::runtime_error("failed after a write");
                 }),
                 std::runtime_error);
    EXPECT_EQ(scalar("SELECT count(*) FROM loans WHERE title = 'Half done'"), "0");
    EXPECT_EQ(journal.last_change(), "lent “Emma”");

    EXPECT_EQ(journal.undo(), "Undone: lent “Emma”.");
    EXPECT_EQ(scalar("SELECT count(*) FROM loans"), "0");
    // The undo reverts the loan only; the scratch row was never part of a recorded change.
    EXPECT_EQ(scalar("SELECT count(*) FROM scratch"), "1");
}

TEST_F(ChangeJournalTest, ARecordChangedSinceIsLeftAlone) {
    record([&] { run("INSERT INTO shelf_books (shelf, title) VALUES ('desk', 'Emma')"); });
    // Made outside record(), so the row no longer looks the way the journal left it.
    run("UPDATE shelf_books SET read = 1 WHERE title = 'Emma'");
    const std::string before = records();
    EXPECT_EQ(journal.undo(), "I can't undo that: the records it touched have changed since.");
    EXPECT_EQ(records(), before);
    // A refused undo also clears the entry, so asking again does not meet the same refusal.
    EXPECT_FALSE(journal.last_change());
}

}  // namespace
}  // namespace tavrin
