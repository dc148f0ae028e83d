#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "commands/command_registry.hpp"
#include "contacts/commands.hpp"
#include "contacts/contact_table.hpp"
#include "contacts_fixture.hpp"
#include "db/sqlite.hpp"
#include "util/text.hpp"

namespace tavrin::testing {
namespace {

class ContactsCommandsTest : public ContactsTest {
  protected:
    void SetUp() override {
        ContactsTest::SetUp();
        contacts = std::make_unique<ContactsService>(*store, settings(), providers());
        register_contacts_commands(registry, contacts.get());
    }

    // The registry's steps in cascade order, as the local engine runs them.
    std::optional<std::string> reply(const std::string& utterance) {
        const std::string text = trim(utterance);
        const std::string lower = to_lower(text);
        return registry.run(CommandRequest{text, lower, std::nullopt});
    }

    std::unique_ptr<ContactsService> contacts;
    CommandRegistry registry;
};

TEST_F(ContactsCommandsTest, SyncReportsEachProvider) {
    people_pages = {{person("people/c1", "Ana Ruiz", "ana@example.com")},
                    {person("people/c2", "Bo Li", "bo@example.com")}};
    graph_status = 401;
    EXPECT_EQ(reply("sync contacts"), "Contacts sync: google=2, outlook_graph=-1");
    graph_status = 200;
    graph_pages = {{graph_contact("g1", "Ed Fox", "ed@example.com")}};
    google_connected = false;
    EXPECT_EQ(reply("Please sync contacts now"), "Contacts sync: google=-1, outlook_graph=1");
}

TEST_F(ContactsCommandsTest, LookUpsAnswerFromTheLocalList) {
    contacts->upsert_local("Jordan Lee", "jordan@example.com", "", "Acme");
    contacts->upsert_local("Jordan Park", "", "+1 555 0100");
    struct Case {
        const char* said;
        std::string reply;
    } cases[] = {
        {"who is Jordan",
         "Contacts:\n• Jordan Lee — jordan@example.com (Acme)\n• Jordan Park — no email (local)"},
        {"find contact  acme ", "Contacts:\n• Jordan Lee — jordan@example.com (Acme)"},
        {"Search contact 555", "Contacts:\n• Jordan Park — no email (local)"},
        {"who is the president of France", "No contacts matching “the president of France”."},
        {"crm summary",
         "CRM summary — 2 contact(s) shown:\n• Jordan Park\n• Jordan Lee — Acme — "
         "jordan@example.com"},
        {"list contacts please",
         "CRM summary — 2 contact(s) shown:\n• Jordan Park\n• Jordan Lee — Acme — "
         "jordan@example.com"},
        {"find contact",
         "CRM summary — 2 contact(s) shown:\n• Jordan Park\n• Jordan Lee — Acme — "
         "jordan@example.com"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reply(c.said), c.reply) << c.said;
    EXPECT_FALSE(reply("hello there"));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ContactsCommandsTest, NotesGoOnTheFirstMatch) {
    const auto id = contacts->upsert_local("Jordan Lee", "jordan@example.com");
    const std::string long_note(130, 'n');
    EXPECT_EQ(reply("note for Jordan: prefers mornings\nand tea"),
              "Noted on Jordan Lee: prefers mornings\nand tea");
    EXPECT_EQ(reply("Note on jordan@example.com:" + long_note),
              "Noted on Jordan Lee: " + std::string(120, 'n'));
    EXPECT_EQ(reply("note for Sam: call back"),
              "No contact named “Sam”. Sync contacts or add them first.");
    const auto notes = list_crm_notes(*store, id);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].body, "prefers mornings\nand tea");
    EXPECT_EQ(notes[0].body, long_note);
    EXPECT_FALSE(reply("note to self: buy milk"));
}

TEST_F(ContactsCommandsTest, FailuresAnswerAsCrmErrors) {
    store->close();
    EXPECT_EQ(reply("crm summary").value_or("").rfind("CRM error: ", 0), 0u);
}

TEST_F(ContactsCommandsTest, SyncInsideAStoreTransactionRunsNothing) {
    EXPECT_THROW(store->transaction([&] { reply("sync contacts"); }), OutsideTransactionRequired);
    EXPECT_TRUE(server.requests().empty());
}

// The connected and the unavailable contacts commands keep the same sentences local and the
// same help line.
TEST_F(ContactsCommandsTest, PhrasesAndHelpMatchTheUnavailableSet) {
    CommandRegistry unavailable;
    register_contacts_commands(unavailable, nullptr);
    EXPECT_EQ(unavailable.run(CommandRequest{"who is Jordan", "who is jordan", std::nullopt}),
              "Contacts service unavailable.");
    for (const char* text : {"sync contacts", "who is Jordan", "note for Jordan: hi",
                             "note on Sam: call", "please find contact acme", "crm summary"}) {
        EXPECT_TRUE(registry.prefers_local(text)) << text;
        EXPECT_TRUE(unavailable.prefers_local(text)) << text;
    }
    EXPECT_FALSE(registry.prefers_local("tell me a joke"));
    EXPECT_EQ(registry.help_text("Try:"), "Try:\n• sync contacts");
}

}  // namespace
}  // namespace tavrin::testing
