#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "brain/cloud_brain.hpp"
#include "support/fake_server.hpp"
#include "support/log_capture.hpp"

namespace tavrin {
namespace {

using testing::FakeServer;
using testing::LogCapture;
using testing::reply_json;
using testing::SilentServer;
using json = nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kXaiKey = "xai-secret-1111";
constexpr const char* kOpenaiKey = "sk-openai-secret-2222";
constexpr const char* kAnthropicKey = "sk-ant-secret-3333";
constexpr const char* kPerplexityKey = "pplx-secret-4444";

const char* const kOpenaiPath = "/openai/v1/chat/completions";
const char* const kXaiPath = "/xai/v1/chat/completions";
const char* const kAnthropicPath = "/anthropic/v1/messages";
const char* const kPerplexityPath = "/perplexity/chat/completions";

struct Keys {
    bool xai = false, openai = false, anthropic = false, perplexity = false;
};
constexpr Keys kAllKeys{true, true, true, true};
constexpr Keys kNoKeys{};

// Every vendor under its own folder of one server, so the path tells who was called.
Settings settings_for(const std::string& url, Keys keys) {
    Settings s;
    if (keys.xai) s.xai_api_key = kXaiKey;
    if (keys.openai) s.openai_api_key = kOpenaiKey;
    if (keys.anthropic) s.anthropic_api_key = kAnthropicKey;
    if (keys.perplexity) s.perplexity_api_key = kPerplexityKey;
    s.openai_base_url = url + "/openai/v1";
    s.xai_base_url = url + "/xai/v1";
    s.anthropic_base_url = url + "/anthropic";
    s.perplexity_base_url = url + "/perplexity";
    return s;
}

json chat_answer(const std::string& content) {
    return {
        {"id", "c1"},
        {"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}}}}}};
}

json anthropic_answer(const std::string& text) {
    return {{"id", "m1"}, {"type", "message"}, {"content", {{{"type", "text"}, {"text", text}}}}};
}

// A server on which every vendor answers with its own name.
void serve_all_vendors(FakeServer& server) {
    server.reply("POST", kOpenaiPath, chat_answer("from OpenAI"));
    server.reply("POST", kXaiPath, chat_answer("from xAI"));
    server.reply("POST", kPerplexityPath, chat_answer("from Perplexity"));
    server.reply("POST", kAnthropicPath, anthropic_answer("from Anthropic"));
    server.start();
}

// A server on which every vendor gives the same answer.
void serve_same_answer(FakeServer& server, int status, const std::string& body,
                       const std::string& content_type) {
    for (const char* path : {kOpenaiPath, kXaiPath, kPerplexityPath, kAnthropicPath}) {
        server.post(path, [=](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(body, content_type);
        });
    }
    server.start();
}

const std::vector<LlmMessage> kHello{{"user", "hello"}};

// Not even the start of a key: a cut text can keep the first part of one.
void expect_no_key(const std::string& text) {
    for (std::string_view key : {kXaiKey, kOpenaiKey, kAnthropicKey, kPerplexityKey})
        EXPECT_EQ(text.find(key.substr(0, 8)), std::string::npos)
            << "key " << key << " in: " << text;
}

// ---------------------------------------------------------------------------------------------

TEST(CloudBrain, VendorOfModel) {
    struct Case {
        const char* model;
        CloudVendor vendor;
    };
    const Case cases[] = {
        {"grok", CloudVendor::xai},
        {"Grok-4", CloudVendor::xai},
        {"grok-openai-claude", CloudVendor::xai},  // the first rule wins
        {"gpt-4.1", CloudVendor::openai},
        {"GPT-4o", CloudVendor::openai},
        {"azure-openai-deploy", CloudVendor::openai},
        {"gpt-claude", CloudVendor::openai},
        {"claude-sonnet-4-5", CloudVendor::anthropic},
        {"my-Claude", CloudVendor::anthropic},
        {"anthropic", CloudVendor::anthropic},
        {"sonar-claude",
         CloudVendor::anthropic},  // "contains claude" comes before "begins with sonar"
        {"sonar", CloudVendor::perplexity},
        {"Sonar-Pro", CloudVendor::perplexity},
        {"perplexity-online", CloudVendor::perplexity},
        {"my-sonar", CloudVendor::none},  // sonar counts only at the start
        {"my-grok", CloudVendor::none},
        {"llama3.2:latest", CloudVendor::none},
        {"", CloudVendor::none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vendor_of_model(c.model), c.vendor) << c.model;
}

TEST(CloudBrain, ResolveModel) {
    struct Case {
        Keys keys;
        std::optional<std::string> model;
        const char* expected;
    };
    const Keys only_openai{.openai = true};
    const Keys only_xai{.xai = true};
    const Keys only_anthropic{.anthropic = true};
    const Keys only_perplexity{.perplexity = true};
    const Case cases[] = {
        {only_openai, std::nullopt, "gpt-4.1"},
        {only_openai, "sonar-pro", "gpt-4.1"},  // the preferred model's vendor has no key
        {kNoKeys, "sonar-pro", "sonar-pro"},    // nothing has a key: the preferred name stays
        {kNoKeys, std::nullopt, "claude-sonnet-4-5"},
        {kNoKeys, "  ", "claude-sonnet-4-5"},
        {only_xai, std::nullopt, "grok"},
        {only_perplexity, std::nullopt, "sonar"},
        {only_anthropic, "", "claude-sonnet-4-5"},
        {kAllKeys, "  gpt-4o\n", "gpt-4o"},  // trimmed
        {kAllKeys, "sonar-deep-research", "sonar-deep-research"},
        {only_xai, "llama3", "llama3"},  // a name of no vendor passes on the xAI key
        {only_anthropic, "llama3", "claude-sonnet-4-5"},
        {Keys{.openai = true, .perplexity = true}, "claude-opus-4", "gpt-4.1"},  // preference order
        {Keys{.xai = true, .perplexity = true}, "gpt-4o", "grok"},
    };
    for (const Case& c : cases) {
        CloudBrain brain(settings_for("http://127.0.0.1:9", c.keys));
        std::optional<std::string_view> model;
        if (c.model) model = *c.model;
        EXPECT_EQ(brain.resolve_model(model), c.expected)
            << (c.model ? "\"" + *c.model + "\"" : "no model");
    }
}

TEST(CloudBrain, DefaultEndpointsAreTheVendorsPublicAddresses) {
    CloudBrain brain{Settings{}};
    EXPECT_EQ(brain.endpoint(CloudVendor::openai), "https://api.openai.com/v1/chat/completions");
    EXPECT_EQ(brain.endpoint(CloudVendor::xai), "https://api.x.ai/v1/chat/completions");
    EXPECT_EQ(brain.endpoint(CloudVendor::anthropic), "https://api.anthropic.com/v1/messages");
    EXPECT_EQ(brain.endpoint(CloudVendor::perplexity),
              "https://api.perplexity.ai/chat/completions");
}

TEST(CloudBrain, BaseAddressesLoseTrailingSlashesAndBlankMeansDefault) {
    Settings s;
    s.openai_base_url = "http://proxy.local:8080/v1///";
    s.anthropic_base_url = "  ";
    s.xai_base_url = "";
    s.perplexity_base_url = "http://pplx.local/";
    CloudBrain brain(s);
    EXPECT_EQ(brain.endpoint(CloudVendor::openai), "http://proxy.local:8080/v1/chat/completions");
    EXPECT_EQ(brain.endpoint(CloudVendor::anthropic), "https://api.anthropic.com/v1/messages");
    EXPECT_EQ(brain.endpoint(CloudVendor::xai), "https://api.x.ai/v1/chat/completions");
    EXPECT_EQ(brain.endpoint(CloudVendor::perplexity), "http://pplx.local/chat/completions");
}

TEST(CloudBrain, VendorAndApiModelFollowTheName) {
    struct Case {
        const char* what;
        Keys keys;
        const char* model;
        const char* path;
        const char* api_model;
        const char* answer;
    };
    const Case cases[] = {
        {"only the xAI key, default model", Keys{.xai = true}, "", kXaiPath, "grok-4.5",
         "from xAI"},
        {"bare grok", kAllKeys, "grok", kXaiPath, "grok-4.5", "from xAI"},
        {"versioned grok", kAllKeys, "grok-3-mini", kXaiPath, "grok-3-mini", "from xAI"},
        {"gpt", kAllKeys, "gpt-4o", kOpenaiPath, "gpt-4o", "from OpenAI"},
        {"openai in the name", kAllKeys, "my-openai-model", kOpenaiPath, "my-openai-model",
         "from OpenAI"},
        {"name trimmed", kAllKeys, "  gpt-4o \n", kOpenaiPath, "gpt-4o", "from OpenAI"},
        {"default model", kAllKeys, "", kAnthropicPath, "claude-sonnet-4-5", "from Anthropic"},
        {"bare claude", kAllKeys, "claude", kAnthropicPath, "claude-sonnet-4-5", "from Anthropic"},
        {"bare anthropic", kAllKeys, "anthropic", kAnthropicPath, "claude-sonnet-4-5",
         "from Anthropic"},
        {"versioned claude", kAllKeys, "claude-opus-4-1", kAnthropicPath, "claude-opus-4-1",
         "from Anthropic"},
        {"sonar", kAllKeys, "sonar", kPerplexityPath, "sonar", "from Perplexity"},
        {"sonar pro", kAllKeys, "sonar-pro", kPerplexityPath, "sonar-pro", "from Perplexity"},
        {"deep research", kAllKeys, "sonar-deep-research", kPerplexityPath, "sonar-deep-research",
         "from Perplexity"},
        {"pro in any case", kAllKeys, "Sonar-Reasoning-Pro", kPerplexityPath, "sonar-pro",
         "from Perplexity"},
        {"deep wins over pro", kAllKeys, "perplexity-deep-pro", kPerplexityPath,
         "sonar-deep-research", "from Perplexity"},
        {"perplexity by name", kAllKeys, "perplexity", kPerplexityPath, "sonar", "from Perplexity"},
        {"only the OpenAI key, research model", Keys{.openai = true}, "sonar-pro", kOpenaiPath,
         "gpt-4.1", "from OpenAI"},
        {"no vendor, every key", kAllKeys, "llama3", kAnthropicPath, "claude-sonnet-4-5",
         "from Anthropic"},
        {"no vendor, xAI and OpenAI keys", Keys{.xai = true, .openai = true}, "llama3", kOpenaiPath,
         "gpt-4.1", "from OpenAI"},
        {"no vendor, only the xAI key", Keys{.xai = true}, "mistral", kXaiPath, "grok-4.5",
         "from xAI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeServer server;
        serve_all_vendors(server);
        CloudBrain brain(settings_for(server.url(), c.keys));
        EXPECT_EQ(brain.complete(c.model, kHello), c.answer);
        ASSERT_EQ(server.requests().size(), 1u);
        auto seen = server.last();
        EXPECT_EQ(seen.method, "POST");
        EXPECT_EQ(seen.path, c.path);
        EXPECT_EQ(seen.json()["model"], c.api_model);
        const std::string_view path = c.path;
        if (path == kAnthropicPath) {
            EXPECT_EQ(seen.header("x-api-key"), kAnthropicKey);
        } else {
            const char* key = path == kXaiPath      ? kXaiKey
                              : path == kOpenaiPath ? kOpenaiKey
                                                    : kPerplexityKey;
            EXPECT_EQ(seen.header("Authorization"), std::string("Bearer ") + key);
        }
    }
}

const std::vector<LlmMessage> kConversation{
    {"system", "You are Tavrin."},
    {"system", "Workspace context:\nLunch at 12:00\n"},
    {"user", "hi"},
    {"assistant", "Hello! "},
    {"tool", "not for the model"},
    {"user", "what's on today?"},
};

TEST(CloudBrain, OpenAiCompatibleRequestCarriesEveryMessageInOrder) {
    struct Case {
        const char* model;
        const char* path;
        const char* key;
    };
    const Case cases[] = {{"gpt-4.1", kOpenaiPath, kOpenaiKey},
                          {"grok-4", kXaiPath, kXaiKey},
                          {"sonar", kPerplexityPath, kPerplexityKey}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        FakeServer server;
        serve_all_vendors(server);
        CloudBrain(settings_for(server.url(), kAllKeys)).complete(c.model, kConversation);
        auto seen = server.last();
        EXPECT_EQ(seen.path, c.path);
        EXPECT_EQ(seen.header("Authorization"), std::string("Bearer ") + c.key);
        EXPECT_EQ(seen.header("Content-Type"), "application/json");
        EXPECT_EQ(seen.header("x-api-key"), "");
        json messages = json::array();
        for (const LlmMessage& m : kConversation)
            messages.push_back({{"role", m.role}, {"content", m.content}});
        EXPECT_EQ(seen.json(),
                  (json{{"model", c.model}, {"messages", messages}, {"temperature", 0.4}}));
    }
}

TEST(CloudBrain, AnthropicRequestJoinsSystemTextAndKeepsTheConversation) {
    FakeServer server;
    serve_all_vendors(server);
    CloudBrain(settings_for(server.url(), kAllKeys)).complete("claude-sonnet-4-5", kConversation);
    auto seen = server.last();
    EXPECT_EQ(seen.path, kAnthropicPath);
    EXPECT_EQ(seen.header("x-api-key"), kAnthropicKey);
    EXPECT_EQ(seen.header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(seen.header("content-type"), "application/json");
    EXPECT_EQ(seen.header("Authorization"), "");
    json expected = {{"model", "claude-sonnet-4-5"},
                     {"max_tokens", 1024},
                     {"messages",
                      {{{"role", "user"}, {"content", "hi"}},
                       {{"role", "assistant"}, {"content", "Hello! "}},
                       {{"role", "user"}, {"content", "what's on today?"}}}},
                     {"system", "You are Tavrin.\nWorkspace context:\nLunch at 12:00"}};
    EXPECT_EQ(seen.json(), expected);
}

TEST(CloudBrain, AnthropicSystemTextAndEmptyConversationRules) {
    struct Case {
        const char* what;
        std::vector<LlmMessage> messages;
        std::optional<std::string> system;
        json conversation;
    };
    const json just_hi = {{{"role", "user"}, {"content", "hi"}}};
    const json empty_user = {{{"role", "user"}, {"content", ""}}};
    const Case cases[] = {
        {"a single system message goes untrimmed",
         {{"system", "  Be brief.\n"}, {"user", "hi"}},
         "  Be brief.\n",
         just_hi},
        {"no system message, no system field", {{"user", "hi"}}, std::nullopt, just_hi},
        {"blank system messages leave no system text",
         {{"system", " "}, {"system", "\n"}, {"user", "hi"}},
         std::nullopt,
         just_hi},
        {"only system messages: one empty user turn",
         {{"system", "Context"}},
         "Context",
         empty_user},
        {"no messages at all", {}, std::nullopt, empty_user},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeServer server;
        serve_all_vendors(server);
        CloudBrain(settings_for(server.url(), kAllKeys)).complete("claude", c.messages);
        json body = server.last().json();
        if (c.system) {
            EXPECT_EQ(body.value("system", json()), *c.system);
        } else {
            EXPECT_FALSE(body.contains("system")) << body.dump();
        }
        EXPECT_EQ(body["messages"], c.conversation);
    }
}

TEST(CloudBrain, AnthropicAnswerJoinsTheTextBlocksTrimmed) {
    FakeServer server;
    server.reply(
        "POST", kAnthropicPath,
        {{"content",
          {{{"type", "text"}, {"text", "\n  Lunch is at "}},
           {{"type", "tool_use"}, {"id", "t1"}, {"name", "calendar"}, {"input", json::object()}},
           {{"type", "text"}, {"text", "noon. \n"}}}}});
    server.start();
    EXPECT_EQ(CloudBrain(settings_for(server.url(), kAllKeys)).complete("claude", kHello),
              "Lunch is at noon.");
}

TEST(CloudBrain, OpenAiCompatibleAnswerIsReturnedUntrimmed) {
    FakeServer server;
    server.reply("POST", kOpenaiPath, chat_answer("  Lunch is at noon.\n"));
    server.start();
    EXPECT_EQ(CloudBrain(settings_for(server.url(), kAllKeys)).complete("gpt-4.1", kHello),
              "  Lunch is at noon.\n");
}

TEST(CloudBrain, MissingKeysFailWithTheSettingToFill) {
    struct Case {
        const char* model;
        const char* message;
    };
    const Case cases[] = {
        {"sonar-pro", "PERPLEXITY_API_KEY not configured"},
        {"", "ANTHROPIC_API_KEY not configured"},
        {"claude-opus-4", "ANTHROPIC_API_KEY not configured"},
        {"gpt-4.1", "OPENAI_API_KEY not configured"},
        {"grok", "XAI_API_KEY not configured"},
        {"llama3", "No cloud API keys configured"},
    };
    FakeServer server;
    serve_all_vendors(server);
    CloudBrain brain(settings_for(server.url(), kNoKeys));
    for (const Case& c : cases) {
        try {
            brain.complete(c.model, kHello);
            ADD_FAILURE() << c.model << " did not fail";
        } catch (const CloudError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.model;
        }
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST(CloudBrain, BadAnswersFailWithoutShowingTheKey) {
    struct Case {
        const char* what;
        const char* model;
        int status;
        std::string body;
        const char* content_type;
        std::vector<std::string> fragments;  // each must be in the message
    };
    const std::string json_type = "application/json";
    const Case cases[] = {
        {"server error with a reason",
         "gpt-4.1",
         500,
         R"({"error":{"message":"The server is overloaded"}})",
         "application/json",
         {"OpenAI answered HTTP 500 from http://127.0.0.1:", "The server is overloaded"}},
        {"refused key",
         "grok",
         401,
         R"({"error":"Incorrect API key provided: xai-secret-1111"})",
         "application/json",
         {"xAI refused the request (HTTP 401", "check XAI_API_KEY"}},
        {"vendor echoes the key",
         "gpt-4.1",
         400,
         R"({"error":{"message":"Bad header sk-openai-secret-2222 x"}})",
         "application/json",
         {"HTTP 400", "Bad header [redacted] x"}},
        {"vendor echoes the key where the explanation is cut",
         "gpt-4.1",
         400,
         R"({"error":{"message":")" + std::string(290, '.') + R"(sk-openai-secret-2222 tail"}})",
         "application/json",
         {"HTTP 400", ": " + std::string(290, '.') + "[redacted]..."}},
        {"rate limit without a body",
         "sonar",
         429,
         "",
         "text/plain",
         {"Perplexity answered HTTP 429"}},
        {"Anthropic overloaded",
         "claude",
         529,
         R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})",
         "application/json",
         {"Anthropic answered HTTP 529", "Overloaded"}},
        {"no choices",
         "gpt-4.1",
         200,
         R"({"id":"x"})",
         "application/json",
         {"OpenAI sent an answer without choices"}},
        {"empty choices",
         "grok",
         200,
         R"({"choices":[]})",
         "application/json",
         {"xAI sent an answer without choices"}},
        {"choices not a list",
         "sonar",
         200,
         R"({"choices":{"message":"hi"}})",
         "application/json",
         {"without choices"}},
        {"null content",
         "gpt-4.1",
         200,
         R"({"choices":[{"message":{"role":"assistant","content":null}}]})",
         "application/json",
         {"without a message content"}},
        {"no message",
         "gpt-4.1",
         200,
         R"({"choices":[{"text":"hi"}]})",
         "application/json",
         {"without a message content"}},
        {"answer is a list", "grok", 200, "[1,2]", "application/json", {"without choices"}},
        {"not JSON",
         "gpt-4.1",
         200,
         "<html>gateway</html>",
         "text/html",
         {"OpenAI sent an answer that is not JSON"}},
        {"Anthropic without content",
         "claude",
         200,
         R"({"id":"m"})",
         "application/json",
         {"Anthropic sent an answer without content"}},
        {"Anthropic text block without text",
         "claude",
         200,
         R"({"content":[{"type":"text"}]})",
         "application/json",
         {"without the text of a text block"}},
        {"Anthropic not JSON",
         "claude",
         200,
         "oops",
         "text/plain",
         {"Anthropic sent an answer that is not JSON"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeServer server;
        serve_same_answer(server, c.status, c.body, c.content_type);
        CloudBrain brain(settings_for(server.url(), kAllKeys));
        try {
            brain.complete(c.model, kHello);
            ADD_FAILURE() << "no failure";
        } catch (const CloudError& e) {
            std::string message = e.what();
            for (const std::string& fragment : c.fragments)
                EXPECT_NE(message.find(fragment), std::string::npos) << message;
            expect_no_key(message);
        }
    }
}

TEST(CloudBrain, UnreachableAndSilentServersFail) {
    SilentServer silent;
    const std::string refused = "http://127.0.0.1:" + std::to_string(testing::closed_port());
    struct Case {
        std::string url;
        const char* model;
        std::string fragment;
    };
    const Case cases[] = {
        {refused, "gpt-4.1",
         "Could not reach OpenAI at " + refused + "/openai/v1/chat/completions"},
        {refused, "grok", "Could not reach xAI"},
        {refused, "claude", "Could not reach Anthropic"},
        {refused, "sonar", "Could not reach Perplexity"},
        {silent.url(), "gpt-4.1", "timed out"},
        {silent.url(), "claude", "timed out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + " " + c.model);
        CloudBrain brain(settings_for(c.url, kAllKeys), 300ms);
        try {
            brain.complete(c.model, kHello);
            ADD_FAILURE() << "no failure";
        } catch (const CloudError& e) {
            std::string message = e.what();
            EXPECT_NE(message.find(c.fragment), std::string::npos) << message;
            expect_no_key(message);
        }
    }
}

// A vendor (or something posing as one) that answers without end costs at most the limit.
TEST(CloudBrain, AnswersLargerThanTheLimitAreRefused) {
    constexpr std::size_t kEndless = 16 * CLOUD_RESPONSE_LIMIT;
    for (testing::Framing framing : {testing::Framing::chunked, testing::Framing::sized}) {
        FakeServer server;
        for (const char* path : {kOpenaiPath, kAnthropicPath}) {
            server.post(path, [framing](const httplib::Request&, httplib::Response& res) {
                testing::reply_filler(res, kEndless, framing);
            });
        }
        server.start();
        CloudBrain brain(settings_for(server.url(), kAllKeys));
        for (auto [model, expected] :
             {std::pair{"gpt-4.1", "OpenAI sent an answer larger than 8 MB (from " + server.url() +
                                       kOpenaiPath + ")."},
              std::pair{"claude", "Anthropic sent an answer larger than 8 MB (from " +
                                      server.url() + kAnthropicPath + ")."}}) {
            SCOPED_TRACE(model);
            try {
                brain.complete(model, kHello);
                ADD_FAILURE() << "no failure";
            } catch (const CloudError& e) {
                EXPECT_EQ(std::string(e.what()), expected);
            }
        }
    }
}

TEST(CloudBrain, KeysNeverReachTheLog) {
    FakeServer server;
    server.reply("POST", kOpenaiPath, chat_answer("fine"));
    server.reply("POST", kAnthropicPath, {{"error", {{"message", "bad key sk-ant-secret-3333"}}}},
                 400);
    server.start();
    LogCapture log("tavrin.brain.cloud");
    CloudBrain brain(settings_for(server.url(), kAllKeys));
    EXPECT_EQ(brain.complete("gpt-4.1", kHello), "fine");
    EXPECT_THROW(brain.complete("claude", kHello), CloudError);
    std::string text = log.text();
    EXPECT_NE(text.find("OpenAI request with model gpt-4.1"), std::string::npos) << text;
    expect_no_key(text);
}

}  // namespace
}  // namespace tavrin
