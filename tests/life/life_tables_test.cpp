// The lists, bills, health log and medication tables read and written directly.
#include <gtest/gtest.h>

#include <chrono>

#include "db/store_fixture.hpp"
#include "life/life_tables.hpp"
#include "life/list_table.hpp"
#include "util/text.hpp"

namespace tavrin {
namespace {

using testing::StoreTest;
using namespace std::chrono;

// Names and bodies are trimmed and list names are lowercased on the way in, and a blank name means
// grocery, so the first three adds share one list. Open items come back oldest first, while
// completing picks the newest match.
TEST_F(StoreTest, LifeLists) {
    add_list_item(*store, "  Grocery ", " milk ");
    add_list_item(*store, "", "eggs");
    add_list_item(*store, "grocery", "oat milk");
    add_list_item(*store, "errands", "post office");
    auto items = list_open_items(*store, "GROCERY");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].body, "milk");
    EXPECT_EQ(items[0].list_name, "grocery");

    auto done = complete_list_item(*store, "grocery", "MILK");
    // The query matches inside a body and ignores case, so "MILK" fits both milk and oat milk. The
    // returned item is a copy from before the update, which is why its done flag is still false.
    ASSERT_TRUE(done);
    EXPECT_EQ(done->body, "oat milk");  // newest match first
    EXPECT_FALSE(done->done);
    EXPECT_EQ(complete_list_item(*store, "", "")->body, "eggs");  // empty query: newest open item
    EXPECT_FALSE(complete_list_item(*store, "grocery", "bread"));
    EXPECT_EQ(list_open_items(*store, "grocery").size(), 1u);
    EXPECT_EQ(clear_completed_list_items(*store, "grocery"), 2);
    EXPECT_EQ(clear_completed_list_items(*store, "grocery"), 0);
    EXPECT_EQ(list_open_items(*store, "errands").size(), 1u);
}

// Unpaid bills sort by due date with undated ones last: netflix (20 March), rent (1 April), then
// gym.
TEST_F(StoreTest, Bills) {
    auto rent = add_bill(*store, " Rent ", 1200.0, "2026-04-01T00:00:00");
    auto netflix = add_bill(*store, "Netflix", 15.49, "2026-03-20T00:00:00");
    auto gym = add_bill(*store, "Gym");
    auto unpaid = list_bills(*store);
    ASSERT_EQ(unpaid.size(), 3u);
    EXPECT_EQ(unpaid[0].id, netflix);
    EXPECT_EQ(unpaid[1].id, rent);
    EXPECT_EQ(unpaid[1].name, "Rent");
    EXPECT_EQ(unpaid[2].amount, std::nullopt);

    // The cutoff is the last second of March, so rent, due one second later, is left out, and so
    // is gym, which has no due date.
    auto due = bills_due_soon(*store, "2026-03-31T23:59:59");
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].id, netflix);

    auto paid = mark_bill_paid(*store, "NETFLIX");
    ASSERT_TRUE(paid);
    EXPECT_FALSE(paid->paid);
    EXPECT_EQ(mark_bill_paid(*store, "")->id, gym);  // empty query: newest unpaid bill
    auto all = list_bills(*store, false);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].id, gym);
    EXPECT_TRUE(all[0].paid);
    EXPECT_EQ(all[0].paid_at, all[0].updated_at);
    EXPECT_EQ(list_bills(*store).size(), 1u);
}

TEST_F(StoreTest, HealthAndMedications) {
    // A fixed clock gives the first two entries the same logged_at, so their order depends on the
    // row tie-break alone.
    store->set_time_source([] { return sys_days{2026y / March / 11} + 14h; });
    add_health_entry(*store, " Water ", "water", "", 2.0, "glasses");
    add_health_entry(*store, "", "felt tired");
    add_health_entry(*store, "workout", "run", "5k", 30.0, "minutes", "2026-03-12T07:00:00");
    auto all = list_health_entries(*store);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].title, "run");  // logged_at descending, then newest row first
    EXPECT_EQ(all[0].logged_at, "2026-03-12T07:00:00");
    EXPECT_EQ(all[1].title, "felt tired");
    EXPECT_EQ(all[1].kind, "note");
    EXPECT_EQ(all[2].title, "water");
    auto water = list_health_entries(*store, 30, " WATER");
    ASSERT_EQ(water.size(), 1u);
    EXPECT_EQ(water[0].amount, 2.0);
    EXPECT_EQ(water[0].logged_at, "2026-03-11T14:00:00+00:00");

    auto med = upsert_medication(*store, " Vitamin D ", "morning", "1000 IU");
    // The name matches without regard to case, the empty schedule leaves "morning" in place, and
    // the non-empty notes replace the old ones.
    EXPECT_EQ(upsert_medication(*store, "vitamin d", "", "2000 IU"), med);
    auto meds = list_medications(*store);
    ASSERT_EQ(meds.size(), 1u);
    EXPECT_EQ(meds[0].schedule, "morning");
    EXPECT_EQ(meds[0].notes, "2000 IU");
    {
        // The raw connection is used under the store's lock, and the block releases it before the
        // next store call.
        auto lock = store->lock();
        store->connection().exec("UPDATE medications SET active = 0");
    }
    EXPECT_NE(upsert_medication(*store, "Vitamin D"), med);  // only active rows match
    EXPECT_EQ(list_medications(*store).size(), 1u);
    EXPECT_EQ(list_medications(*store, false).size(), 2u);
}

TEST(StoreLists, NormalizesNames) {
    EXPECT_EQ(normalize_list_name(""), "grocery");
    EXPECT_EQ(normalize_list_name("  "), "grocery");
    EXPECT_EQ(normalize_list_name(" Packing "), "packing");
}

}  // namespace
}  // namespace tavrin
