// The local engine with the mail and contacts services: replies to recent mail, drafts to
// people the contact list knows, and the contact list in the local model's context.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../mail/mail_fixture.hpp"
#include "brain/engine_fixture.hpp"
#include "brain/local_llm.hpp"
#include "contacts/contacts_service.hpp"
#include "db/sqlite.hpp"
#include "i18n/locale.hpp"
#include "services/agenda.hpp"

namespace tavrin {
namespace {

using testing::gmail_message;

// The address decides what the engine gets: a closed port for no model, or a FakeServer that
// answers.
std::shared_ptr<LocalLLM> model_at(const std::string& url) {
    return std::make_shared<LocalLLM>(url);
}

// The agenda can be built at once from the base class's store, while the other parts wait for
// SetUp. The engine is handed plain pointers to them and is declared last, so it is destroyed
// before the services it points to.
class MailAndContactsBrainTest : public testing::MailTest {
  protected:
    void SetUp() override {
        MailTest::SetUp();
        set_locale("en");
        // The tests here fill only the gmail mailbox, so the other provider is switched off before
        // the mail service is made.
        graph_connected = false;
        mail = service();
        contacts = std::make_unique<ContactsService>(*store, settings(), ContactsProviders{});
        // Built last, because it takes the addresses of the services created just above.
        brain = std::make_unique<Engine>(
            model_at("http://127.0.0.1:" + std::to_string(testing::closed_port())),
            EngineParts{.agenda = agenda.get(), .mail = mail.get(), .contacts = contacts.get()});
    }

    std::unique_ptr<AgendaService> agenda = std::make_unique<AgendaService>(*store);
    std::unique_ptr<MailService> mail;
    std::unique_ptr<ContactsService> contacts;
    std::unique_ptr<Engine> brain;
};

// The opening shared by the expected drafts. What follows it differs with the recipient and the
// topic.
constexpr const char* kDraftHead =
    "Here's a professional draft — opening Compose so you can edit and send:\n\n";

TEST_F(MailAndContactsBrainTest, ReplyToFindsTheMessageAndDraftsAnAnswer) {
    // "budget" occurs only in the first message's subject and "Ana" only in its sender, so both
    // searches below must settle on m1.
    gmail = {gmail_message("m1", "Ana <ana@example.com>", "Q3 budget", "numbers attached"),
             gmail_message("m2", "Bo <bo@example.com>", "Lunch?", "")};
    const std::string context =
        "Reply context:\nProvider: gmail\nFrom: Ana <ana@example.com>\nSubject: Q3 budget\n"
        "Received: Tue, 5 May 2026 09:00:00 +0000\nMessage id: m1\nSnippet: numbers attached\n"
        "Draft a reply addressing the points above; keep tone professional unless asked "
        "otherwise.";
    // The answer is the found message's details, a blank line, and then the ordinary draft. The
    // words after the search term become the topic, so "about the numbers" turns into "About the
    // numbers" in the body.
    EXPECT_EQ(brain->reply("reply to budget about the numbers"),
              context + "\n\n" + kDraftHead +
                  "Subject: Following up\n\nHi,\n\nI hope you're doing well. About the numbers\n\n"
                  "Please let me know if you have any questions.\n\nBest regards.");
    // Without a topic the draft replies to the subject.
    EXPECT_NE(brain->reply("Reply to Ana")
                  .find("I hope you're doing well. About replying to: Q3 "
                        "budget\n\n"),
              std::string::npos);
    // Messages exist but none fits, so the search word is quoted back. An empty mailbox, at the
    // end of this test, gets a different answer.
    EXPECT_EQ(brain->reply("reply to zebra"), "No recent message matched “zebra”.");
    // A reminder to reply is a reminder, not a reply.
    EXPECT_EQ(brain->reply("remind me to reply to Ana tomorrow at 10am").rfind("I’ll follow up: reply to Ana — ", 0), 0u);
    // The sentence contains "reply to" and a word that would find m1, but the task command has to
    // win, with its title kept whole.
    EXPECT_EQ(brain->reply("add a task to reply to the budget thread"), "Got it — I added the task: reply to the budget thread");
    gmail.clear();
    EXPECT_EQ(brain->reply("draft a reply to Ana"),
              "No messages available from connected mail providers.");
}

// A request to a mail provider inside a transaction would keep it open for as long as the provider
// takes to answer, so command_reply must refuse with an exception.
TEST_F(MailAndContactsBrainTest, ReplyInsideAStoreTransactionAsksNoProvider) {
    gmail = {gmail_message("m1", "Ana <ana@example.com>", "Q3 budget")};
    EXPECT_THROW(store->transaction([&] { brain->command_reply("reply to budget"); }),
                 OutsideTransactionRequired);
    // Checks that the refusal came before any message request was sent, not after one.
    EXPECT_EQ(count("/gmail/v1/users/me/messages"), 0u);
}

TEST_F(MailAndContactsBrainTest, DraftsGoToTheAddressTheContactListKnows) {
    // The sentence below says only "Jordan"; the contact found for it supplies both the full name
    // in the greeting and the address.
    contacts->upsert_local("Jordan Lee", "jordan@example.com");
    contacts->upsert_local("Sam");
    // Kept apart because the expected answer holds it twice: once as the draft and once inside the
    // ready-made send command.
    const std::string body =
        "Hi Jordan Lee,\n\nI hope you're doing well. Rescheduling\n\n"
        "Please let me know if you have any questions.\n\nBest regards.";
    EXPECT_EQ(brain->reply("draft email to Jordan about rescheduling"),
              std::string(kDraftHead) + "Subject: Meeting update\n\n" + body +
                  "\n\nTo send via Tavrin: send email to jordan@example.com subject Meeting "
                  "update body " +
                  body);
    // A contact without an address is greeted as typed, and nothing is offered to send.
    const std::string sam = brain->reply("draft email to Sam about rescheduling");
    // Sam is in the contact list but has no address, so the draft is written all the same and just
    // the send command is left out.
    EXPECT_NE(sam.find("Hi Sam,"), std::string::npos) << sam;
    EXPECT_EQ(sam.find("To send via Tavrin"), std::string::npos) << sam;
}

TEST_F(MailAndContactsBrainTest, TheLocalModelIsToldTheCrmSummary) {
    testing::FakeServer ollama;
    ollama.reply("GET", "/api/tags", {{"models", {{{"name", "llama3.2:latest"}}}}});
    ollama.post("/api/chat", [](const httplib::Request&, httplib::Response& res) {
        testing::reply_json(res, {{"message", {{"role", "assistant"}, {"content", "Sure."}}}});
    });
    ollama.start();
    // The fourth argument is the company, which the summary line puts between the name and the
    // address.
    contacts->upsert_local("Jordan Lee", "jordan@example.com", "", "Acme");
    Engine with_model(model_at(ollama.url()),
                      {.agenda = agenda.get(), .contacts = contacts.get()});
    EXPECT_EQ(with_model.reply("tell me a joke"), "Sure.");
    // Message 1 is the workspace context, between the system prompt and the user's sentence.
    const std::string context = ollama.last("/api/chat").json()["messages"][1]["content"];
    // The leading blank line is part of the check: the summary has to start as a section of its
    // own after the text before it.
    EXPECT_NE(context.find("\n\nCRM summary — 1 contact(s) shown:\n• Jordan Lee — Acme — "
                           "jordan@example.com"),
              std::string::npos)
        << context;
}

}  // namespace
}  // namespace tavrin
