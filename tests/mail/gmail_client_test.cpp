/*
 * Runs GmailClient over HTTP against fake servers and checks both what it returns and what it
 * sent. Most tests fill the fixture's messages or failure switches first, then call the client,
 * then read the recorded requests back from the server. Tests that need an answer of an unusual
 * shape start a bare server of their own. The last test uses handlers that hold their answers
 * back, to show that fetches overlap, stay bounded and reuse connections.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "mail/gmail_client.hpp"
#include "mail_fixture.hpp"
#include "mime_reader.hpp"
#include "net/http_client.hpp"
#include "support/log_capture.hpp"

namespace tavrin::testing {
namespace {

class GmailClientTest : public MailTest {
  protected:
    // Each call builds a new client, so nothing carries over between calls in the client itself;
    // the shared state is the fixture's server and messages.
    GmailClient client() { return GmailClient(settings().gmail_base_url, google_tokens()); }
};

TEST_F(GmailClientTest, ListsTheInboxInListOrderWithHeadersAndReadState) {
    gmail = {gmail_message("m1", "Ana <ana@example.com>", "First", "one"),
             gmail_message("m2", "Bo <bo@example.com>", "Second", "two"),
             gmail_message("m3", "Cy <cy@example.com>", "Third", "three")};
    // The second message alone gets the UNREAD label, so the read state must come from each
    // message's own labels.
    gmail[1]["labelIds"] = json::array({"INBOX", "UNREAD"});

    const auto messages = client().list_messages(10);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].id, "m1");
    EXPECT_EQ(messages[1].id, "m2");
    EXPECT_EQ(messages[2].id, "m3");
    EXPECT_EQ(messages[0].provider, "gmail");
    EXPECT_EQ(messages[0].from, "Ana <ana@example.com>");
    EXPECT_EQ(messages[0].subject, "First");
    EXPECT_EQ(messages[0].snippet, "one");
    EXPECT_EQ(messages[0].received, "Tue, 5 May 2026 09:00:00 +0000");
    // unread is an optional, so this asks for a known "read"; an unknown state would fail.
    EXPECT_EQ(messages[0].unread, false);
    EXPECT_EQ(messages[1].unread, true);

    const auto list = server.last("/gmail/v1/users/me/messages");
    EXPECT_EQ(list.header("Authorization"), std::string("Bearer ") + kGoogleToken);
    EXPECT_EQ(list.params.find("maxResults")->second, "10");
    EXPECT_EQ(list.params.find("labelIds")->second, "INBOX");
    const auto get = server.last("/gmail/v1/users/me/messages/m2");
    EXPECT_EQ(get.params.find("format")->second, "metadata");
    std::vector<std::string> headers;
    // The parameter is repeated once per header name, so a single find would see just one of the
    // three.
    for (auto [it, end] = get.params.equal_range("metadataHeaders"); it != end; ++it)
        headers.push_back(it->second);
    EXPECT_EQ(headers, (std::vector<std::string>{"From", "Subject", "Date"}));
}

TEST_F(GmailClientTest, RecordFieldsFollowTheAnswer) {
    // Header names in any case, the last of a repeated header, internalDate without Date, the
    // requested id when the answer has none, no labels: no read state.
    json message = {{"snippet", "s"},
                    {"internalDate", "1778000000000"},
                    {"payload",
                     {{"headers",
                       {{{"name", "from"}, {"value", "old@example.com"}},
                        {{"name", "FROM"}, {"value", "new@example.com"}},
                        {{"name", "subject"}, {"value", "Hi"}}}}}}};
    // The id is set apart from the rest because it is erased again below for the answer without
    // one.
    message["id"] = "m9";
    gmail = {message};
    auto record = client().get_message("m9");
    EXPECT_EQ(record.from, "new@example.com");
    EXPECT_EQ(record.subject, "Hi");
    // With no Date header, the internalDate digits are passed on as they are, not turned into a
    // date.
    EXPECT_EQ(record.received, "1778000000000");
    // Missing labels mean the state is unknown, which is not the same as read.
    EXPECT_FALSE(record.unread.has_value());

    FakeServer bare;
    message.erase("id");
    bare.reply("GET", "/g/users/me/messages/m9", message);
    bare.start();
    // The answer holds no id, so "m9" can only come from the request.
    EXPECT_EQ(GmailClient(bare.url() + "/g", google_tokens()).get_message("m9").id, "m9");
}

TEST_F(GmailClientTest, LimitOfZeroAsksForOne) {
    // Two messages are there, so a result of one shows that the limit was raised from 0 to 1 and
    // not ignored.
    gmail = {gmail_message("m1", "a@example.com", "A"), gmail_message("m2", "b@example.com", "B")};
    EXPECT_EQ(client().list_messages(0).size(), 1u);
    EXPECT_EQ(server.last("/gmail/v1/users/me/messages").params.find("maxResults")->second, "1");
}

// A server that lists more than was asked costs no more fetches than were asked for.
TEST_F(GmailClientTest, AtMostTheAskedNumberIsFetched) {
    for (int i = 1; i <= 60; ++i)
        gmail.push_back(gmail_message("m" + std::to_string(i), "x@example.com", "S"));
    gmail_lists_everything = true;
    EXPECT_EQ(client().list_messages(5).size(), 5u);
    std::size_t fetched = 0;
    // The trailing slash keeps the list request itself out of the count. rfind with position 0
    // tests for a prefix, and its truth value adds 0 or 1.
    for (const auto& request : server.requests())
        fetched += request.path.rfind("/gmail/v1/users/me/messages/", 0) == 0;
    EXPECT_EQ(fetched, 5u);
}

TEST_F(GmailClientTest, AMessageThatFailsIsLeftOutAndTheRestKeepTheirOrder) {
    for (int i = 1; i <= 9; ++i)
        gmail.push_back(
            gmail_message("m" + std::to_string(i), "x@example.com", "S" + std::to_string(i)));
    // One failure near the start and one near the end: a gap must neither stop the later fetches
    // nor shift their order.
    gmail_broken = {"m2", "m7"};
    LogCapture log("tavrin.gmail");
    const auto messages = client().list_messages(10);
    std::vector<std::string> ids;
    for (const auto& m : messages)
        ids.push_back(m.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"m1", "m3", "m4", "m5", "m6", "m8", "m9"}));
    // A skipped message is not reported to the caller, so the debug log is where its id and the
    // reason can be found.
    EXPECT_NE(log.text().find("debug tavrin.gmail: skip gmail message m2: Gmail get failed: HTTP "
                              "500 — Internal error"),
              std::string::npos)
        << log.text();
}

TEST_F(GmailClientTest, FailuresReachTheCaller) {
    EXPECT_THROW(
        {
            try {
                // The token source gives nothing, which must end in an error and not in an empty
                // list.
                GmailClient(settings().gmail_base_url, [] {
                    return std::optional<std::string>();
                }).list_messages();
            } catch (const std::exception& e) {
                EXPECT_STREQ(e.what(), "Gmail not connected — Google credentials unavailable.");
                // The inner block checks the text, and rethrowing hands the same exception on so
                // that EXPECT_THROW can check the type.
                throw;
            }
        },
        std::runtime_error);
    // When the list request itself fails there is nothing to return in part, so the error is
    // thrown, unlike that of a single message.
    gmail_list_status = 503;
    try {
        client().list_messages();
        FAIL() << "no error";
    } catch (const HttpStatusError& e) {
        EXPECT_STREQ(e.what(), "Gmail list failed: HTTP 503 — Backend Error");
    }
}

TEST_F(GmailClientTest, SendsTheMessageAsUrlSafeRawMime) {
    const auto id =
        client().send("Zoë <zoe@example.com>", "Grüße — Q3 budget ✓", "Body ✓\nline two");
    EXPECT_EQ(id, "18f-sent-1");
    const auto request = server.last("/gmail/v1/users/me/messages/send");
    EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + kGoogleToken);
    const std::string raw = request.json().at("raw");
    // Plain base64 may contain "+" and "/"; the URL-safe alphabet has "-" and "_" in their place.
    EXPECT_EQ(raw.find_first_of("+/"), std::string::npos);
    // Decoding the mail again compares its meaning, so the test does not depend on how the headers
    // and body were encoded.
    const auto mail = decode_mail(base64url_decode(raw));
    EXPECT_EQ(mail.subject, "Grüße — Q3 budget ✓");
    EXPECT_EQ(mail.to_address, "zoe@example.com");
    EXPECT_EQ(mail.to_name, "Zoë");
    EXPECT_EQ(mail.body, "Body ✓\nline two");
}

TEST_F(GmailClientTest, SendLogsNoAddressAboveDebug) {
    // Capturing from info upwards leaves debug lines out, so an address logged at debug would not
    // fail this test.
    LogCapture log("tavrin.gmail", spdlog::level::info);
    client().send("secret.person@example.com", "Private subject", "b");
    EXPECT_NE(log.text().find("info tavrin.gmail: Gmail sent message id=18f-sent-1"),
              std::string::npos)
        << log.text();
    EXPECT_EQ(log.text().find("secret.person"), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find("Private subject"), std::string::npos) << log.text();
}

TEST_F(GmailClientTest, SendWithoutIdInTheAnswerGivesSent) {
    FakeServer bare;
    // The request succeeds but the answer is an empty object, so send returns the fixed word
    // "sent" and does not throw.
    bare.reply("POST", "/g/users/me/messages/send", json::object());
    bare.start();
    EXPECT_EQ(GmailClient(bare.url() + "/g", google_tokens()).send("a@example.com", "s", "b"),
              "sent");
}

// Messages are fetched several at once, never more than the bound, and still come back in the
// list's order even when the first answers last. The fetches draw on the client's connections,
// no more of them than the bound, and a later call opens none.
TEST(GmailFetch, RunsBoundedInParallelAndKeepsOrder) {
    FakeServer server;
    server.set_worker_threads(32);  // more than the client's bound, so the bound is the client's
    // Handlers run on several server threads at once; this mutex guards the three counters below,
    // and the condition variable announces their changes.
    std::mutex mutex;
    std::condition_variable changed;
    int in_flight = 0;
    // The highest number of fetches seen at one time, which is what the bound is checked against.
    int most = 0;
    int first_done = 0;
    const int total = 30;
    server.get("/g/users/me/messages", [&](const httplib::Request&, httplib::Response& res) {
        json listed = json::array();
        for (int i = 0; i < total; ++i)
            listed.push_back({{"id", "m" + std::to_string(i)}});
        reply_json(res, {{"messages", listed}});
    });
    server.get(
        R"(/g/users/me/messages/(m\d+))", [&](const httplib::Request& req, httplib::Response& res) {
            const std::string id = req.matches[1];
            std::unique_lock lock(mutex);
            ++in_flight;
            most = std::max(most, in_flight);
            changed.notify_all();
            // Each answer waits until another request is under way (the first waits for the last of
            // its batch to start), so a client that fetched one at a time would need the hang
            // guard.
            const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            if (id == "m0") {
                // m0 is held until three others are done, so the first message listed is not the
                // first answered.
                changed.wait_until(lock, guard, [&] { return first_done >= 3; });
            } else {
                // Once one answer is done the others no longer wait for company, so the last fetch
                // cannot get stuck alone.
                changed.wait_until(lock, guard, [&] { return in_flight >= 2 || first_done > 0; });
                ++first_done;
            }
            --in_flight;
            changed.notify_all();
            lock.unlock();
            reply_json(res, gmail_message(id, "x@example.com", "S " + id));
        });
    server.start();

    // One client is kept for the whole test, because the connections it holds are reused and
    // counted at the end.
    GmailClient client(server.url() + "/g", [] { return std::optional<std::string>("t"); });
    const auto messages = client.list_messages(total);
    ASSERT_EQ(messages.size(), static_cast<std::size_t>(total));
    for (int i = 0; i < total; ++i)
        EXPECT_EQ(messages[i].id, "m" + std::to_string(i));
    EXPECT_GE(most, 2);
    EXPECT_LE(most, static_cast<int>(GmailClient::FETCH_PARALLELISM));

    // Taken before the single fetches, so that any connection they open would show as a
    // difference.
    const std::size_t opened = server.connections();
    EXPECT_GE(opened, 2u);
    EXPECT_LE(opened, GmailClient::FETCH_PARALLELISM);
    // These run one after another without being held up: first_done is already past both limits
    // the handler waits for.
    for (const char* id : {"m3", "m0", "m29"})
        EXPECT_EQ(client.get_message(id).id, id);
    EXPECT_EQ(server.connections(), opened);
}

}  // namespace
}  // namespace tavrin::testing
