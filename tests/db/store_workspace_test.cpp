/*
 * Runs the store's table functions against the database that the StoreTest fixture supplies as
 * *store. A test writes rows through the upsert, add and replace functions, then reads them back
 * through the get, list and search functions to check matching, order and the handling of empty
 * values. Steps inside a test build on rows left by earlier ones, so adding or moving a write
 * changes the counts and positions checked after it, and those counts assume a store that starts
 * empty. The list-name check at the end needs no store.
 */
#include "contacts/contact_table.hpp"
#include "db/store_fixture.hpp"
#include "documents/document_table.hpp"
#include "life/life_tables.hpp"
#include "life/list_table.hpp"
#include "support/time_zone.hpp"
#include "travel/trip_table.hpp"
#include "util/text.hpp"

namespace tavrin {
namespace {

using testing::StoreTest;
using namespace std::chrono;

TEST_F(StoreTest, Companies) {
    auto id = upsert_company(*store, "  ACME ", "acme.com", "first notes");
    // The match ignores case and outer blanks, so this updates the first row, and the name keeps
    // its first spelling, ACME.
    EXPECT_EQ(upsert_company(*store, "acme", "", ""), id);
    auto c = get_company(*store, id);
    EXPECT_EQ(c->name, "ACME");
    EXPECT_EQ(c->domain, "");  // an empty domain clears it
    EXPECT_EQ(c->notes, "first notes");  // empty notes keep it
    // Case folding has to reach beyond ASCII here. C++ leaves the order of the two calls open,
    // which does not matter as both must return the same id.
    EXPECT_EQ(upsert_company(*store, "Ärzte GmbH"), upsert_company(*store, "ÄRZTE GMBH", "", "n"));
    try {
        upsert_company(*store, "   ");
        FAIL();
    } catch (const StoreError& e) {
        EXPECT_STREQ(e.what(), "Company name required");
    }
}

TEST_F(StoreTest, ContactsUpsertAndSearch) {
    auto id = upsert_contact(*store, "google", "p1", {"Sam Lee", "sam@x.com", "555", "Acme", "CTO", "met at expo"});
    EXPECT_EQ(upsert_contact(*store, "google", "p1", {"Sam Lee", "sam@new.com", "", "", "", ""}), id);
    auto c = get_contact(*store, id);
    EXPECT_EQ(c->email, "sam@new.com");
    EXPECT_EQ(c->phone, "");  // replaced, empty included
    EXPECT_EQ(c->notes, "met at expo");  // notes kept when empty
    EXPECT_EQ(list_contacts(*store).size(), 1u);

    // Rows from the phone may repeat a (source, external id) pair; and no id always inserts.
    EXPECT_NE(upsert_contact(*store, "sync", "", {"Sam Lee"}), upsert_contact(*store, "sync", "", {"Sam Lee"}));
    EXPECT_EQ(get_contact(*store, upsert_contact(*store, "local", "", {"", "only@mail.com"}))->name, "only@mail.com");
    EXPECT_EQ(get_contact(*store, upsert_contact(*store, "local", "", {" ", " "}))->name, "Unknown");

    upsert_contact(*store, "local", "", {"Zoe_Smith"});
    upsert_contact(*store, "local", "", {"ZoeXSmith"});
    // Seven rows exist by now: three named Sam Lee, one named by its email, Unknown and the two
    // Zoe rows. ACME finds none because the second google upsert emptied the company. The
    // underscore and the percent sign act as wildcards, so Zoe_Smith also matches ZoeXSmith.
    struct Case {
        const char* query;
        std::size_t count;
    } cases[] = {{"sam", 3}, {"ACME", 0}, {"new.com", 1}, {"Zoe_Smith", 2}, {"zoe%smith", 2}, {"", 7}, {"nobody", 0}};
    for (const auto& q : cases) EXPECT_EQ(search_contacts(*store, q.query, 50).size(), q.count) << q.query;
    auto sorted = search_contacts(*store, "");
    // The order goes by character code, capitals before small letters, which is why Sam Lee
    // precedes the row named by its lower-case email.
    EXPECT_EQ(sorted.front().name, "Sam Lee");  // name ascending
    EXPECT_EQ(search_contacts(*store, "", 2).size(), 2u);
}

TEST_F(StoreTest, CrmNotes) {
    auto sam = upsert_contact(*store, "local", "", {"Sam"});
    add_crm_note(*store, sam, "  first  ");
    add_crm_note(*store, std::nullopt, "about a company", upsert_company(*store, "Acme"));
    add_crm_note(*store, sam, "second");
    auto all = list_crm_notes(*store);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].body, "second");
    EXPECT_EQ(all[0].contact_name, "Sam");
    // The middle note was filed under a company alone, so it has no contact name and drops out of
    // the list for one contact below.
    EXPECT_EQ(all[1].contact_name, std::nullopt);
    auto sams = list_crm_notes(*store, sam);
    ASSERT_EQ(sams.size(), 2u);
    EXPECT_EQ(sams[1].body, "first");
}

TEST_F(StoreTest, TripsUpcomingAndAll) {
    testing::ScopedTimeZone tz("UTC");
    // Pins the clock to 11 March 2026, 14:37 UTC, so the trips below stay one day past and one day
    // ahead whenever the test runs.
    store->set_time_source([] { return sys_days{2026y / March / 11} + 14h + 37min; });
    auto yesterday = add_trip(*store, "Past", "Oslo", "2026-03-10T09:00:00");
    auto undated = add_trip(*store, "Someday", "Lisbon");
    auto tomorrow = add_trip(*store, "Berlin", "Berlin", "2026-03-12T08:00:00", "2026-03-14T20:00:00", "", "ABC123");
    auto up = list_trips(*store);
    // Upcoming trips leave out the one dated 10 March but keep the undated one, placed after the
    // dated trip.
    ASSERT_EQ(up.size(), 2u);
    EXPECT_EQ(up[0].id, tomorrow);
    EXPECT_EQ(up[0].confirmation, "ABC123");
    EXPECT_EQ(up[1].id, undated);
    auto all = list_trips(*store, false);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2].id, yesterday);
}

TEST_F(StoreTest, DocumentIndex) {
    std::string long_snippet(5000, 'x');
    long_snippet.replace(3998, 2, "é");  // a two-byte character straddling the cut
    std::vector<DocumentInput> rows = {
        {"/d/old.pdf", "old.pdf", ".pdf", 100, 1000.0, "quarterly report"},
        {"/d/new.txt", "new.txt", ".txt", std::nullopt, 2000.0, long_snippet},
        {"/d/none", "none", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    EXPECT_EQ(replace_document_index(*store, rows), 3);
    auto found = search_documents(*store, "");
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].name, "new.txt");  // newest first, no mtime last
    EXPECT_EQ(found[1].name, "old.pdf");
    EXPECT_EQ(found[2].mtime, std::nullopt);
    EXPECT_EQ(found[0].size, 0);
    // The é fills bytes 3998 and 3999, so 4000 bytes would hold 3999 characters; reaching 4000
    // shows that the limit counts characters.
    EXPECT_EQ(utf8_length(found[0].snippet), 4000u);
    EXPECT_EQ(found[0].indexed_at, found[1].indexed_at);
    EXPECT_EQ(search_documents(*store, "REPORT").size(), 1u);
    EXPECT_EQ(search_documents(*store, "/d/").size(), 3u);
    EXPECT_EQ(search_documents(*store, "", 1).size(), 1u);

    EXPECT_EQ(replace_document_index(*store, {}), 0);
    EXPECT_TRUE(search_documents(*store, "").empty());
}

TEST_F(StoreTest, LifeLists) {
    add_list_item(*store, "  Grocery ", " milk ");
    // A blank list name means grocery, so this line and the ones just before and after it fill one
    // list.
    add_list_item(*store, "", "eggs");
    add_list_item(*store, "grocery", "oat milk");
    add_list_item(*store, "errands", "post office");
    auto items = list_open_items(*store, "GROCERY");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].body, "milk");
    EXPECT_EQ(items[0].list_name, "grocery");

    // MILK matches part of the text, so both milk and oat milk qualify. The returned item shows
    // its state before completion, hence done is still false.
    auto done = complete_list_item(*store, "grocery", "MILK");
    ASSERT_TRUE(done);
    EXPECT_EQ(done->body, "oat milk");  // newest match first
    EXPECT_FALSE(done->done);
    // The errands item is newer, but the blank list name limits the choice to grocery.
    EXPECT_EQ(complete_list_item(*store, "", "")->body, "eggs");  // empty query: newest open item
    EXPECT_FALSE(complete_list_item(*store, "grocery", "bread"));
    EXPECT_EQ(list_open_items(*store, "grocery").size(), 1u);
    EXPECT_EQ(clear_completed_list_items(*store, "grocery"), 2);
    EXPECT_EQ(clear_completed_list_items(*store, "grocery"), 0);
    EXPECT_EQ(list_open_items(*store, "errands").size(), 1u);
}

TEST_F(StoreTest, Bills) {
    auto rent = add_bill(*store, " Rent ", 1200.0, "2026-04-01T00:00:00");
    auto netflix = add_bill(*store, "Netflix", 15.49, "2026-03-20T00:00:00");
    auto gym = add_bill(*store, "Gym");
    auto unpaid = list_bills(*store);
    // Unpaid bills sort by due date, 20 March before 1 April, and the one without a date comes
    // last.
    ASSERT_EQ(unpaid.size(), 3u);
    EXPECT_EQ(unpaid[0].id, netflix);
    EXPECT_EQ(unpaid[1].id, rent);
    EXPECT_EQ(unpaid[1].name, "Rent");
    EXPECT_EQ(unpaid[2].amount, std::nullopt);

    // Rent falls due one second after this limit and Gym has no date, so neither is listed.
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
    // With no time given, the clock's value is stored with a UTC offset, while the caller's own
    // string above came back unchanged.
    EXPECT_EQ(water[0].logged_at, "2026-03-11T14:00:00+00:00");

    auto med = upsert_medication(*store, " Vitamin D ", "morning", "1000 IU");
    EXPECT_EQ(upsert_medication(*store, "vitamin d", "", "2000 IU"), med);
    auto meds = list_medications(*store);
    ASSERT_EQ(meds.size(), 1u);
    EXPECT_EQ(meds[0].schedule, "morning");
    EXPECT_EQ(meds[0].notes, "2000 IU");
    {
        // The raw connection is used under the store's lock, and the inner block releases it
        // before the table functions run again.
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
