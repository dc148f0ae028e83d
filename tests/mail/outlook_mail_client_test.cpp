#include <gtest/gtest.h>

#include <chrono>

#include "mail/outlook_mail_client.hpp"
#include "mail_fixture.hpp"
#include "support/log_capture.hpp"

namespace tavrin::testing {
namespace {

using namespace std::chrono;

class OutlookMailClientTest : public MailTest {
  protected:
    // Builds a fresh client on each call, so what carries over between calls in a test is the
    // fixture's state, not the client's.
    OutlookMailClient client() {
        return OutlookMailClient(settings().graph_base_url, graph_tokens(), desktop.factory());
    }
};

// Turns an exception into its text so that failures can be compared as whole strings. Only
// std::exception is caught; anything else reaches the test framework.
std::string error_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    // A call that wrongly succeeds yields this marker, which matches no expected text and so fails
    // the comparison readably.
    return "<no error>";
}

TEST_F(OutlookMailClientTest, GraphListAsksForTheInboxNewestFirstWithReadState) {
    // The three senders cover the ways a from text is built: name and address, address alone, name
    // alone.
    graph = {graph_message("g1", "Dana Lee", "dana@example.com", "Plan", "preview one"),
             graph_message("g2", "", "only@example.com", "Second"),
             graph_message("g3", "Only Name", "", "Third")};
    graph[1]["isRead"] = false;
    // Graph reports isRead while the record holds unread, so false becomes true; with the field
    // missing, unread must stay empty rather than be guessed.
    graph[2].erase("isRead");

    // A limit of 0 is raised to 1: the request carries $top=1 and one of the three messages comes
    // back.
    const auto messages = client().list_messages_graph(0);
    const auto request = server.last("/v1.0/me/mailFolders/inbox/messages");
    EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + kGraphToken);
    EXPECT_EQ(request.params.find("$top")->second, "1");
    EXPECT_EQ(request.params.find("$select")->second,
              "id,subject,bodyPreview,from,receivedDateTime,isRead");
    EXPECT_EQ(request.params.find("$orderby")->second, "receivedDateTime desc");
    ASSERT_EQ(messages.size(), 1u);

    const auto all = client().list_messages_graph(10);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].provider, "outlook_graph");
    EXPECT_EQ(all[0].id, "g1");
    EXPECT_EQ(all[0].from, "Dana Lee <dana@example.com>");
    EXPECT_EQ(all[0].subject, "Plan");
    EXPECT_EQ(all[0].snippet, "preview one");
    EXPECT_EQ(all[0].received, "2026-05-05T08:00:00Z");
    EXPECT_EQ(all[0].unread, false);
    EXPECT_EQ(all[1].from, "only@example.com");
    EXPECT_EQ(all[1].unread, true);
    EXPECT_EQ(all[2].from, "Only Name");
    EXPECT_FALSE(all[2].unread.has_value());
}

// The client's Graph calls, one after another, all go over one connection.
TEST_F(OutlookMailClientTest, GraphCallsShareAConnection) {
    graph = {graph_message("g1", "Dana Lee", "dana@example.com", "Plan")};
    OutlookMailClient outlook = client();
    EXPECT_EQ(outlook.list_messages_graph(5).size(), 1u);
    EXPECT_EQ(outlook.send_graph("a@example.com", "s", "b"), "sent");
    EXPECT_EQ(outlook.list_messages_graph(5).size(), 1u);
    EXPECT_EQ(server.connections(), 1u);
}

TEST_F(OutlookMailClientTest, GraphFailuresNameTheReason) {
    EXPECT_EQ(
        error_of([&] { OutlookMailClient(settings().graph_base_url, {}).list_messages_graph(); }),
        "Outlook Graph not configured — no token loader.");
    // A loader that returns an empty token is a different case from no loader at all, and each has
    // its own text.
    EXPECT_EQ(error_of([&] {
                  OutlookMailClient(settings().graph_base_url, [] {
                      return std::string();
                  }).list_messages_graph();
              }),
              "Outlook Graph not connected — token unavailable.");
    graph_connected = false;
    EXPECT_EQ(error_of([&] { client().list_messages_graph(); }), "Outlook Graph not connected");
    // The connection has to be restored first, or the call would stop at the token and never meet
    // the 503.
    graph_connected = true;
    graph_list_status = 503;
    EXPECT_EQ(error_of([&] { client().list_messages_graph(); }),
              "Microsoft Graph error (HTTP 503): Server busy");
}

TEST_F(OutlookMailClientTest, GraphSendPostsOneTextMessage) {
    // The capture must exist before the send, since the check below is that the recipient's
    // address stays out of the log.
    LogCapture log("tavrin.outlook_mail", spdlog::level::info);
    EXPECT_EQ(client().send_graph("sam@example.com", "Grüße ✓", "Body"), "sent");
    const auto request = server.last("/v1.0/me/sendMail");
    EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + kGraphToken);
    // The body is compared as parsed JSON, so spacing in the request does not matter.
    EXPECT_EQ(request.json(),
              json::parse(
                  R"({"message":{"subject":"Grüße ✓","body":{"contentType":"Text","content":"Body"},
                 "toRecipients":[{"emailAddress":{"address":"sam@example.com"}}]},"saveToSentItems":true})"));
    EXPECT_EQ(log.text().find("sam@example.com"), std::string::npos) << log.text();

    graph_send_status = 403;
    EXPECT_EQ(error_of([&] { client().send_graph("sam@example.com", "s", "b"); }),
              "Microsoft Graph error (HTTP 403): Access is denied.");
}

TEST_F(OutlookMailClientTest, DesktopWithoutAutomationSaysItIsRequired) {
    // The third constructor argument, the automation factory, is left out here; all three desktop
    // calls must then fail with the same text.
    OutlookMailClient bare(settings().graph_base_url, graph_tokens());
    const std::string text = "COM automation support is required for Outlook desktop mail.";
    EXPECT_EQ(error_of([&] { bare.list_messages_com(); }), text);
    EXPECT_EQ(error_of([&] { bare.get_message_com("E1"); }), text);
    EXPECT_EQ(error_of([&] { bare.send_com("a@example.com", "s", "b"); }), text);
}

TEST_F(OutlookMailClientTest, DesktopListSortsNewestFirstAndBuildsRecords) {
    // E1 carries a sys_time and E2 a local_time, so the first is written with "+00:00" and the
    // second without an offset. E3 throws when read.
    desktop.inbox = {
        {"E1", "Lines", "first line\r\nsecond line\nthird  ", "Dana Lee", "dana@example.com",
         sys_time<microseconds>{sys_days{2026y / May / 5} + 9h}},
        {"E2", "No name", std::string(250, 'x'), "", "only@example.com",
         local_time<microseconds>{local_days{2026y / May / 4} + 8h + 30min}},
        {"E3", "Broken", "", "", "", {}, /*fails=*/true},
        {"E4", "No time", "", "Ed", "", {}},
        {"E5", "Past the limit", "", "Fi", "", {}},
    };
    LogCapture log("tavrin.outlook_mail");
    // With a limit of 3 the result is E1, E2 and E4: E3 is skipped without using up a place, and
    // E5 falls past the limit.
    const auto messages = client().list_messages_com(3);
    EXPECT_EQ(desktop.prog_ids, std::vector<std::string>{"Outlook.Application"});
    EXPECT_EQ(desktop.sorts, std::vector<std::string>{"[ReceivedTime] desc"});
    ASSERT_EQ(messages.size(), 3u);  // the failing item does not count
    EXPECT_EQ(messages[0].provider, "outlook_com");
    EXPECT_EQ(messages[0].id, "E1");
    EXPECT_EQ(messages[0].from, "Dana Lee");
    // Line breaks become single spaces and the trailing blanks go, which keeps a snippet on one
    // line.
    EXPECT_EQ(messages[0].snippet, "first line second line third");
    EXPECT_EQ(messages[0].received, "2026-05-05T09:00:00+00:00");
    EXPECT_EQ(messages[1].from, "only@example.com");
    // The 250 characters of the body are cut to 200, with no ellipsis.
    EXPECT_EQ(messages[1].snippet, std::string(200, 'x'));
    EXPECT_EQ(messages[1].received, "2026-05-04T08:30:00");
    EXPECT_EQ(messages[2].id, "E4");
    EXPECT_EQ(messages[2].received, "someday");
    EXPECT_NE(
        log.text().find("debug tavrin.outlook_mail: skip outlook com item: item is unavailable"),
        std::string::npos);

    EXPECT_EQ(client().list_messages_com(0).size(), 1u);

    desktop.sort_fails = true;
    // A failed sort is logged but does not end the listing: of the five items, the four readable
    // ones still come back.
    EXPECT_EQ(client().list_messages_com(10).size(), 4u);
    EXPECT_NE(log.text().find("Outlook inbox sort failed: cannot sort"), std::string::npos);
}

TEST_F(OutlookMailClientTest, DesktopGetAndSend) {
    desktop.inbox = {{"E1", "Hello", "b", "Dana", "", {}}};
    EXPECT_EQ(client().get_message_com("E1").subject, "Hello");
    EXPECT_EQ(client().send_com("sam@example.com", "Subj", "Body"), "sent");
    ASSERT_EQ(desktop.sent.size(), 1u);
    EXPECT_EQ(desktop.sent[0].to, "sam@example.com");
    EXPECT_EQ(desktop.sent[0].subject, "Subj");
    EXPECT_EQ(desktop.sent[0].body, "Body");
}

TEST_F(OutlookMailClientTest, CombinedOperationsFallBackToTheDesktop) {
    desktop.inbox = {{"E1", "From desktop", "", "Dana", "", {}}};
    graph = {graph_message("g1", "A", "a@example.com", "From Graph")};
    // Both sources hold a message here, and the Graph one wins as long as Graph answers.
    EXPECT_EQ(client().list_messages(5).at(0).subject, "From Graph");

    graph_list_status = 500;
    LogCapture log("tavrin.outlook_mail");
    EXPECT_EQ(client().list_messages(5).at(0).subject, "From desktop");
    EXPECT_NE(log.text().find("warning tavrin.outlook_mail: Outlook Graph list failed, trying COM: "
                              "Microsoft Graph error (HTTP 500)"),
              std::string::npos)
        << log.text();

    graph_send_status = 500;
    EXPECT_EQ(client().send("sam@example.com", "s", "b"), "sent");
    // Graph refused with a 500, so the one message sent went through the desktop.
    EXPECT_EQ(desktop.sent.size(), 1u);

    // A short id is no Graph id: only the desktop is asked.
    const auto before = count("/v1.0/me/messages/E1");
    EXPECT_EQ(client().get_message("E1").subject, "From desktop");
    // The count is compared with its value before the call, so earlier requests in the test cannot
    // affect the result.
    EXPECT_EQ(count("/v1.0/me/messages/E1"), before);
}

}  // namespace
}  // namespace tavrin::testing
