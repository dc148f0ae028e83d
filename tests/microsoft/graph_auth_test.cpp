/*
 * Runs the Microsoft device-code sign-in, and the later use of its stored token, against a fake
 * server on this machine. A sign-in asks for a device code, shows it through the callback or on
 * standard output, then polls the token endpoint until a grant, a refusal, the end of the code's
 * lifetime or a cancel. The grant goes to the token file, from which later calls take the access
 * token, renewing it once it has expired. The fixture's hooks replace real time: a wait is
 * recorded in waits and moves clock on, so tests can compare exact waits and expiry times.
 */
#include "microsoft/graph_auth.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <stdexcept>
#include <thread>

#include "calendar/calendar_tables.hpp"
#include "microsoft/outlook_connector.hpp"
#include "microsoft_fixture.hpp"
#include "util/private_files.hpp"
#include "support/log_capture.hpp"

namespace tavrin {
namespace {

using namespace std::chrono;
using nlohmann::json;
using testing::LogCapture;
using testing::MicrosoftTest;

// One scripted answer of the token endpoint, written as the HTTP status and then the JSON body.
struct Reply {
    int status;
    json body;
};

// The secret values here and in kGranted share the word SECRET, so one search of a log or a file
// finds a leak of the device code or of either token. The interval of 5 is the expected first
// wait, and 900 seconds is long enough that the lifetime plays no part unless a test shortens it.
const json kFlow = {{"user_code", "QX7-CODE"},
                    {"device_code", "DEV-SECRET"},
                    {"verification_uri", "https://microsoft.com/devicelogin"},
                    {"message", "To sign in, open the page and enter QX7-CODE."},
                    {"interval", 5},
                    {"expires_in", 900}};
const json kGranted = {{"access_token", "AT-SECRET-NEW"},
                       {"refresh_token", "RT-SECRET-NEW"},
                       {"token_type", "Bearer"},
                       {"expires_in", 3600}};
// An unfinished sign-in comes back with status 400, so the poller has to go by the error text and
// keep asking rather than give up on the status.
const Reply kPending{400, {{"error", "authorization_pending"}}};

class GraphSignIn : public MicrosoftTest {
  protected:
    // Guards replies, which the handler changes on the server's own threads.
    std::mutex replies_mutex;
    std::deque<Reply> replies;

    // The token endpoint answers the scripted replies in order, the last one for ever after.
    void serve(json flow, std::deque<Reply> script) {
        // The script is set without the lock because no handler runs before server.start() below.
        // It must hold at least one reply, since the handler reads front() on each request.
        replies = std::move(script);
        server.reply("POST", "/common/oauth2/v2.0/devicecode", flow);
        server.post("/common/oauth2/v2.0/token",
                    [this](const httplib::Request&, httplib::Response& res) {
                        std::lock_guard lock(replies_mutex);
                        Reply next = replies.front();
                        // The last reply stays in the queue: with pending, pending, granted, the
                        // third poll and any after it get the grant.
                        if (replies.size() > 1) replies.pop_front();
                        testing::reply_json(res, next.body, next.status);
                    });
        // Connecting also syncs the calendar, and an empty list lets that sync complete without
        // events.
        server.reply("GET", "/v1.0/me/calendarView", {{"value", json::array()}});
        server.start();
    }

    // Gives the bytes as they lie on disk, still sealed, whereas token_file().load() gives the
    // decoded token. An absent file yields a marker text.
    std::string file_bytes() {
        return read_file_if_exists(dir / "data" / "outlook_graph_token.json").value_or("<missing>");
    }
};

TEST_F(GraphSignIn, CodeReachesTheCallbackNotTheLogAndTheGrantIsStoredSealed) {
    serve(kFlow, {kPending, kPending, {200, kGranted}});
    LogCapture log("tavrin.outlook");
    auto outlook = connector();
    std::vector<std::string> shown;
    outlook->set_on_device_code(
        [&](const std::string& message, const std::string& code, const std::string& uri) {
            shown = {message, code, uri};
        });

    const auto id = outlook->connect_graph();

    EXPECT_EQ(shown, (std::vector<std::string>{kFlow["message"], "QX7-CODE",
                                               "https://microsoft.com/devicelogin"}));
    EXPECT_EQ(log.text().find("QX7-CODE"), std::string::npos) << log.text();
    // A wait comes before each poll, the first included, so three replies cost three waits.
    EXPECT_EQ(waits, (std::vector<seconds>{5s, 5s, 5s}));

    const auto asked = server.last("/common/oauth2/v2.0/devicecode");
    EXPECT_EQ(asked.params.find("client_id")->second, "client-1");
    EXPECT_EQ(
        asked.params.find("scope")->second,
        "Calendars.ReadWrite Mail.ReadWrite Mail.Send Contacts.ReadWrite User.Read offline_access");
    const auto polled = server.last("/common/oauth2/v2.0/token");
    EXPECT_EQ(polled.params.find("grant_type")->second,
              "urn:ietf:params:oauth:grant-type:device_code");
    EXPECT_EQ(polled.params.find("device_code")->second, "DEV-SECRET");

    // The raw bytes are checked first, because loading through token_file() unseals them and would
    // not show whether the file was sealed.
    const std::string bytes = file_bytes();
    EXPECT_TRUE(DataProtector::is_protected(bytes));
    EXPECT_EQ(bytes.find("SECRET"), std::string::npos);
    const auto stored = token_file().load();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ((*stored)["access_token"], "AT-SECRET-NEW");
    // The three waits have moved the clock from 12:30:00 to 12:30:15 UTC, so the stored expiry is
    // 13:30:15, held as whole seconds since the epoch.
    EXPECT_EQ((*stored)["expires_at"], (clock + 3600s).time_since_epoch().count());

    const auto source = list_calendar_sources(*store).at(0);
    EXPECT_EQ(source.id, id);
    EXPECT_EQ(source.kind, "outlook_graph");
    EXPECT_EQ(source.label, "Outlook (Microsoft 365)");
    // The source row holds the path of the token file and no token, so the secrets stay out of the
    // database.
    EXPECT_EQ(source.config,
              (json{{"mode", "graph"},
                    {"token_file", (dir / "data" / "outlook_graph_token.json").string()}}));
    EXPECT_TRUE(source.last_sync_at.has_value());
    // The first sync already carries the token just granted.
    EXPECT_EQ(server.last("/v1.0/me/calendarView").header("Authorization"), "Bearer AT-SECRET-NEW");
}

// Showing the code is not essential to the sign-in: an exception from the callback becomes a
// warning with its text, and polling goes on to return a source id above zero.
TEST_F(GraphSignIn, AFailingCallbackIsLoggedAndTheSignInGoesOn) {
    serve(kFlow, {{200, kGranted}});
    LogCapture log("tavrin.outlook");
    auto outlook = connector();
    outlook->set_on_device_code([](const std::string&, const std::string&, const std::string&) {
        throw std::runtime_error("window closed");
    });
    EXPECT_GT(outlook->connect_graph(), 0);
    EXPECT_NE(
        log.text().find("warning tavrin.outlook: device code UI callback failed: window closed"),
        std::string::npos)
        << log.text();
}

TEST_F(GraphSignIn, WithoutACallbackTheInstructionsGoToStandardOutput) {
    serve(kFlow, {{200, kGranted}});
    ::testing::internal::CaptureStdout();
    connector()->connect_graph();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), kFlow["message"].get<std::string>() + "\n");
}

TEST_F(GraphSignIn, PollingOutcomes) {
    struct Case {
        std::string name;
        json flow;
        std::deque<Reply> script;
        // The expected waits in order; their number also tells how often the poller waited before
        // it stopped.
        std::vector<seconds> waits;
        std::string error;  // empty: signed in
    };
    // With a lifetime of 12 seconds, waits begin at 0, 5 and 10 seconds. At 15 the lifetime is
    // over, so no fourth wait begins although the endpoint would answer pending for ever.
    json short_flow = kFlow;
    short_flow["expires_in"] = 12;
    // A slow_down raises the interval from 5 to 10 seconds, and the raise lasts: the pending reply
    // after it is again followed by 10. A refusal ends the polling at once, with the service's
    // description as the error if there is one and a general text if not. A 200 answer without an
    // access token counts as a failure too.
    const std::vector<Case> cases = {
        {"slow down adds five seconds",
         kFlow,
         {{400, {{"error", "slow_down"}}}, kPending, {200, kGranted}},
         {5s, 10s, 10s},
         ""},
        {"denial gives the service's description",
         kFlow,
         {kPending,
          {400, {{"error", "access_denied"}, {"error_description", "The user declined."}}}},
         {5s, 5s},
         "The user declined."},
        {"expiry without description",
         kFlow,
         {{400, {{"error", "expired_token"}}}},
         {5s},
         "Graph auth failed"},
        {"an answer without a token",
         kFlow,
         {{200, {{"token_type", "Bearer"}}}},
         {5s},
         "Graph auth failed"},
        {"the code's lifetime ends the wait",
         short_flow,
         {kPending},
         {5s, 5s, 5s},
         "Graph auth failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FakeServer peer;
        // A copy, because the handler removes replies while the case itself is const.
        std::deque<Reply> script = c.script;
        std::mutex m;
        peer.reply("POST", "/common/oauth2/v2.0/devicecode", c.flow);
        peer.post("/common/oauth2/v2.0/token",
                  [&](const httplib::Request&, httplib::Response& res) {
                      std::lock_guard lock(m);
                      Reply next = script.front();
                      if (script.size() > 1) script.pop_front();
                      testing::reply_json(res, next.body, next.status);
                  });
        peer.start();
        // Only the recorded waits start afresh. The clock runs on from the case before, which does
        // no harm as the expected waits do not depend on the time of day.
        waits.clear();
        Settings s = settings();
        s.microsoft_authority_url = peer.url() + "/common";
        GraphAuth auth(s, hooks());
        // The cases share one data folder, so the token stored by the successful case would
        // otherwise still be there when a failing case checks that no file exists.
        std::filesystem::remove(auth.token_path());
        ::testing::internal::CaptureStdout();
        if (c.error.empty()) {
            EXPECT_EQ(auth.sign_in(nullptr)["access_token"], "AT-SECRET-NEW");
            // The token just stored is fresh, so it comes back without a renewal.
            EXPECT_EQ(auth.ensure_token(), "AT-SECRET-NEW");
        } else {
            try {
                auth.sign_in(nullptr);
                ADD_FAILURE() << "no error";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), c.error);
            }
            EXPECT_FALSE(std::filesystem::exists(auth.token_path()));
        }
        // The message is the same in short_flow, so kFlow's text fits every case, the failing ones
        // included.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  kFlow["message"].get<std::string>() + "\n");
        EXPECT_EQ(waits, c.waits);
    }
}

// Without a user code there is nothing to show, so the sign-in stops before the first wait. The
// error quotes the service's answer with device_code taken out; the keys appear in alphabetical
// order because that is how nlohmann::json writes them.
TEST_F(GraphSignIn, AnAnswerWithoutUserCodeFailsWithTheAnswerLessItsSecrets) {
    serve({{"error", "invalid_client"},
           {"device_code", "DEV-SECRET"},
           {"error_description", "No such app."}},
          {{200, kGranted}});
    try {
        connector()->connect_graph();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(
            std::string(e.what()),
            R"(Device flow failed: {"error":"invalid_client","error_description":"No such app."})");
    }
    EXPECT_TRUE(list_calendar_sources(*store).empty());
    EXPECT_TRUE(waits.empty());
}

TEST_F(GraphSignIn, WithoutClientIdNothingIsAsked) {
    serve(kFlow, {{200, kGranted}});
    Settings s = settings();
    s.azure_client_id.clear();
    GraphAuth account(s, hooks());
    OutlookConnector outlook(*store, s, account, options());
    EXPECT_THROW(
        {
            try {
                outlook.connect("outlook_graph");
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Set AZURE_CLIENT_ID for Microsoft Graph Outlook sync.");
                // Thrown on so that EXPECT_THROW sees the exception after its text has been
                // checked.
                throw;
            }
        },
        std::runtime_error);
    // The client id is checked before the device code request, so the server hears nothing.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(GraphSignIn, CancellingEndsAWaitingSignIn) {
    serve(kFlow, {kPending});
    GraphAuthHooks h = hooks();
    h.sleep = nullptr;  // the real wait, which only a stop request ends early
    auto outlook = connector(options(), std::move(h));
    // Set by the callback, which tells this thread that the sign-in has got its code. Cancelling
    // sooner could come before the sign-in had begun.
    std::promise<void> shown;
    outlook->set_on_device_code(
        [&](const std::string&, const std::string&, const std::string&) { shown.set_value(); });
    auto signing_in = std::async(std::launch::async, [&] { return outlook->connect_graph(); });
    ASSERT_EQ(shown.get_future().wait_for(60s), std::future_status::ready);
    outlook->cancel_sign_in();
    // The 60 seconds guard against a hang. They are far below the code's lifetime of 900 seconds,
    // so a sign-in that ends in time was ended by the cancel.
    ASSERT_EQ(signing_in.wait_for(60s), std::future_status::ready);
    try {
        signing_in.get();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Outlook sign-in cancelled.");
    }
    EXPECT_TRUE(list_calendar_sources(*store).empty());
}

// A separate suite for tokens already on disk, which needs no scripted sign-in.
class GraphToken : public MicrosoftTest {};

TEST_F(GraphToken, MissingOrEmptyTokensFailWithTheirTexts) {
    server.start();
    auto outlook = connector();
    auto expect_error = [&](const std::string& text) {
        try {
            outlook->ensure_graph_token();
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), text);
        }
    };
    expect_error("Outlook Graph not connected");
    // A refresh token without an access token is not enough: the user is asked to reconnect, with
    // a different text from the one for a missing file.
    token_file().save({{"token_type", "Bearer"}, {"refresh_token", "RT-SECRET-1"}});
    expect_error("Outlook Graph token expired — reconnect.");
}

TEST_F(GraphToken, AFreshTokenIsUsedAsStoredAndAPlainEarlierFileIsRead) {
    server.start();
    store_token(3600s);
    // Each connector() call builds a new account object, so the token has to come from the file
    // and not from what an earlier one remembered.
    EXPECT_EQ(connector()->ensure_graph_token(), "AT-SECRET-1");
    testing::write_file(dir / "data" / "outlook_graph_token.json",
                        R"({"access_token":"AT-PLAIN"})");
    EXPECT_EQ(connector()->ensure_graph_token(), "AT-PLAIN");
    // An expiry that is no time is unknown: the token is used as stored.
    token_file().save(
        {{"access_token", "AT-ODD"}, {"refresh_token", "RT-SECRET-1"}, {"expires_at", 1e300}});
    EXPECT_EQ(connector()->ensure_graph_token(), "AT-ODD");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(GraphToken, AnExpiredTokenIsRenewedAndWrittenBack) {
    server.reply("POST", "/common/oauth2/v2.0/token",
                 {{"access_token", "AT-SECRET-2"}, {"token_type", "Bearer"}, {"expires_in", 3600}});
    server.start();
    // The token ran out at 12:29:50 UTC, ten seconds before the fixed clock.
    store_token(-10s);
    EXPECT_EQ(connector()->ensure_graph_token(), "AT-SECRET-2");

    const auto sent = server.last("/common/oauth2/v2.0/token");
    EXPECT_EQ(sent.params.find("grant_type")->second, "refresh_token");
    EXPECT_EQ(sent.params.find("refresh_token")->second, "RT-SECRET-1");
    EXPECT_EQ(sent.params.find("client_id")->second, "client-1");
    EXPECT_EQ(sent.params.find("scope")->second, graph_scope_text());
    const auto stored = token_file().load().value();
    EXPECT_EQ(stored["access_token"], "AT-SECRET-2");
    EXPECT_EQ(stored["refresh_token"], "RT-SECRET-1");  // kept when the answer brings none
    EXPECT_EQ(stored["expires_at"], (clock + 3600s).time_since_epoch().count());
    // The renewed token is used until it lapses.
    EXPECT_EQ(connector()->ensure_graph_token(), "AT-SECRET-2");
    // Two calls, one request: the second connector found the renewed token in the file, good until
    // 13:30:00 UTC.
    EXPECT_EQ(server.requests().size(), 1u);
}

// The service's description repeats the refresh token on purpose, so a warning that quoted the
// answer as it came would fail the search for SECRET. The stored token stays as it was after the
// refusal.
TEST_F(GraphToken, AFailedRenewalWarnsWithoutTokensAndAsksToReconnect) {
    server.reply(
        "POST", "/common/oauth2/v2.0/token",
        {{"error", "invalid_grant"}, {"error_description", "AADSTS70000 RT-SECRET-1 revoked"}},
        400);
    server.start();
    store_token(-10s);
    LogCapture log("tavrin.outlook");
    try {
        connector()->ensure_graph_token();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Outlook Graph token expired — reconnect.");
    }
    EXPECT_NE(log.text().find("warning tavrin.outlook: Outlook Graph token refresh failed"),
              std::string::npos)
        << log.text();
    EXPECT_EQ(log.text().find("SECRET"), std::string::npos) << log.text();
    EXPECT_EQ(token_file().load().value()["access_token"], "AT-SECRET-1");
}

}  // namespace
}  // namespace tavrin
