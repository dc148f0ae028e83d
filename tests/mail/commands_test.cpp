/*
 * Drives the mail chat commands from a typed phrase to the reply text and to the requests that
 * reach the fake server. SetUp builds a MailService over the fake providers and registers its
 * commands; reply() then trims and lowercases a phrase and runs it through the registry. Tests
 * compare the returned text and decode the MIME message that was posted. The derived fixture
 * registers the contacts commands on the same registry, so that a recipient may be a name instead
 * of an address.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "commands/command_registry.hpp"
#include "contacts/commands.hpp"
#include "contacts/contacts_service.hpp"
#include "db/sqlite.hpp"
#include "mail/commands.hpp"
#include "mail_fixture.hpp"
#include "mime_reader.hpp"
#include "util/text.hpp"

namespace tavrin::testing {
namespace {

class MailCommandsTest : public MailTest {
  protected:
    // The base SetUp has to come first: it starts the fake server, and service() builds the base
    // URLs from that server's address. The commands get a plain pointer, so the service must exist
    // before they are registered.
    void SetUp() override {
        MailTest::SetUp();
        mail = service();
        register_mail_commands(registry, mail.get());
    }

    // The registry's steps in cascade order, as the local engine runs them.
    std::optional<std::string> reply(const std::string& utterance) {
        const std::string text = trim(utterance);
        const std::string lower = to_lower(text);
        // The trimmed text keeps its case for subjects and bodies, while the lowercased copy is
        // there for matching. An empty result means that no step took the phrase, which is what
        // “hello there” gives below.
        return registry.run(CommandRequest{text, lower, std::nullopt});
    }

    // Owns the service that the registered commands point to. Members are destroyed in reverse
    // order, so the registry declared after it goes first.
    std::unique_ptr<MailService> mail;
    CommandRegistry registry;
};

TEST_F(MailCommandsTest, InboxPhrasesGiveTheTriage) {
    gmail = {gmail_message("m1", "Ana <ana@example.com>", "Re: invoice overdue")};
    for (const char* utterance : {"check inbox", "Triage inbox please", "what's in my inbox"}) {
        const auto answer = reply(utterance);
        ASSERT_TRUE(answer) << utterance;
        // rfind with position 0 can match only at the start, so this is a prefix test. The rest of
        // the triage text is checked in the service tests.
        EXPECT_EQ(answer->rfind("Inbox triage — 1 of 1 recent (highest priority first):\n", 0), 0u)
            << *answer;
    }
    // Triage asks for at least 20 and shows at most 12.
    EXPECT_EQ(server.last("/gmail/v1/users/me/messages").params.find("maxResults")->second, "20");
    // A draft about the inbox is a draft, not a triage.
    EXPECT_EQ(reply("draft email to Sam about my inbox").value_or("").rfind("Here's a professional draft", 0), 0u);
    EXPECT_FALSE(reply("hello there"));
}

TEST_F(MailCommandsTest, SendEmailSendsAndConfirms) {
    // The double spaces around the address must not end up in it. The words “subject” and “body”
    // split the fields, and the line break inside the body has to survive.
    EXPECT_EQ(reply("Send email to  sam@example.com  subject Grüße — Q3 budget ✓ body Numbers "
                    "attached\nsee you"),
              "Sent via Gmail (18f-sent-1).");
    const auto sent = decode_mail(
        base64url_decode(server.last("/gmail/v1/users/me/messages/send").json().at("raw")));
    EXPECT_EQ(sent.to_address, "sam@example.com");
    EXPECT_EQ(sent.subject, "Grüße — Q3 budget ✓");
    EXPECT_EQ(sent.body, "Numbers attached\nsee you");

    EXPECT_EQ(reply("email send to bo@example.com subject Hi body Yo"),
              "Sent via Gmail (18f-sent-1).");
}

TEST_F(MailCommandsTest, SendEmailUsageAndFailures) {
    const std::string usage =
        "To send: “send email to name@example.com subject Hello body Your message…”\n"
        "Or draft first: “draft email to Jordan about rescheduling”, then send.\n"
        "(Connect an account first: `tavrin connect google` or `tavrin connect outlook365`.)";
    // “bob” is no address and no contact list is registered in this fixture, so both phrases get
    // the usage text. The count below proves that neither got as far as a send request.
    EXPECT_EQ(reply("send email to bob"), usage);
    EXPECT_EQ(reply("remind me to send email to Bob"), usage);
    EXPECT_EQ(count("/gmail/v1/users/me/messages/send"), 0u);

    // All three providers fail, each in its own way: Gmail answers 403, Graph has no token and the
    // desktop refuses. The 403 is what adds “(permissions)” and the advice to sign in again.
    gmail_send_status = 403;
    graph_connected = false;
    desktop.send_fails = true;
    EXPECT_EQ(reply("send email to sam@example.com subject Hi body Yo"),
              "Send failed (permissions): Could not send email — gmail: Gmail send failed: HTTP "
              "403 — Insufficient "
              "Permission; Outlook Graph: not connected; outlook_com: Outlook refused to send\n"
              "Sign in to Google again (`tavrin connect google`) so Gmail may send.");

    // With Gmail merely not connected there is no 403 among the failures, so the same phrase gets
    // the plain “Send failed” without the sign-in advice.
    google_connected = false;
    EXPECT_EQ(
        reply("send email to sam@example.com subject Hi body Yo"),
        "Send failed: Could not send email — Gmail: not connected; Outlook Graph: not connected; "
        "outlook_com: Outlook refused to send");
}

TEST_F(MailCommandsTest, InsideAStoreTransactionNothingIsSent) {
    // The exception has to pass through the registry and the transaction to the caller instead of
    // becoming a “Send failed” reply. The zero counts below show that it is thrown before a
    // request goes out, for listing as well as for sending.
    EXPECT_THROW(
        store->transaction([&] { reply("send email to sam@example.com subject Hi body Yo"); }),
        OutsideTransactionRequired);
    EXPECT_THROW(store->transaction([&] { reply("check inbox"); }), OutsideTransactionRequired);
    EXPECT_EQ(count("/gmail/v1/users/me/messages/send"), 0u);
    EXPECT_EQ(count("/gmail/v1/users/me/messages"), 0u);
}

TEST_F(MailCommandsTest, PhrasesAndHelpStayAsBefore) {
    for (const char* text :
         {"triage inbox please", "can you check inbox", "send email to bob", "reply to Sam"})
        EXPECT_TRUE(registry.prefers_local(text)) << text;
    EXPECT_EQ(registry.help_text("Try:"), "Try:\n• triage inbox / send email…");
}

// With the contact list, a name is sent to the address it has for that name.
class MailCommandsWithContactsTest : public MailCommandsTest {
  protected:
    void SetUp() override {
        MailCommandsTest::SetUp();
        contacts = std::make_unique<ContactsService>(*store, settings(), ContactsProviders{});
        register_contacts_commands(registry, contacts.get());
    }
    std::unique_ptr<ContactsService> contacts;
};

TEST_F(MailCommandsWithContactsTest, ANameGoesToTheContactsAddress) {
    // “Jordan” has to find “Jordan Lee” by part of the name. Sam is stored without an address, so
    // he must get the same answer as a name that is not stored at all.
    contacts->upsert_local("Jordan Lee", "jordan@example.com");
    contacts->upsert_local("Sam");
    EXPECT_EQ(reply("send email to Jordan subject Hi body Hello"), "Sent via Gmail (18f-sent-1).");
    const auto sent = decode_mail(
        base64url_decode(server.last("/gmail/v1/users/me/messages/send").json().at("raw")));
    EXPECT_EQ(sent.to_address, "jordan@example.com");
    for (const char* name : {"Sam", "Nobody"}) {
        EXPECT_EQ(reply(std::string("send email to ") + name + " subject Hi body Hello"),
                  std::string("No email on file for “") + name +
                      "”. Sync contacts or use a full address (name@example.com).");
    }
    // The one request is Jordan's; the two names without an address added none.
    EXPECT_EQ(count("/gmail/v1/users/me/messages/send"), 1u);
    // A full address is never looked up.
    EXPECT_EQ(reply("send email to sam@example.com subject Hi body Hello"),
              "Sent via Gmail (18f-sent-1).");
}

}  // namespace
}  // namespace tavrin::testing
