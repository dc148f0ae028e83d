/*
 * Tests the mail service across its three providers: collecting recent messages, ranking them for
 * the triage, sending with fallback, and finding the message a reply is about. Gmail, Graph and
 * the desktop are asked in that order, and a later one is used only if the earlier ones left room
 * in a list or could not send. Tests set the state of the fake providers, call the service, and
 * check the text together with the requests seen and the log. The texts are compared closely
 * because they are what the user reads.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calendar/calendar_tables.hpp"
#include "commands/offers.hpp"
#include "mail_fixture.hpp"
#include "mime_reader.hpp"
#include "net/http_client.hpp"
#include "support/log_capture.hpp"

namespace tavrin::testing {
namespace {

// Joins provider and id, as in “gmail:m1”, so one comparison covers the source of each message as
// well as the order of the list.
std::vector<std::string> ids_of(const std::vector<MailMessage>& messages) {
    std::vector<std::string> ids;
    for (const auto& m : messages)
        ids.push_back(m.provider + ":" + m.id);
    return ids;
}

// Numbers the ids from 1 in list order, so gmail_messages(3) gives m1, m2 and m3.
std::vector<json> gmail_messages(int n, const std::string& prefix = "m") {
    std::vector<json> out;
    for (int i = 1; i <= n; ++i)
        out.push_back(gmail_message(prefix + std::to_string(i), "sender@example.org",
                                    "Gmail " + std::to_string(i)));
    return out;
}
std::vector<json> graph_messages(int n) {
    std::vector<json> out;
    for (int i = 1; i <= n; ++i)
        out.push_back(graph_message("g" + std::to_string(i), "G", "g@example.org",
                                    "Graph " + std::to_string(i)));
    return out;
}

class MailServiceTest : public MailTest {};

TEST_F(MailServiceTest, CollectsGmailThenGraphUpToTheLimit) {
    gmail = gmail_messages(3);
    graph = graph_messages(10);
    desktop.inbox = {{"E1", "desk", "", "D", "", {}}};
    const auto messages = service()->list_recent(10);
    // Three Gmail messages leave room for seven of the ten from Graph. Both providers were still
    // asked for the full 10, so the surplus is cut after it arrives.
    EXPECT_EQ(ids_of(messages), (std::vector<std::string>{
                                    "gmail:m1", "gmail:m2", "gmail:m3", "outlook_graph:g1",
                                    "outlook_graph:g2", "outlook_graph:g3", "outlook_graph:g4",
                                    "outlook_graph:g5", "outlook_graph:g6", "outlook_graph:g7"}));
    EXPECT_EQ(server.last("/gmail/v1/users/me/messages").params.find("maxResults")->second, "10");
    EXPECT_EQ(server.last("/v1.0/me/mailFolders/inbox/messages").params.find("$top")->second, "10");
    EXPECT_EQ(desktop.opened, 0);  // the list was full before the desktop's turn
}

TEST_F(MailServiceTest, FullGmailLeavesTheOthersUnasked) {
    gmail = gmail_messages(12);
    graph = graph_messages(3);
    // Gmail alone can fill the limit of 5, so the zero counts below show that Graph and the
    // desktop cost nothing in that case.
    EXPECT_EQ(service()->list_recent(5).size(), 5u);
    EXPECT_EQ(count("/v1.0/me/mailFolders/inbox/messages"), 0u);
    EXPECT_EQ(desktop.opened, 0);
}

TEST_F(MailServiceTest, ShortListsAskTheDesktopLast) {
    gmail = gmail_messages(1);
    graph = graph_messages(1);
    desktop.inbox = {{"E1", "desk one", "", "D", "", {}}, {"E2", "desk two", "", "D", "", {}}};
    // Four messages in all, below the limit of 10, so the desktop gets its turn and its items come
    // last.
    EXPECT_EQ(ids_of(service()->list_recent(10)),
              (std::vector<std::string>{"gmail:m1", "outlook_graph:g1", "outlook_com:E1",
                                        "outlook_com:E2"}));
}

TEST_F(MailServiceTest, OneProviderFailingLeavesTheOthersResults) {
    gmail = gmail_messages(2);
    graph = graph_messages(2);
    gmail_list_status = 500;
    LogCapture log("tavrin.mail");
    // The limit of 3 is not reached by the two Graph messages. The result is simply shorter, and
    // the failure of Gmail shows up in the log and not as an exception.
    EXPECT_EQ(ids_of(service()->list_recent(3)),
              (std::vector<std::string>{"outlook_graph:g1", "outlook_graph:g2"}));
    // The words appear twice because the service puts its own prefix before the client's error,
    // which begins the same way.
    EXPECT_NE(
        log.text().find("warning tavrin.mail: Gmail list failed: Gmail list failed: HTTP 500"),
        std::string::npos)
        << log.text();

    gmail_list_status = 200;
    graph_list_status = 500;
    EXPECT_EQ(ids_of(service()->list_recent(3)),
              (std::vector<std::string>{"gmail:m1", "gmail:m2"}));
    EXPECT_NE(
        log.text().find(
            "warning tavrin.mail: Outlook Graph list failed: Microsoft Graph error (HTTP 500)"),
        std::string::npos);
}

// Nothing connected is no failure: no warning, and the inbox says how to connect. Outlook
// desktop, which has no object model here, is no provider at all.
TEST_F(MailServiceTest, NothingConnectedIsNoWarningAndSaysHowToConnect) {
    google_connected = false;
    graph_connected = false;
    // The empty third entry means there is no desktop factory at all, unlike the fixture's fake
    // desktop, which exists but may refuse.
    auto mail = std::make_unique<MailService>(*store, settings(),
                                              MailProviders{google_tokens(), graph_tokens(), {}});
    LogCapture log("tavrin.mail");
    EXPECT_TRUE(mail->list_recent(10).empty());
    EXPECT_FALSE(mail->connected());
    // With no provider connected the triage returns the fixed text on how to connect, not the
    // “returned no messages” text of an account that is merely empty.
    EXPECT_EQ(mail->triage_inbox(12), MAIL_NOT_CONNECTED);
    EXPECT_EQ(log.text().find("warning"), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find("COM automation"), std::string::npos) << log.text();
    EXPECT_EQ(mail->reply_draft_context("budget"),
              "No messages available from connected mail providers.");
}

TEST_F(MailServiceTest, ConnectorlessLoadersCountAsNotConnected) {
    // Null connectors give loaders that can be called but report no account, so both availability
    // checks must answer false instead of failing.
    MailService mail(*store, settings(), mail_providers(nullptr, nullptr));
    EXPECT_FALSE(mail.gmail_available());
    EXPECT_FALSE(mail.graph_available());
    try {
        // “graph” would go on to the desktop if there were one. Here there is none, and the text
        // names Graph alone; the missing desktop is mentioned only when it was asked for by name,
        // as in the next call.
        mail.send_email("sam@example.com", "s", "b", "graph");
        FAIL();
    } catch (const MailError& e) {
        EXPECT_STREQ(e.what(), "Could not send email — Outlook Graph: not connected");
    }
    try {
        mail.send_email("sam@example.com", "s", "b", "desktop");
        FAIL();
    } catch (const MailError& e) {
        EXPECT_STREQ(e.what(), "Could not send email — Outlook desktop: not available on this system");
    }
}

TEST_F(MailServiceTest, GoogleLoaderErrorsAreDebugOnly) {
    LogCapture log("tavrin.mail");
    MailService mail(
        *store, settings(),
        {[]() -> std::optional<std::string> { throw std::runtime_error("token file unreadable"); },
         graph_tokens(), desktop.factory()});
    EXPECT_FALSE(mail.gmail_available());
    EXPECT_NE(log.text().find("debug tavrin.mail: google creds unavailable: token file unreadable"),
              std::string::npos);
}

TEST_F(MailServiceTest, TriageRanksWithContactsEventsAndReadState) {
    // A stub address book with one known person. It ignores the limit it is given and has no
    // answer for a search by name.
    struct People : AddressBook {
        std::optional<Person> find_person(std::string_view) override { return std::nullopt; }
        std::vector<Person> known_people(int) override { return {{"Dana Lee", "dana@partner.example"}}; }
    } people;
    // Shares the word “budget” with the subject of m4, which is what earns that message “Related
    // to upcoming meeting”.
    add_event(*store, "Quarterly budget review", "2026-05-06T10:00:00");
    add_event(*store, "Old planning", "2020-01-01T10:00:00");  // past: not upcoming
    gmail = {gmail_message("m1", "promo@shop.example", "Spring newsletter", "unsubscribe here"),
             gmail_message("m2", "Stranger <s@else.example>", "Re: invoice overdue",
                           std::string(130, 'q')),
             gmail_message("m3", "Dana Lee <dana@partner.example>", "Notes"),
             gmail_message("m4", "x@else.example", "Budget numbers"),
             gmail_message("m5", "y@else.example", "Planning notes")};
    // Unread, and its subject shares a word with the past event. It still ranks below the four
    // shown, as the newsletter does.
    gmail[4]["labelIds"] = json::array({"INBOX", "UNREAD"});
    graph = {graph_message("g1", "Team", "team@corp.example", "Team meeting invite?")};

    auto mail = service();
    // Fixes the clock at 5 May 2026, so the review on 6 May is upcoming whatever the date of the
    // test run.
    mail->set_local_now([] { return std::string("2026-05-05T12:00:00"); });
    // Six messages were collected and four are shown. “Sources” counts the shown ones, hence
    // gmail=3 and not 5. The snippet of 130 characters is cut to 117 plus three dots, 120 in all.
    EXPECT_EQ(mail->triage_inbox(4, &people),
              "Inbox triage — 4 of 6 recent (highest priority first):\n"
              "Needs attention: 2\n"
              "• ⚠ [gmail] Re: invoice overdue — from Stranger <s@else.example>\n"
              "  → Priority — reply or act today\n"
              "  " +
                  std::string(117, 'q') +
                  "...\n"
                  "• ⚠ [outlook_graph] Team meeting invite? — from Team <team@corp.example>\n"
                  "  → Calendar / meeting related\n"
                  "• [gmail] Notes — from Dana Lee <dana@partner.example>\n"
                  "  → Known contact\n"
                  "• [gmail] Budget numbers — from x@else.example\n"
                  "  → Related to upcoming meeting\n"
                  "Sources: gmail=3, outlook_graph=1\n"
                  "Tip: “reply to <subject or sender> about …” drafts from context; “send email to "
                  "name@example.com subject … body …” sends.");
    // Triage collects at least 20 whatever its own limit.
    EXPECT_EQ(server.last("/gmail/v1/users/me/messages").params.find("maxResults")->second, "20");
}

TEST_F(MailServiceTest, TriageTextCarriesNoControlCharacters) {
    // Sender, subject and snippet each carry terminal escape sequences. Only the control
    // characters themselves go: “Hi”, ESC, “]0;title”, BEL becomes “Hi]0;title”, and the line
    // break in the snippet becomes one space.
    gmail = {gmail_message("m1", "Evil \x1b[2J<e@x.example>", "Hi\x1b]0;title\x07",
                           "line\r\nbreak\x1b[31m")};
    auto mail = service();
    const std::string text = mail->triage_inbox(5);
    for (char c : text)
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << text;
    EXPECT_NE(text.find("• [gmail] Hi]0;title — from Evil [2J<e@x.example>"), std::string::npos)
        << text;
    EXPECT_NE(text.find("  line break[31m"), std::string::npos) << text;
}

TEST_F(MailServiceTest, MessagesTooLargeToReadAreCountedInTheTriage) {
    // The snippet alone is 1024 bytes over the response limit, so the answer for such a message is
    // too large whatever else it holds.
    const std::string huge(DEFAULT_RESPONSE_LIMIT + 1024, 'x');
    gmail = {gmail_message("m1", "a@example.org", "Fine"),
             gmail_message("m2", "b@example.org", "Huge", huge),
             gmail_message("m3", "c@example.org", "Also huge", huge)};
    graph_connected = false;
    // Skipped messages are left out of “1 of 1” and reported on a line of their own, so the user
    // can tell that the list is not complete.
    std::string text = service()->triage_inbox(5);
    EXPECT_NE(text.find("Inbox triage — 1 of 1 recent (highest priority first):\n"
                        "Skipped 2 messages too large to read.\n"),
              std::string::npos)
        << text;

    // Leaves just the last of the large messages. With nothing to rank, the skipped count must
    // still follow the text for an empty inbox, now in the singular.
    gmail.erase(gmail.begin(), gmail.begin() + 2);
    text = service()->triage_inbox(5);
    EXPECT_EQ(text, "No connected mail sources returned messages.\n"
                    "Skipped 1 message too large to read.");
}

// One row of the table below: the requested provider, the state of the three fakes, and the text
// expected from the call, whether it is returned or thrown.
struct SendCase {
    const char* name;
    const char* provider;
    bool google, graph;
    int gmail_status, graph_status;
    bool desktop_fails;
    const char* result;  // the confirmation, or the error text
};

TEST_F(MailServiceTest, SendOrderAndFailureTexts) {
    // The provider name is trimmed and matched in any case, and an unknown name such as “anything”
    // tries all three in turn. “gmail” and “desktop” do not fall back to another provider, while
    // “graph” and “outlook” go on to the desktop.
    const std::vector<SendCase> cases = {
        {"default: Gmail first", "", true, true, 200, 202, false, "Sent via Gmail (18f-sent-1)."},
        {"google alias", " Google ", true, true, 200, 202, false, "Sent via Gmail (18f-sent-1)."},
        {"default, Gmail not connected: Graph", "", false, true, 200, 202, false,
         "Sent via Outlook (Microsoft Graph)."},
        {"outlook with Graph not connected: desktop", "outlook", true, false, 200, 202, false,
         "Sent via Outlook (desktop)."},
        {"desktop only", "desktop", true, true, 200, 202, false, "Sent via Outlook (desktop)."},
        {"gmail not connected", "gmail", false, true, 200, 202, false,
         "Could not send email — Gmail: not connected"},
        {"every provider failing", "anything", true, true, 403, 500, true,
         "Could not send email — gmail: Gmail send failed: HTTP 403 — Insufficient Permission; "
         "outlook_graph: "
         "Microsoft Graph error (HTTP 500): Access is denied.; outlook_com: Outlook refused to "
         "send"},
        {"Graph failing falls to the desktop", "graph", true, true, 200, 500, false,
         "Sent via Outlook (desktop)."},
    };
    for (const auto& c : cases) {
        // Sets the whole state again for each row, so no failure from one case carries over to the
        // next.
        google_connected = c.google;
        graph_connected = c.graph;
        gmail_send_status = c.gmail_status;
        graph_send_status = c.graph_status;
        desktop.send_fails = c.desktop_fails;
        std::string got;
        try {
            // A new service per row. Success returns the text and failure throws it, so both end
            // up in the same variable and one comparison serves all rows.
            got = service()->send_email("  sam@example.com ", "Subject", "Body", c.provider);
        } catch (const MailError& e) {
            got = e.what();
        }
        EXPECT_EQ(got, c.result) << c.name;
    }
}

TEST_F(MailServiceTest, SendNeedsARecipientAndCarriesTheMessage) {
    // Blanks alone count as no recipient. The check comes before a provider is tried, as the zero
    // count below shows.
    try {
        service()->send_email("   ", "s", "b");
        FAIL();
    } catch (const MailError& e) {
        EXPECT_STREQ(e.what(), "Recipient address is required.");
    }
    EXPECT_EQ(count("/gmail/v1/users/me/messages/send"), 0u);

    // No provider is named, so the default order applies and Gmail gets the message. The blanks
    // around the address must be gone in the MIME header.
    service()->send_email(" sam@example.com ", "Grüße — Q3 budget ✓", "Zahlen anbei ✓");
    const auto mail = decode_mail(
        base64url_decode(server.last("/gmail/v1/users/me/messages/send").json().at("raw")));
    EXPECT_EQ(mail.to_address, "sam@example.com");
    EXPECT_EQ(mail.subject, "Grüße — Q3 budget ✓");
    EXPECT_EQ(mail.body, "Zahlen anbei ✓");
}

TEST_F(MailServiceTest, SendFailuresLogNoAddressAboveDebug) {
    // All three providers must fail here, or the send would fall back and succeed, and the warning
    // for each failure could not be checked for private text.
    gmail_send_status = 403;
    graph_send_status = 500;
    desktop.send_fails = true;
    LogCapture log("tavrin.mail", spdlog::level::info);
    EXPECT_THROW(service()->send_email("hidden.person@example.com", "Secret plan", "b"), MailError);
    EXPECT_NE(log.text().find("warning tavrin.mail: send via gmail failed"), std::string::npos)
        << log.text();
    EXPECT_EQ(log.text().find("hidden.person"), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find("Secret plan"), std::string::npos) << log.text();
}

TEST_F(MailServiceTest, ReplyContextPicksTheBestEarliestMatch) {
    // “budget” is in m2, m3 and g1 but not in m1. The three match equally well, so the earliest in
    // list order, m2, is chosen.
    gmail = {gmail_message("m1", "Ana <ana@example.com>", "Lunch", "nothing here"),
             gmail_message("m2", "Bo <bo@example.com>", "Budget draft", "first budget mention"),
             gmail_message("m3", "Cy <cy@example.com>", "Budget final", "second budget mention")};
    graph = {graph_message("g1", "Dee", "dee@example.com", "Q3 budget review",
                           "the budget review for Q3")};
    auto mail = service();
    EXPECT_EQ(mail->reply_draft_context("  Budget "),
              "Reply context:\n"
              "Provider: gmail\n"
              "From: Bo <bo@example.com>\n"
              "Subject: Budget draft\n"
              "Received: Tue, 5 May 2026 09:00:00 +0000\n"
              "Message id: m2\n"
              "Snippet: first budget mention\n"
              "Draft a reply addressing the points above; keep tone professional unless asked "
              "otherwise.");
    // More words matched, and the whole query, win over order.
    EXPECT_NE(mail->reply_draft_context("budget review").find("Message id: g1"), std::string::npos);
    // The search looks through up to 25 recent messages, more than the 20 collected for a short
    // triage.
    EXPECT_EQ(server.last("/gmail/v1/users/me/messages").params.find("maxResults")->second, "25");
    // Nothing matches either word, and the answer quotes the query with its capitals as typed. A
    // blank query, below, gets a hint instead of matching everything.
    EXPECT_EQ(mail->reply_draft_context("Invoice Zebra"),
              "No recent message matched “Invoice Zebra”.");
    EXPECT_EQ(mail->reply_draft_context("   "),
              "Provide a subject, sender, or snippet to find the message.");
}

}  // namespace
}  // namespace tavrin::testing
