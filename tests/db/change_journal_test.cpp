// The journal of the last change: what a command changed is reverted exactly (ids, stamps and
// all), a command that changes nothing or fails leaves the journal alone, and a record changed
// since is never overwritten by an undo.
#include <gtest/gtest.h>

#include <stdexcept>

#include "db/change_journal.hpp"
#include "db/store_fixture.hpp"
#include "life/life_tables.hpp"
#include "life/list_table.hpp"
#include "services/task_table.hpp"
#include "support/database_dump.hpp"

namespace tavrin {
namespace {

class ChangeJournalTest : public testing::StoreTest {
  protected:
    // Every table but the journal itself, row by row.
    std::string records() {
        auto lock = store->lock();
        return testing::database_dump(store->connection(), {"change_journal"});
    }

    ChangeJournal journal{*store};
};

TEST_F(ChangeJournalTest, RevertsInsertsUpdatesAndDeletesOfOneCommand) {
    const auto kept = add_task(*store, "Keep me");
    const auto gone = add_list_item(*store, "grocery", "bread");
    const auto bill = add_bill(*store, "Water", 40.0);
    const std::string before = records();

    auto reply = journal.record([&]() -> std::optional<std::string> {
        add_list_items(*store, "grocery", {"eggs", "butter"});
        delete_list_item(*store, gone);
        mark_bill_paid(*store, bill);
        set_task_due(*store, kept, std::string("2026-03-12T09:00:00"));
        return std::string("done");
    });
    EXPECT_EQ(reply, "done");
    ASSERT_NE(records(), before);
    EXPECT_TRUE(journal.last_change().has_value());

    EXPECT_EQ(journal.record([&] { return std::optional<std::string>(journal.undo()); }),
              "Undone: added “eggs”, “butter” to your grocery list and deleted “bread” from your "
              "grocery list and marked “Water” paid and moved “Keep me”.");
    EXPECT_EQ(records(), before);
    EXPECT_FALSE(journal.last_change());
    EXPECT_EQ(journal.undo(), "There's nothing to undo.");
}

TEST_F(ChangeJournalTest, ReadsAndFailuresKeepTheLastChange) {
    journal.record([&] {
        add_task(*store, "Call mom");
        return std::optional<std::string>("added");
    });
    journal.record([&] {
        open_tasks(*store);
        return std::optional<std::string>("read");
    });
    EXPECT_THROW(journal.record([&]() -> std::optional<std::string> {
        add_task(*store, "Half done");
        throw std::runtime_error("failed after a write");
    }),
                 std::runtime_error);
    EXPECT_EQ(scalar("SELECT count(*) FROM tasks WHERE title = 'Half done'"), "0");
    EXPECT_EQ(journal.last_change(), "added “Call mom”");
}

TEST_F(ChangeJournalTest, ARecordChangedSinceIsLeftAlone) {
    journal.record([&] {
        add_list_item(*store, "grocery", "eggs");
        return std::optional<std::string>("added");
    });
    complete_list_item(*store, "grocery", "eggs");
    const std::string before = records();
    EXPECT_EQ(journal.undo(), "I can't undo that: the records it touched have changed since.");
    EXPECT_EQ(records(), before);
    EXPECT_FALSE(journal.last_change());
}

}  // namespace
}  // namespace tavrin
