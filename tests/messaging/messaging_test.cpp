// Slack and WhatsApp against fake servers on 127.0.0.1: the Slack sign-in (the test plays the
// browser), recent messages, sending to every kind of target, Slack's refusals and rate limit;
// WhatsApp's send, verification, errors and drafts; and the sentences that drive them.
#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "messaging/messaging_service.hpp"
#include "platform/credential_file.hpp"
#include "support/fake_server.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/url_query.hpp"

namespace tavrin {
namespace {

using nlohmann::json;
using testing::FakeServer;
using testing::query_of;

constexpr const char* kUserToken = "xoxp-SECRET-USER";
constexpr const char* kClientSecret = "SECRET-CLIENT";
constexpr const char* kCloudToken = "EAAG-SECRET-CLOUD";

// A fake Slack workspace: four conversations, three people, and the OAuth token endpoint.
class SlackTest : public ::testing::Test {
  protected:
    testing::TempDir dir;
    FakeServer slack;
    DataProtector protector{dir / "keys"};
    Settings settings;
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> posted;  // channel, text
    std::string opened_for;                                   // conversations.open users
    std::string post_error;                                   // chat.postMessage refusal
    bool limited = false;                                     // every call answers 429

    void SetUp() override {
        auto authorised = [this](const httplib::Request& req, httplib::Response& res) {
            if (limited) {
                res.status = 429;
                res.set_header("Retry-After", "30");
                return false;
            }
            if (req.get_header_value("Authorization") != std::string("Bearer ") + kUserToken) {
                testing::reply_json(res, {{"ok", false}, {"error", "invalid_auth"}});
                return false;
            }
            return true;
        };
        slack.post("/api/oauth.v2.access", [](const httplib::Request& req, httplib::Response& res) {
            if (req.get_param_value("code") != "good-code" ||
                req.get_param_value("client_secret") != kClientSecret) {
                testing::reply_json(res, {{"ok", false}, {"error", "invalid_code"}});
                return;
            }
            testing::reply_json(res, {{"ok", true},
                                      {"access_token", "xoxb-bot"},
                                      {"team", {{"id", "T1"}, {"name", "Acme"}}},
                                      {"authed_user",
                                       {{"id", "U0ME"}, {"scope", "chat:write"}, {"access_token", kUserToken}}}});
        });
        slack.get("/api/conversations.list", [this, authorised](const httplib::Request& req, httplib::Response& res) {
            if (!authorised(req, res)) return;
            testing::reply_json(
                res, {{"ok", true},
                      {"channels",
                       {{{"id", "D1"}, {"is_im", true}},
                        {{"id", "C1"}, {"name", "general"}},
                        {{"id", "G1"}, {"name", "design"}, {"is_private", true}},
                        {{"id", "G2"}},
                        {{"id", "C2"}, {"name", "quiet"}}}}});
        });
        slack.get("/api/conversations.history", [this, authorised](const httplib::Request& req, httplib::Response& res) {
            if (!authorised(req, res)) return;
            const std::string channel = req.get_param_value("channel");
            json messages = json::array();
            if (channel == "D1") messages.push_back({{"text", "lunch\nat 12?"}});
            if (channel == "C1") messages.push_back({{"text", std::string(150, 'x')}});
            if (channel == "G1") messages.push_back({{"text", "  "}});
            if (channel == "G2") messages.push_back({{"text", "group chat"}});
            testing::reply_json(res, {{"ok", true}, {"messages", messages}});
        });
        slack.get("/api/users.list", [this, authorised](const httplib::Request& req, httplib::Response& res) {
            if (!authorised(req, res)) return;
            testing::reply_json(
                res, {{"ok", true},
                      {"members",
                       {{{"id", "U1"}, {"name", "bob"}, {"profile", {{"real_name", "Bob Stone"}}}},
                        {{"id", "U2"},
                         {"name", "jd"},
                         {"profile", {{"real_name", "Jane Doe"}, {"display_name", "janey"}}}},
                        {{"id", "U3"}, {"name", "sam"}, {"profile", {{"real_name", "Sam Lee"}}}}}}});
        });
        slack.post("/api/conversations.open", [this, authorised](const httplib::Request& req, httplib::Response& res) {
            if (!authorised(req, res)) return;
            std::lock_guard lock(mutex);
            opened_for = req.get_param_value("users");
            testing::reply_json(res, {{"ok", true}, {"channel", {{"id", "D-" + opened_for}}}});
        });
        slack.post("/api/chat.postMessage", [this, authorised](const httplib::Request& req, httplib::Response& res) {
            if (!authorised(req, res)) return;
            std::lock_guard lock(mutex);
            if (!post_error.empty()) {
                testing::reply_json(res, {{"ok", false}, {"error", post_error}});
                return;
            }
            posted.emplace_back(req.get_param_value("channel"), req.get_param_value("text"));
            testing::reply_json(res, {{"ok", true}, {"ts", "1.2"}});
        });
        slack.start();
        settings.data_dir = dir / "data";
        settings.slack_client_id = "client-1";
        settings.slack_client_secret = kClientSecret;
        settings.slack_base_url = slack.url();
        settings.ensure_dirs();
    }

    // What the browser does with the consent address.
    enum class Browser { approve, stray_first, deny, stay_away };

    SlackConnector connector(Browser browser, std::string* page = nullptr) {
        SlackConnector c(settings);
        c.set_protector(protector);
        c.set_redirect_port(0);
        c.set_consent_timeout(std::chrono::milliseconds(browser == Browser::stay_away ? 300 : 10'000));
        c.set_open_address([this, browser, page](const std::string& address) {
            EXPECT_EQ(address.rfind(slack.url() + "/oauth/v2/authorize?", 0), 0u) << address;
            auto q = query_of(address);
            EXPECT_EQ(q["client_id"], "client-1");
            EXPECT_EQ(q["user_scope"], SLACK_USER_SCOPES);
            if (browser == Browser::stay_away) return;
            const std::string redirect = q["redirect_uri"];
            const std::string prefix = "http://127.0.0.1:";
            ASSERT_EQ(redirect.rfind(prefix, 0), 0u);
            const auto slash = redirect.find('/', prefix.size());
            httplib::Client client("127.0.0.1", std::stoi(redirect.substr(prefix.size(), slash)));
            const std::string path = redirect.substr(slash);
            ASSERT_EQ(path, "/slack/callback");
            if (browser == Browser::stray_first) {
                // A forged answer and one without a state are refused; the wait goes on.
                for (const std::string stray : {"?code=evil&state=forged", "?code=evil"}) {
                    auto refused = client.Get((path + stray).c_str());
                    ASSERT_TRUE(refused);
                    EXPECT_EQ(refused->status, 400);
                }
                auto icon = client.Get("/favicon.ico");
                ASSERT_TRUE(icon);
                EXPECT_EQ(icon->status, 404);
            }
            const std::string back = browser == Browser::deny
                                         ? "?error=access_denied&state=" + q["state"]
                                         : "?code=good-code&state=" + q["state"];
            auto answer = client.Get((path + back).c_str());
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->status, 200);
            if (page) *page = answer->body;
        });
        return c;
    }

    void write_token() {
        CredentialFile(settings.data_dir / SLACK_TOKEN_FILE, protector)
            .save({{"access_token", kUserToken}, {"team_name", "Acme"}});
    }
};

TEST_F(SlackTest, TheSignInSavesASealedTokenAndIgnoresStrayAnswers) {
    testing::LogCapture log("tavrin.slack");
    std::string page;
    SlackConnector c = connector(Browser::stray_first, &page);
    EXPECT_FALSE(c.connected());
    EXPECT_EQ(c.connect(),
              "Slack connected (Acme). Try “slack recent” or “send slack to #general hello”.");
    EXPECT_NE(page.find("Slack connected. You can close this tab."), std::string::npos);
    EXPECT_TRUE(c.connected());
    EXPECT_EQ(c.team_label(), "Acme");
    // The exchange sent the redirect the browser was given, and the token is sealed at rest.
    EXPECT_EQ(slack.last("/api/oauth.v2.access").params.find("code")->second, "good-code");
    std::ifstream file(settings.data_dir / SLACK_TOKEN_FILE, std::ios::binary);
    const std::string stored((std::istreambuf_iterator<char>(file)), {});
    EXPECT_TRUE(DataProtector::is_protected(stored));
    EXPECT_EQ(stored.find(kUserToken), std::string::npos);
    EXPECT_EQ(log.text().find("SECRET"), std::string::npos) << log.text();
}

TEST_F(SlackTest, SignInFailures) {
    std::string page;
    SlackConnector denied = connector(Browser::deny, &page);
    EXPECT_THROW(
        {
            try {
                denied.connect();
            } catch (const SlackError& e) {
                EXPECT_STREQ(e.what(), "Slack login cancelled: access_denied");
                throw;
            }
        },
        SlackError);
    EXPECT_NE(page.find("the sign-in was cancelled"), std::string::npos) << page;
    EXPECT_FALSE(denied.connected());

    SlackConnector away = connector(Browser::stay_away);
    try {
        away.connect();
        ADD_FAILURE() << "no time-out";
    } catch (const SlackError& e) {
        EXPECT_STREQ(e.what(), "Slack login timed out. Try Connect Slack again.");
    }

    settings.slack_client_secret.clear();
    SlackConnector unconfigured = connector(Browser::approve);
    try {
        unconfigured.connect();
        ADD_FAILURE() << "connected without a client";
    } catch (const SlackError& e) {
        EXPECT_NE(std::string(e.what()).find("Set SLACK_CLIENT_ID and SLACK_CLIENT_SECRET"),
                  std::string::npos);
        EXPECT_NE(std::string(e.what()).find("http://127.0.0.1:0/slack/callback"), std::string::npos);
    }
}

TEST_F(SlackTest, AFixedPortThatIsTakenSaysSo) {
    httplib::Server holder;
    const int port = holder.bind_to_any_port("127.0.0.1");
    SlackConnector c = connector(Browser::approve);
    c.set_redirect_port(port);
    try {
        c.connect();
        ADD_FAILURE() << "the port was free";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot listen on 127.0.0.1:" + std::to_string(port)),
                  std::string::npos)
            << e.what();
    }
}

TEST_F(SlackTest, RecentMessagesAcrossConversationKinds) {
    SlackConnector c = connector(Browser::approve);
    EXPECT_EQ(c.recent(), SLACK_NOT_CONNECTED);
    write_token();
    EXPECT_EQ(c.recent(),
              "Slack recent (Acme):\n• DM: lunch at 12?\n• #general: " + std::string(137, 'x') +
                  "...\n• #design: (no text)\n• G2: group chat\n"
                  "Send: “send slack to #channel your message” or “send slack to @name …”");
    EXPECT_EQ(slack.last("/api/conversations.list").params.find("types")->second,
              "im,mpim,private_channel,public_channel");
    EXPECT_EQ(c.recent(2), "Slack recent (Acme):\n• DM: lunch at 12?\n• #general: " +
                               std::string(137, 'x') +
                               "...\nSend: “send slack to #channel your message” or “send slack "
                               "to @name …”");
}

TEST_F(SlackTest, SendingToEveryKindOfTarget) {
    write_token();
    SlackConnector c = connector(Browser::approve);
    struct Case {
        const char* target;
        const char* channel;
    } cases[] = {
        {"C999", "C999"},     {"#General", "C1"}, {"design", "G1"},    {"@jane", "D-U2"},
        {"janey", "D-U2"},    {"Bob Stone", "D-U1"}, {"@sam", "D-U3"}, {"u3", "D-U3"},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(c.send(k.target, "hello team"), std::string("Sent on Slack to ") + k.target + ".");
        std::lock_guard lock(mutex);
        ASSERT_FALSE(posted.empty());
        EXPECT_EQ(posted.back(), (std::pair<std::string, std::string>{k.channel, "hello team"}))
            << k.target;
    }
    try {
        c.send("#nowhere", "hi");
        ADD_FAILURE();
    } catch (const SlackError& e) {
        EXPECT_STREQ(e.what(), "Could not find Slack channel or user “#nowhere”.");
    }
    post_error = "not_in_channel";
    try {
        c.send("#general", "hi");
        ADD_FAILURE();
    } catch (const SlackError& e) {
        EXPECT_STREQ(e.what(), "not_in_channel");
    }
}

TEST_F(SlackTest, RateLimitsAndRefusalsAreToldNotRetried) {
    write_token();
    SlackConnector c = connector(Browser::approve);
    limited = true;
    const std::size_t before = slack.requests().size();
    for (auto attempt : {0, 1}) {
        (void)attempt;
        try {
            attempt == 0 ? c.recent() : c.send("#general", "hi");
            ADD_FAILURE();
        } catch (const SlackError& e) {
            EXPECT_STREQ(e.what(), "Slack is limiting requests just now; try again in 30 seconds.");
        }
    }
    EXPECT_EQ(slack.requests().size(), before + 2);  // one call each, no retries
    limited = false;
    // A token Slack no longer takes: nothing readable, said plainly.
    CredentialFile(settings.data_dir / SLACK_TOKEN_FILE, protector).save({{"access_token", "xoxp-old"}});
    EXPECT_EQ(c.recent(),
              "Slack connected, but no recent messages were readable. Check channel permissions.");
    // A file holding no object reads as not connected.
    CredentialFile(settings.data_dir / SLACK_TOKEN_FILE, protector).save(json::array({1, 2}));
    EXPECT_FALSE(c.connected());
}

// A fake Graph API for the WhatsApp Cloud API.
class WhatsAppTest : public ::testing::Test {
  protected:
    testing::TempDir dir;
    FakeServer graph;
    DataProtector protector{dir / "keys"};
    Settings settings;
    std::vector<std::string> opened;
    json send_answer = {{"messages", {{{"id", "wamid.1"}}}}};

    void SetUp() override {
        graph.get(R"(/v21.0/([^/]+))", [](const httplib::Request& req, httplib::Response& res) {
            if (req.get_header_value("Authorization") != std::string("Bearer ") + kCloudToken) {
                testing::reply_json(res, {{"error", {{"message", "Invalid OAuth access token."}}}}, 401);
                return;
            }
            testing::reply_json(res, {{"display_phone_number", "+1 555 000 1111"},
                                      {"verified_name", "Acme Bakery"},
                                      {"id", req.matches[1]}});
        });
        graph.post(R"(/v21.0/([^/]+)/messages)", [this](const httplib::Request&, httplib::Response& res) {
            testing::reply_json(res, send_answer);
        });
        graph.start();
        settings.data_dir = dir / "data";
        settings.whatsapp_graph_base_url = graph.url() + "/v21.0";
        settings.whatsapp_chat_base_url = "https://wa.example";
        settings.ensure_dirs();
    }

    WhatsAppConnector connector() {
        WhatsAppConnector c(settings);
        c.set_protector(protector);
        c.set_open_address([this](const std::string& link) { opened.push_back(link); });
        return c;
    }
};

TEST_F(WhatsAppTest, ConnectVerifiesSendsAndTellsTheServiceErrors) {
    WhatsAppConnector c = connector();
    EXPECT_EQ(c.status(),
              "WhatsApp Business is not connected.\nConnect it with `tavrin whatsapp connect` in a "
              "terminal (Cloud API token + phone number ID).\nPersonal WhatsApp: “open whatsapp to "
              "+1555… about follow up” opens a draft.");
    try {
        c.send("+15551234567", "hi");
        ADD_FAILURE();
    } catch (const WhatsAppError& e) {
        EXPECT_STREQ(e.what(), WHATSAPP_NOT_CONNECTED);
    }
    EXPECT_THROW(c.connect(" ", "123"), WhatsAppError);

    EXPECT_EQ(c.connect(std::string(" ") + kCloudToken + " ", " 10987 "),
              "WhatsApp Business Cloud API connected. Send with “whatsapp +15551234567 Hello from "
              "Tavrin”. Personal chats can still open via “open whatsapp to +1… about …”.");
    EXPECT_EQ(graph.last().params.find("fields")->second, "display_phone_number,verified_name");
    EXPECT_EQ(c.status(), "WhatsApp Business connected (+1 555 000 1111). Ready to send.");

    EXPECT_EQ(c.send("+1 (555) 123-4567", "running late"),
              "WhatsApp message sent to +15551234567 (wamid.1).");
    const json body = graph.last("/v21.0/10987/messages").json();
    EXPECT_EQ(body, (json{{"messaging_product", "whatsapp"},
                          {"to", "15551234567"},
                          {"type", "text"},
                          {"text", {{"preview_url", false}, {"body", "running late"}}}}));
    send_answer = json::object();
    EXPECT_EQ(c.send("+15551234567", "hi"), "WhatsApp message sent to +15551234567.");
    send_answer = {{"error", {{"message", "Recipient not on allow list"}}}};
    for (const auto& [answer, said] :
         std::vector<std::pair<json, std::string>>{
             {{{"error", {{"message", "Recipient not on allow list"}}}},
              "WhatsApp send failed: Recipient not on allow list"},
             {{{"error", "throttled"}}, "WhatsApp send failed: throttled"},
         }) {
        send_answer = answer;
        try {
            c.send("+15551234567", "hi");
            ADD_FAILURE();
        } catch (const WhatsAppError& e) {
            EXPECT_EQ(e.what(), said);
        }
    }
    try {
        c.send("5551234", "hi");
        ADD_FAILURE();
    } catch (const WhatsAppError& e) {
        EXPECT_STREQ(e.what(), "WhatsApp send needs a full phone number with country code.");
    }

    // Credentials the service refuses stay stored, and say why.
    try {
        c.connect("EAAG-wrong", "10987");
        ADD_FAILURE();
    } catch (const WhatsAppError& e) {
        EXPECT_STREQ(e.what(), "WhatsApp credentials could not be verified: Invalid OAuth access token.");
    }
    EXPECT_TRUE(c.connected());
    std::ifstream file(settings.data_dir / WHATSAPP_CONFIG_FILE, std::ios::binary);
    const std::string stored((std::istreambuf_iterator<char>(file)), {});
    EXPECT_TRUE(DataProtector::is_protected(stored));
    EXPECT_EQ(stored.find("EAAG"), std::string::npos);
}

TEST_F(WhatsAppTest, DraftsOpenTheClickToChatLink) {
    WhatsAppConnector c = connector();
    EXPECT_EQ(digits_only("+1 (555) 123-4567"), "15551234567");
    EXPECT_EQ(c.open_draft("+1 555 123 4567", "follow up / lunch"), "Opened WhatsApp draft to +15551234567.");
    EXPECT_EQ(c.open_draft("+15551234567", "  "), "Opened WhatsApp draft to +15551234567.");
    EXPECT_EQ(opened, (std::vector<std::string>{"https://wa.example/15551234567?text=follow%20up%20/%20lunch",
                                                "https://wa.example/15551234567"}));
    EXPECT_THROW(c.open_draft("555-1234", "hi"), WhatsAppError);
    // An earlier install's plain file is still read.
    std::ofstream(settings.data_dir / WHATSAPP_CONFIG_FILE)
        << R"({"access_token": "plain", "phone_number_id": "42"})";
    EXPECT_EQ(c.status(), "WhatsApp Business connected (42). Ready to send.");
}

// The sentences, and which reach a service. "none" marks no messaging command.
TEST(MessagingSentences, TheCommandTable) {
    testing::TempDir dir;
    FakeServer slack;
    std::vector<std::pair<std::string, std::string>> posted;
    std::mutex mutex;
    slack.get("/api/conversations.list", [](const httplib::Request&, httplib::Response& res) {
        testing::reply_json(res, {{"ok", true}, {"channels", {{{"id", "C1"}, {"name", "general"}}}}});
    });
    slack.get("/api/conversations.history", [](const httplib::Request&, httplib::Response& res) {
        testing::reply_json(res, {{"ok", true}, {"messages", {{{"text", "hi all"}}}}});
    });
    slack.get("/api/users.list", [](const httplib::Request&, httplib::Response& res) {
        testing::reply_json(res, {{"ok", true}, {"members", {{{"id", "U1"}, {"name", "bob"}}}}});
    });
    slack.post("/api/conversations.open", [](const httplib::Request&, httplib::Response& res) {
        testing::reply_json(res, {{"ok", true}, {"channel", {{"id", "D1"}}}});
    });
    slack.post("/api/chat.postMessage", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        posted.emplace_back(req.get_param_value("channel"), req.get_param_value("text"));
        testing::reply_json(res, {{"ok", true}});
    });
    slack.post(R"(/v21.0/([^/]+)/messages)", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        posted.emplace_back("whatsapp:" + json::parse(req.body)["to"].get<std::string>(),
                            json::parse(req.body)["text"]["body"].get<std::string>());
        testing::reply_json(res, {{"messages", {{{"id", "wamid.9"}}}}});
    });
    slack.start();
    Settings settings;
    settings.data_dir = dir / "data";
    settings.slack_base_url = slack.url();
    settings.whatsapp_graph_base_url = slack.url() + "/v21.0";
    settings.whatsapp_chat_base_url = "https://wa.example";
    settings.ensure_dirs();
    DataProtector protector(dir / "keys");
    MessagingService service(settings);
    service.slack().set_protector(protector);
    service.whatsapp().set_protector(protector);
    std::vector<std::string> drafts;
    service.whatsapp().set_open_address([&](const std::string& link) { drafts.push_back(link); });
    EXPECT_EQ(service.status_blurb(), "Slack — not connected · WhatsApp — not connected");
    EXPECT_EQ(service.handle_command("send slack to #general hello"), SLACK_NOT_CONNECTED);
    EXPECT_EQ(service.handle_command("whatsapp +15551234567 hi"), WHATSAPP_NOT_CONNECTED);
    CredentialFile(settings.data_dir / SLACK_TOKEN_FILE, protector).save({{"access_token", "xoxp-1"}});
    CredentialFile(settings.data_dir / WHATSAPP_CONFIG_FILE, protector)
        .save({{"access_token", "EAAG-1"}, {"phone_number_id", "77"}});
    EXPECT_EQ(service.status_blurb(), "Slack ✓ · WhatsApp ✓");

    const std::string recent =
        "Slack recent (workspace):\n• #general: hi all\nSend: “send slack to #channel your message” "
        "or “send slack to @name …”";
    struct Case {
        const char* said;
        std::optional<std::string> reply;
        std::string sent_to;  // channel or "whatsapp:digits", with the text below
        std::string text;
    } cases[] = {
        {"please check slack for me", recent, "", ""},
        {"Slack recent", recent, "", ""},
        {"whatsapp status", "WhatsApp Business connected (77). Ready to send.", "", ""},
        {"send slack to #general hello team", "Sent on Slack to #general.", "C1", "hello team"},
        {"slack bob lunch at 12?", "Sent on Slack to bob.", "D1", "lunch at 12?"},
        {"send slack #design to everyone", std::nullopt, "", ""},
        {"whatsapp +1 (555) 123-4567 running late", "WhatsApp message sent to +15551234567 (wamid.9).",
         "whatsapp:15551234567", "running late"},
        {"whatsapp +15551234567 2 coffees please", "WhatsApp message sent to +155512345672 (wamid.9).",
         "whatsapp:155512345672", "coffees please"},
        {"open whatsapp to +1 555 123 4567 about follow up", "Opened WhatsApp draft to +15551234567.", "",
         ""},
        {"open whatsapp +15551234567", "Opened WhatsApp draft to +15551234567.", "", ""},
        {"open whatsapp +15551234567: hi", std::nullopt, "", ""},
        {"whatsapp 12345 hi", std::nullopt, "", ""},
        {"what's the weather", std::nullopt, "", ""},
    };
    for (const Case& c : cases) {
        const std::size_t before = posted.size();
        EXPECT_EQ(service.handle_command(c.said), c.reply) << c.said;
        if (c.sent_to.empty()) {
            EXPECT_EQ(posted.size(), before) << c.said;
        } else {
            ASSERT_EQ(posted.size(), before + 1) << c.said;
            EXPECT_EQ(posted.back(), (std::pair<std::string, std::string>{c.sent_to, c.text})) << c.said;
        }
    }
    EXPECT_EQ(drafts, (std::vector<std::string>{"https://wa.example/15551234567?text=follow%20up",
                                                "https://wa.example/15551234567"}));
}

}  // namespace
}  // namespace tavrin
