#include <gtest/gtest.h>

#include <string>

#include "contacts_fixture.hpp"
#include "db/sqlite.hpp"
#include "support/log_capture.hpp"
#include "util/text.hpp"

namespace tavrin::testing {
namespace {

using ContactsServiceTest = ContactsTest;

// ContactsService is neither copyable nor movable: each test builds its own in place.
#define CONTACTS ContactsService contacts(*store, settings(), providers())

TEST_F(ContactsServiceTest, SyncFollowsEveryPageOfBothProviders) {
    people_pages = {{person("people/c1", "Ana Ruiz", "ana@example.com", "Acme"),
                     person("people/c2", "Bo Li", "bo@example.com")},
                    {person("people/c3", "Cy Park", "cy@example.com")},
                    {person("people/c4", "Di Moss", "di@example.com", "acme"),
                     json{{"etag", "no-resource-name"}}}};
    graph_pages = {
        {graph_contact("g1", "Ed Fox", "ed@example.com")},
        {graph_contact("g2", "Flo Hart", "flo@example.com"), json{{"displayName", "no id"}}}};
    CONTACTS;

    const auto counts = contacts.sync_all();
    EXPECT_EQ(counts, (std::map<std::string, int>{{"google", 4}, {"outlook_graph", 2}}));

    const auto people = requests_to("/v1/people/me/connections");
    ASSERT_EQ(people.size(), 3u);
    for (std::size_t i = 0; i < people.size(); ++i) {
        const auto& p = people[i].params;
        EXPECT_EQ(p.find("personFields")->second,
                  "names,emailAddresses,phoneNumbers,organizations");
        EXPECT_EQ(p.find("pageSize")->second, "100");
        EXPECT_EQ(people[i].header("Authorization"), std::string("Bearer ") + kContactsGoogleToken);
        if (i == 0)
            EXPECT_EQ(p.count("pageToken"), 0u);
        else
            EXPECT_EQ(p.find("pageToken")->second, "page-" + std::to_string(i));
    }
    const auto graph = requests_to("/v1.0/me/contacts");
    ASSERT_EQ(graph.size(), 2u);
    EXPECT_EQ(graph[0].params.find("$top")->second, "50");
    EXPECT_EQ(graph[0].params.find("$select")->second,
              "id,displayName,emailAddresses,businessPhones,mobilePhone,companyName,jobTitle");
    EXPECT_EQ(graph[1].params.find("page")->second, "1");
    EXPECT_EQ(graph[1].header("Authorization"), std::string("Bearer ") + kContactsGraphToken);

    EXPECT_EQ(scalar("SELECT COUNT(*) FROM contacts WHERE source='google'"), "4");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM contacts WHERE source='outlook_graph'"), "2");
    // Companies match without regard to case: Acme and acme are one.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM companies"), "1");

    // A second run updates the same rows.
    people_pages[0][0]["names"][0]["displayName"] = "Ana Ruiz-Soto";
    EXPECT_EQ(contacts.sync_all().at("google"), 4);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM contacts"), "6");
    EXPECT_EQ(scalar("SELECT name FROM contacts WHERE external_id='people/c1'"), "Ana Ruiz-Soto");
    // Both providers live on this one fake host: all ten pages of the two syncs went over one
    // connection.
    EXPECT_EQ(server.connections(), 1u);
}

TEST_F(ContactsServiceTest, AFailingProviderLeavesTheOthersCount) {
    // Each case breaks one provider and expects -1 for it, while the other still delivers its
    // single contact.
    struct Case {
        const char* name;
        int people_status, graph_status;
        bool google_connected, graph_connected;
        int google, outlook;
        // Text the log must contain, level included. Despite the field's name, the two cases
        // without a sign-in expect an info line here.
        const char* warning;
    } cases[] = {
        {"people refuses", 403, 200, true, true, -1, 1, "warning tavrin.contacts: Google People sync failed: "},
        {"graph refuses", 200, 500, true, true, 1, -1, "warning tavrin.contacts: Graph contacts sync failed: "},
        // A provider without a sign-in is no warning.
        {"google not connected", 200, 200, false, true, -1, 1,
         "info tavrin.contacts: Google People not synchronised: Google not connected — cannot sync People "
         "contacts."},
        {"graph not connected", 200, 200, true, false, 1, -1,
         "info tavrin.contacts: Graph contacts not synchronised: Outlook Graph not connected"},
    };
    // All cases share the test's store, so rows from earlier rounds are still there. The expected
    // count remains 1 because it covers the contacts handled in this run, not the rows newly
    // created.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        people_pages = {{person("people/c1", "Ana Ruiz", "ana@example.com")}};
        graph_pages = {{graph_contact("g1", "Ed Fox", "ed@example.com")}};
        people_status = c.people_status;
        graph_status = c.graph_status;
        google_connected = c.google_connected;
        graph_connected = c.graph_connected;
        CONTACTS;
        // Must exist before sync_all, or the lines checked below would not be captured.
        LogCapture log("tavrin.contacts");
        const auto counts = contacts.sync_all();
        EXPECT_EQ(counts.at("google"), c.google);
        EXPECT_EQ(counts.at("outlook_graph"), c.outlook);
        // A failed provider stays in the map with -1; it is not left out.
        EXPECT_EQ(counts.size(), 2u);
        EXPECT_NE(log.text().find(c.warning), std::string::npos)
            << log.text();
    }
}

TEST_F(ContactsServiceTest, NeitherConnectedGivesTwoFailuresAndNoWarning) {
    google_connected = false;
    graph_connected = false;
    CONTACTS;
    LogCapture log("tavrin.contacts");
    EXPECT_EQ(contacts.sync_all(),
              (std::map<std::string, int>{{"google", -1}, {"outlook_graph", -1}}));
    const std::string text = log.text();
    EXPECT_NE(text.find("info tavrin.contacts: Google People not synchronised"), std::string::npos);
    EXPECT_NE(text.find("info tavrin.contacts: Graph contacts not synchronised"), std::string::npos);
    // Searches the whole captured text, so a warning from either provider fails the test.
    EXPECT_EQ(text.find("warning"), std::string::npos) << text;
    // Without a token no request goes out at all, not even an unauthorised one.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ContactsServiceTest, AFailedPageWritesNothingOfThatProvider) {
    people_pages = {{person("people/c1", "Ana Ruiz", "ana@example.com")},
                    {person("people/c2", "Bo Li", "bo@example.com")},
                    {person("people/c3", "Cy Park", "cy@example.com")}};
    // Index 2 is the third page, so c1 and c2 have already been delivered when the failure comes.
    // Neither may be left in the table.
    people_fail_page = 2;
    // The empty second page is there to make the fake server emit a next link; with a single page
    // there would be none to refuse.
    graph_pages = {{graph_contact("g1", "Ed Fox", "ed@example.com")}, {}};
    // The Graph's next page lies outside the configured service: the token is not sent there.
    graph_next_base = "http://127.0.0.1:" + std::to_string(closed_port()) + "/v1.0";
    CONTACTS;
    EXPECT_EQ(contacts.sync_all(),
              (std::map<std::string, int>{{"google", -1}, {"outlook_graph", -1}}));
    // The failing third page counts as a request too. The Graph side stops at one, since its link
    // is refused before anything is sent to this server.
    EXPECT_EQ(requests_to("/v1/people/me/connections").size(), 3u);
    EXPECT_EQ(requests_to("/v1.0/me/contacts").size(), 1u);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM contacts"), "0");

    // With both faults cleared, the same service object syncs everything, so a failed run must
    // leave nothing behind that blocks the next one.
    people_fail_page = -1;
    graph_next_base.clear();
    EXPECT_EQ(contacts.sync_all(),
              (std::map<std::string, int>{{"google", 3}, {"outlook_graph", 1}}));
}

TEST_F(ContactsServiceTest, NoNameOrAddressReachesTheLogAboveDebug) {
    people_pages = {{person("people/c1", "Ana Ruiz", "ana@example.com", "Acme")}};
    graph_pages = {{graph_contact("g1", "Ed Fox", "ed@example.com")}};
    CONTACTS;
    // Capturing from info upwards leaves debug lines out of the text, and these may hold personal
    // data.
    LogCapture log("tavrin.contacts", spdlog::level::info);
    contacts.sync_all();
    const std::string text = log.text();
    // These two checks come first because the searches below would also pass on an empty log. The
    // expected lines carry counts only.
    EXPECT_NE(text.find("info tavrin.contacts: Google People sync contacts=1"), std::string::npos);
    EXPECT_NE(text.find("info tavrin.contacts: Graph contacts sync count=1"), std::string::npos);
    for (const char* secret :
         {"Ana", "ana@", "Acme", "Ed Fox", "ed@", kContactsGoogleToken, kContactsGraphToken})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

TEST_F(ContactsServiceTest, SyncRefusesToRunInsideAStoreTransaction) {
    CONTACTS;
    // The exception has to travel out through the transaction call. A sync that ran here would
    // keep the transaction open for the length of its HTTP requests, so the refusal must come
    // before the first one.
    EXPECT_THROW(store->transaction([&] { contacts.sync_all(); }), OutsideTransactionRequired);
    EXPECT_TRUE(server.requests().empty());
}

TEST(ContactFields, GooglePeople) {
    struct Case {
        const char* name;
        json person;
        // nullopt means that the conversion must yield no contact; the remaining expected values
        // are then not compared.
        std::optional<std::string> id;
        std::string contact_name, email, phone, company, title;
    } cases[] = {
        {"display name and firsts",
         {{"resourceName", "people/1"},
          {"names", {{{"displayName", "Ana Ruiz"}, {"givenName", "Ana"}}, {{"displayName", "X"}}}},
          {"emailAddresses", {{{"value", "ana@example.com"}}, {{"value", "a2@example.com"}}}},
          {"phoneNumbers", {{{"value", "+1 555 0100"}}}},
          {"organizations", {{{"name", "Acme"}, {"title", "CFO"}}}}},
         "people/1",
         "Ana Ruiz",
         "ana@example.com",
         "+1 555 0100",
         "Acme",
         "CFO"},
        {"given name when no display name",
         {{"resourceName", "people/2"}, {"names", {{{"givenName", "Bo"}}}}},
         "people/2",
         "Bo",
         "",
         "",
         "",
         ""},
        {"no names: the e-mail",
         {{"resourceName", "people/3"}, {"emailAddresses", {{{"value", "cy@example.com"}}}}},
         "people/3",
         "cy@example.com",
         "cy@example.com",
         "",
         "",
         ""},
        {"neither: Unknown", {{"resourceName", "people/4"}}, "people/4", "Unknown", "", "", "", ""},
        {"no resource name",
         {{"names", {{{"displayName", "Di"}}}}},
         std::nullopt,
         "",
         "",
         "",
         "",
         ""},
        {"not an object", json::array(), std::nullopt, "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto contact = contact_from_google_person(c.person);
        // A mismatch leaves the test at once, which keeps the dereferences below from reaching an
        // empty optional.
        ASSERT_EQ(contact.has_value(), c.id.has_value());
        if (!contact) continue;
        EXPECT_EQ(contact->external_id, *c.id);
        EXPECT_EQ(contact->fields.name, c.contact_name);
        EXPECT_EQ(contact->fields.email, c.email);
        EXPECT_EQ(contact->fields.phone, c.phone);
        EXPECT_EQ(contact->fields.company, c.company);
        EXPECT_EQ(contact->fields.title, c.title);
    }
}

TEST(ContactFields, GraphContacts) {
    // The phone is the first business number, or the mobile number when the business list is
    // empty. An empty display name counts as missing, and a JSON null is treated like an absent
    // key, so the g4 case ends up as "Unknown" with empty fields.
    struct Case {
        const char* name;
        json contact;
        std::optional<std::string> id;
        std::string contact_name, email, phone, company, title;
    } cases[] = {
        {"business phone first",
         {{"id", "g1"},
          {"displayName", "Ed Fox"},
          {"emailAddresses", {{{"address", "ed@example.com"}}, {{"address", "e2@example.com"}}}},
          {"businessPhones", {"+1 555 0101", "+1 555 0102"}},
          {"mobilePhone", "+1 555 0199"},
          {"companyName", "Initech"},
          {"jobTitle", "Engineer"}},
         "g1",
         "Ed Fox",
         "ed@example.com",
         "+1 555 0101",
         "Initech",
         "Engineer"},
        {"mobile phone without business phones",
         {{"id", "g2"},
          {"displayName", "Flo"},
          {"businessPhones", json::array()},
          {"mobilePhone", "+1 555 0199"}},
         "g2",
         "Flo",
         "",
         "+1 555 0199",
         "",
         ""},
        {"no name: the e-mail",
         {{"id", "g3"},
          {"displayName", ""},
          {"emailAddresses", {{{"address", "gus@example.com"}}}}},
         "g3",
         "gus@example.com",
         "gus@example.com",
         "",
         "",
         ""},
        {"nulls everywhere: Unknown",
         {{"id", "g4"},
          {"displayName", nullptr},
          {"mobilePhone", nullptr},
          {"companyName", nullptr}},
         "g4",
         "Unknown",
         "",
         "",
         "",
         ""},
        {"no id", {{"displayName", "Hal"}}, std::nullopt, "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto contact = contact_from_graph(c.contact);
        // Rejected entries are compared by absence alone; for the others every field is checked,
        // including those expected to be empty.
        ASSERT_EQ(contact.has_value(), c.id.has_value());
        if (!contact) continue;
        EXPECT_EQ(contact->external_id, *c.id);
        EXPECT_EQ(contact->fields.name, c.contact_name);
        EXPECT_EQ(contact->fields.email, c.email);
        EXPECT_EQ(contact->fields.phone, c.phone);
        EXPECT_EQ(contact->fields.company, c.company);
        EXPECT_EQ(contact->fields.title, c.title);
    }
}

TEST_F(ContactsServiceTest, LocalContactsAreKeyedByIdThenAddressThenName) {
    CONTACTS;
    // The arguments run name, email, phone, company, title, external id. With no id given, the
    // address is the key, so the next call finds the same row and replaces its name.
    const auto a = contacts.upsert_local("Jordan Lee", "jordan@example.com", "", "Acme");
    EXPECT_EQ(contacts.upsert_local("Jordan A. Lee", "jordan@example.com"), a);
    const auto b = contacts.upsert_local("Sam");
    EXPECT_NE(b, a);
    // Sam has neither id nor address, so the name itself is the key. Adding a phone number does
    // not change that key, and the row is found again.
    EXPECT_EQ(contacts.upsert_local("Sam", "", "+1 555"), b);
    // An explicit id takes precedence over the name "Someone" and is stored as it stands.
    const auto c = contacts.upsert_local("Someone", "", "", "", "", "crm-7");
    EXPECT_EQ(scalar("SELECT external_id FROM contacts WHERE id=" + std::to_string(c)), "crm-7");
    EXPECT_EQ(scalar("SELECT external_id FROM contacts WHERE id=" + std::to_string(b)), "Sam");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM companies WHERE name='Acme'"), "1");
    EXPECT_EQ(contacts.search("jordan").at(0).name, "Jordan A. Lee");
}

TEST_F(ContactsServiceTest, CrmSummary) {
    CONTACTS;
    EXPECT_EQ(contacts.crm_summary(),
              "CRM is empty. Sync Google/Outlook contacts or add someone locally.");
    for (int i = 1; i <= 30; ++i)
        contacts.upsert_local("Person " + std::to_string(i));
    std::string summary = contacts.crm_summary();
    // rfind with position 0 can match only at the start, so this tests the prefix. The header
    // counts 30 contacts, while the 13 lines are that header and twelve contacts.
    EXPECT_EQ(summary.rfind("CRM summary — 30 contact(s) shown:\n", 0), 0u) << summary;
    EXPECT_EQ(split(summary, "\n").size(), 13u);
    EXPECT_EQ(summary.find("Recent notes:"), std::string::npos);

    const auto ana = contacts.upsert_local("Ana Ruiz", "ana@example.com", "", "Acme");
    // The padding is trimmed first, leaving 150 characters. The summary then shortens the note to
    // 97 characters plus "...", 100 in all.
    contacts.add_note(ana, "  " + std::string(150, 'x') + "  ");
    contacts.add_note(ana, "short note");
    summary = contacts.crm_summary();
    const auto lines = split(summary, "\n");
    EXPECT_EQ(lines.at(1), "• Ana Ruiz — Acme — ana@example.com");
    // One header, twelve contacts, the notes heading and two notes make 16 lines. The newer note
    // comes first although it was added last.
    ASSERT_EQ(lines.size(), 16u) << summary;
    EXPECT_EQ(lines.at(13), "Recent notes:");
    EXPECT_EQ(lines.at(14), "• [contact " + std::to_string(ana) + "] short note");
    EXPECT_EQ(lines.at(15),
              "• [contact " + std::to_string(ana) + "] " + std::string(97, 'x') + "...");
    // A limit of 1 returns the newest note.
    EXPECT_EQ(contacts.list_recent_interactions(1).at(0).body, "short note");
}

}  // namespace
}  // namespace tavrin::testing
