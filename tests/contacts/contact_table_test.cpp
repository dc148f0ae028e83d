// The contacts, companies and notes tables read and written directly.
#include <gtest/gtest.h>

#include <chrono>

#include "contacts/contact_table.hpp"
#include "db/store_fixture.hpp"

namespace tavrin {
namespace {

using testing::StoreTest;
using namespace std::chrono;

TEST_F(StoreTest, Companies) {
    auto id = upsert_company(*store, "  ACME ", "acme.com", "first notes");
    EXPECT_EQ(upsert_company(*store, "acme", "", ""), id);
    auto c = get_company(*store, id);
    EXPECT_EQ(c->name, "ACME");
    EXPECT_EQ(c->domain, "");  // an empty domain clears it
    EXPECT_EQ(c->notes, "first notes");  // empty notes keep it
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
    struct Case {
        const char* query;
        std::size_t count;
    } cases[] = {{"sam", 3}, {"ACME", 0}, {"new.com", 1}, {"Zoe_Smith", 2}, {"zoe%smith", 2}, {"", 7}, {"nobody", 0}};
    for (const auto& q : cases) EXPECT_EQ(search_contacts(*store, q.query, 50).size(), q.count) << q.query;
    auto sorted = search_contacts(*store, "");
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
    EXPECT_EQ(all[1].contact_name, std::nullopt);
    auto sams = list_crm_notes(*store, sam);
    ASSERT_EQ(sams.size(), 2u);
    EXPECT_EQ(sams[1].body, "first");
}

}  // namespace
}  // namespace tavrin
