/*
 * Checks WebSearch end to end: each search test runs it against a local server with canned HTTP
 * answers, then compares the returned text, the recorded request, the log or the thrown
 * CloudError. Settings carry the server's address and key into WebSearch, so nothing depends on
 * the real service. With FakeServer the order is fixed: the route is registered first, then
 * start() runs, and only then is url() read. Empty text stands for "nothing to add", while HTTP
 * errors, unparsable bodies and connection failures must surface as exceptions that don't contain
 * the key.
 */
#include <gtest/gtest.h>

#include <string>

#include "brain/web_search.hpp"
#include "support/fake_server.hpp"
#include "support/log_capture.hpp"

namespace tavrin {
namespace {

using testing::FakeServer;
using testing::LogCapture;
using testing::SilentServer;
using json = nlohmann::json;
using namespace std::chrono_literals;

// The failure cases below repeat this value literally inside their response bodies, so a change
// here must be made there too, or the redaction checks lose their meaning.
constexpr const char* kKey = "brave-secret-5555";
constexpr const char* kPath = "/res/v1/web/search";

Settings settings_for(const std::string& url, const std::string& key = kKey) {
    Settings s;
    s.brave_search_api_key = key;
    s.brave_search_base_url = url;
    return s;
}

// The age field is sent but appears in no expected text, so the exact comparisons would show it
// leaking into an entry.
json result(const std::string& title, const std::string& description, const std::string& url) {
    return {{"title", title}, {"description", description}, {"url", url}, {"age", "1 day ago"}};
}

json answer(json results) {
    return {{"type", "search"},
            {"query", {{"original", "q"}}},
            {"web", {{"type", "search"}, {"results", results}}}};
}

TEST(WebSearch, RequestCarriesQuestionCountAndKey) {
    FakeServer server;
    server.reply("GET", kPath, answer(json::array()));
    server.start();
    // The question holds spaces, ? and & on purpose: an unescaped & would end the q parameter
    // early and lose "why".
    WebSearch(settings_for(server.url())).query("who won the match? & why", 3);
    auto seen = server.last();
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.path, kPath);
    // ASSERT rather than EXPECT, because the next line dereferences the iterator and must not run
    // when q is absent.
    ASSERT_EQ(seen.params.count("q"), 1u);
    EXPECT_EQ(seen.params.find("q")->second, "who won the match? & why");
    EXPECT_EQ(seen.params.find("count")->second, "3");
    EXPECT_EQ(seen.header("Accept"), "application/json");
    EXPECT_EQ(seen.header("X-Subscription-Token"), kKey);
}

TEST(WebSearch, DefaultCountIsFive) {
    FakeServer server;
    server.reply("GET", kPath, answer(json::array()));
    server.start();
    WebSearch(settings_for(server.url())).query("news");
    EXPECT_EQ(server.last().params.find("count")->second, "5");
}

// Markup such as <strong> is expected to pass through unchanged, and the last entry has no
// trailing newline.
TEST(WebSearch, ResultsBecomeNumberedEntriesSeparatedByBlankLines) {
    FakeServer server;
    server.reply("GET", kPath,
                 answer({result("Election results", "The <strong>count</strong> is in.",
                                "https://a.example/1"),
                         result("Live updates", "Polls closed at 8pm.", "https://b.example/2"),
                         result("Analysis", "What it means.", "https://c.example/3")}));
    server.start();
    EXPECT_EQ(WebSearch(settings_for(server.url())).query("latest election news"),
              "1. Election results\nThe <strong>count</strong> is in.\nhttps://a.example/1\n\n"
              "2. Live updates\nPolls closed at 8pm.\nhttps://b.example/2\n\n"
              "3. Analysis\nWhat it means.\nhttps://c.example/3");
}

TEST(WebSearch, OnlyTheFirstCountResultsAreUsed) {
    FakeServer server;
    server.reply("GET", kPath,
                 answer({result("A", "a", "https://a"), result("B", "b", "https://b"),
                         result("C", "c", "https://c")}));
    server.start();
    EXPECT_EQ(WebSearch(settings_for(server.url())).query("q", 2),
              "1. A\na\nhttps://a\n\n2. B\nb\nhttps://b");
}

// The line breaks stay even when a field is absent or null. Entry 1 is its title plus two newlines
// around an empty description and url, then two more separate the entries, which makes four in a
// row.
TEST(WebSearch, MissingFieldsAreLeftEmpty) {
    FakeServer server;
    server.reply("GET", kPath,
                 answer({{{"title", "Only a title"}}, {{"description", "d"}, {"url", nullptr}}}));
    server.start();
    EXPECT_EQ(WebSearch(settings_for(server.url())).query("q"), "1. Only a title\n\n\n\n2. \nd\n");
}

// Valid JSON of an unexpected shape counts as no results, not as an error: web or results may be
// absent or null, and the top level may even be an array.
TEST(WebSearch, NothingToAddGivesEmptyText) {
    const json answers[] = {
        json::object(),
        {{"query", {{"original", "q"}}}},
        {{"web", nullptr}},
        {{"web", json::object()}},
        {{"web", {{"results", nullptr}}}},
        answer(json::array()),
        json::array(),
    };
    for (const json& body : answers) {
        FakeServer server;
        server.reply("GET", kPath, body);
        server.start();
        EXPECT_EQ(WebSearch(settings_for(server.url())).query("q"), "") << body.dump();
    }
}

TEST(WebSearch, WithoutAKeyNothingIsSentAndTheSkipIsLogged) {
    FakeServer server;
    // A usable result is on offer, so empty text can only come from the skipped request, not from
    // an empty answer.
    server.reply("GET", kPath, answer({result("A", "a", "https://a")}));
    server.start();
    // Must exist before the query runs to catch its line. The exact comparison below also rules
    // out any additional captured output.
    LogCapture log("tavrin.brain.web_search");
    EXPECT_EQ(WebSearch(settings_for(server.url(), "")).query("latest news"), "");
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(log.text(),
              "info tavrin.brain.web_search: BRAVE_SEARCH_API_KEY missing — skipping web search\n");
}

// An empty base URL falls back to the same default as untouched settings. No request is made here.
TEST(WebSearch, EndpointDefaultsToBraveAndLosesTrailingSlashes) {
    EXPECT_EQ(WebSearch(Settings{}).endpoint(), "https://api.search.brave.com/res/v1/web/search");
    EXPECT_EQ(WebSearch(settings_for("http://proxy.local:9000//")).endpoint(),
              "http://proxy.local:9000/res/v1/web/search");
    EXPECT_EQ(WebSearch(settings_for("")).endpoint(),
              "https://api.search.brave.com/res/v1/web/search");
}

TEST(WebSearch, FailuresThrowWithoutShowingTheKey) {
    struct Case {
        const char* what;
        int status;
        std::string body;
        const char* content_type;
        const char* fragment;
    };
    const Case cases[] = {
        {"server error", 500, R"({"error":{"code":"X","detail":"Search backend down"}})",
         "application/json", "Brave Search answered HTTP 500"},
        {"refused key", 401, R"({"error":{"detail":"brave-secret-5555 is not valid"}})",
         "application/json", "check BRAVE_SEARCH_API_KEY"},
        {"key echoed in a reason", 422,
         R"({"error":{"detail":"token brave-secret-5555 rejected"}})", "application/json",
         "token [redacted] rejected"},
        {"key echoed where the reason is cut", 422,
         R"({"error":{"detail":")" + std::string(290, '-') + R"(brave-secret-5555 rejected"}})",
         "application/json", "[redacted]..."},
        {"not JSON", 200, "<html>captcha</html>", "text/html",
         "Brave Search sent an answer that is not JSON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeServer server;
        // Capturing c by reference is sound because it refers to an element of cases, which
        // outlives the server created in this iteration.
        server.get(kPath, [&c](const httplib::Request&, httplib::Response& res) {
            res.status = c.status;
            res.set_content(c.body, c.content_type);
        });
        server.start();
        try {
            WebSearch(settings_for(server.url())).query("q");
            // Reached only if query() returned normally. It records the failure without throwing,
            // so the remaining cases still run.
            ADD_FAILURE() << "no failure";
        } catch (const CloudError& e) {
            std::string message = e.what();
            EXPECT_NE(message.find(c.fragment), std::string::npos) << message;
            // Searches for just the first 8 characters, "brave-se", so a truncated key is caught
            // as well. The search is case-sensitive, so "Brave Search" in the message doesn't
            // match.
            EXPECT_EQ(message.find(std::string_view(kKey).substr(0, 8)), std::string::npos)
                << message;
        }
    }
}

TEST(WebSearch, UnreachableAndSilentServersFail) {
    SilentServer silent;
    const std::string refused = "http://127.0.0.1:" + std::to_string(testing::closed_port());
    // Two ways to be unreachable: a port with no listener, and a server that never answers. Both
    // must give the same message, including the full endpoint.
    for (const std::string& url : {refused, silent.url()}) {
        SCOPED_TRACE(url);
        try {
            // The short limit keeps the silent server from holding up the test run.
            WebSearch(settings_for(url), 300ms).query("q");
            ADD_FAILURE() << "no failure";
        } catch (const CloudError& e) {
            std::string message = e.what();
            EXPECT_NE(message.find("Could not reach Brave Search at " + url + kPath),
                      std::string::npos)
                << message;
            EXPECT_EQ(message.find(kKey), std::string::npos) << message;
        }
    }
}

}  // namespace
}  // namespace tavrin
