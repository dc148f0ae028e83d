/*
 * Runs LocalLLM against small HTTP servers that play the model server's list, pull and chat
 * endpoints. A client starts untested; ensure_ready reads the model list and adopts a fitting
 * model or pulls one, and chat makes that check itself on first use. FakeOllama remembers pulled
 * models between requests, while tests that need one fixed or broken answer use a bare FakeServer.
 * Failures show up in two ways: the readiness and pull calls return false, and chat throws.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>

#include "brain/local_llm.hpp"
#include "net/http_client.hpp"
#include "support/fake_server.hpp"
#include "support/temp_dir.hpp"

namespace tavrin {
namespace {

using testing::FakeServer;
using testing::reply_json;
using namespace std::chrono_literals;

// Builds a model list for servers whose answer stays the same whatever is pulled.
nlohmann::json tags(std::initializer_list<const char*> names) {
    nlohmann::json models = nlohmann::json::array();
    for (const char* n : names) models.push_back({{"name", n}, {"size", 1}});
    return {{"models", models}};
}

// A fake Ollama whose installed models change when a pull succeeds.
struct FakeOllama {
    // The handlers capture this, so the object has to stay where it was built; the mutex member
    // already rules out copying and moving.
    FakeServer server;
    // Guards installed, which the list handler reads and the pull handler extends.
    std::mutex mutex;
    std::vector<std::string> installed;
    // Read by the pull handler without the lock, so a test sets it before it makes the client
    // pull.
    int pull_status = 200;
    // Atomic because a handler raises it while the test's own thread reads it.
    std::atomic<int> pulls{0};

    explicit FakeOllama(std::vector<std::string> models) : installed(std::move(models)) {
        server.get("/api/tags", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex);
            nlohmann::json list = nlohmann::json::array();
            for (const auto& n : installed) list.push_back({{"name", n}});
            // An entry without a name, which list_models must leave out: the adoption test below
            // expects exactly the three named models.
            list.push_back({{"name", ""}});
            reply_json(res, {{"models", list}});
        });
        server.post("/api/pull", [this](const httplib::Request& req, httplib::Response& res) {
            // Counts attempts, including those that are about to be refused.
            ++pulls;
            // Returns before the list is touched, so after a refused pull the model stays missing
            // from /api/tags.
            if (pull_status != 200) return reply_json(res, {{"error", "no"}}, pull_status);
            std::lock_guard lock(mutex);
            installed.push_back(nlohmann::json::parse(req.body)["name"]);
            reply_json(res, {{"status", "success"}});
        });
        server.post("/api/chat", [](const httplib::Request& req, httplib::Response& res) {
            auto body = nlohmann::json::parse(req.body);
            // Echoes the last message and the model name, so one string shows what was asked and
            // which model was used. The spaces and the line break around it have to be trimmed by
            // chat.
            reply_json(res, {{"message", {{"role", "assistant"},
                                          {"content", "  echo: " + body["messages"].back()["content"].get<std::string>() +
                                                          " via " + body["model"].get<std::string>() + "\n"}}}});
        });
        // Comes last, so that all handlers are in place before the first request can arrive.
        server.start();
    }
};

// "llama3.2:latest" is not installed. mistral is listed first but belongs to another family, so
// the first llama3.2 entry, "1b", is taken, and no pull is made.
TEST(LocalLLM, AdoptsAnInstalledModelOfTheSameFamily) {
    FakeOllama ollama({"mistral:7b", "llama3.2:1b", "llama3.2:3b"});
    // The added slash checks that a base address ending in one still leads to the right paths.
    LocalLLM llm(ollama.server.url() + "/", "llama3.2:latest");
    // Building the client does not settle readiness; that waits for ensure_ready.
    EXPECT_EQ(llm.readiness(), LocalLLM::Readiness::untested);
    EXPECT_TRUE(llm.ensure_ready());
    EXPECT_TRUE(llm.ready());
    EXPECT_EQ(llm.model(), "llama3.2:1b");
    EXPECT_EQ(ollama.pulls, 0);
    EXPECT_EQ(llm.list_models(), (std::vector<std::string>{"mistral:7b", "llama3.2:1b", "llama3.2:3b"}));
}

// Neither wanted model shares a family with the installed "phi3:mini", so adoption cannot help. A
// name with a tag is pulled as given, while "mistral" without one ends up as "llama3.2:1b", and
// model() reports what was really pulled.
TEST(LocalLLM, PullsWhatIsMissing) {
    struct Case {
        const char* wanted;
        const char* pulled;
    } cases[] = {{"mistral", "llama3.2:1b"}, {"qwen2.5:0.5b", "qwen2.5:0.5b"}};
    for (const auto& c : cases) {
        FakeOllama ollama({"phi3:mini"});
        LocalLLM llm(ollama.server.url(), c.wanted);
        // With false the client may look but not pull, so it stays not ready and the counter stays
        // at zero. The next call, with true, has to try again and not rely on that earlier result.
        EXPECT_FALSE(llm.ensure_ready(false)) << c.wanted;
        EXPECT_EQ(ollama.pulls, 0);
        EXPECT_TRUE(llm.ensure_ready(true)) << c.wanted;
        EXPECT_EQ(llm.model(), c.pulled);
        EXPECT_EQ(ollama.server.last("/api/pull").json(), (nlohmann::json{{"name", c.pulled}, {"stream", false}}));
    }
}

TEST(LocalLLM, ChatSendsTheConversation) {
    FakeOllama ollama({"llama3.2:latest"});
    LocalLLM llm(ollama.server.url());
    auto answer = llm.chat({{"system", "be brief"}, {"user", "hello"}}, 0.2);  // first use checks readiness
    // The server wraps this text in spaces and a line break; chat hands it back trimmed.
    EXPECT_EQ(answer, "echo: hello via llama3.2:latest");
    auto sent = ollama.server.last("/api/chat").json();
    EXPECT_EQ(sent["stream"], false);
    EXPECT_EQ(sent["options"]["temperature"], 0.2);
    EXPECT_EQ(sent["messages"][0], (nlohmann::json{{"role", "system"}, {"content", "be brief"}}));
}

// A successful answer without a message is an empty string, so callers must be ready for one. An
// HTTP error status is not turned into an empty answer but thrown.
TEST(LocalLLM, ChatAnswerWithoutMessageIsEmptyAndErrorsThrow) {
    FakeServer server;
    server.reply("GET", "/api/tags", tags({"llama3.2:latest"}));
    server.reply("POST", "/api/chat", {{"done", true}});
    server.start();
    LocalLLM llm(server.url());
    EXPECT_EQ(llm.chat({{"user", "hi"}}), "");

    FakeServer failing;
    failing.reply("GET", "/api/tags", tags({"llama3.2:latest"}));
    failing.reply("POST", "/api/chat", {{"error", "model crashed"}}, 500);
    failing.start();
    LocalLLM broken(failing.url());
    EXPECT_THROW(broken.chat({{"user", "hi"}}), HttpStatusError);
}

// One unreachable server seen through each call: ensure_ready returns false, list_models returns
// nothing, and only chat throws.
TEST(LocalLLM, ServerDownIsNotReady) {
    LocalLLM down("http://127.0.0.1:" + std::to_string(testing::closed_port()));
    EXPECT_FALSE(down.ensure_ready());
    EXPECT_EQ(down.readiness(), LocalLLM::Readiness::not_ready);
    try {
        down.chat({{"user", "hi"}});
        // Reached only if chat returned without throwing.
        FAIL();
    } catch (const LocalLlmError& e) {
        EXPECT_STREQ(e.what(), "Local LLM not ready");
    }
    EXPECT_TRUE(down.list_models().empty());
}

TEST(LocalLLM, ServerThatNeverAnswersTimesOut) {
    testing::SilentServer silent;
    LocalLLM llm(silent.url());  // the default two-second probe gives up
    EXPECT_FALSE(llm.ensure_ready());
    EXPECT_THROW(llm.chat({{"user", "hi"}}), LocalLlmError);
}

// A server that answers garbage, without end, or not at all gives a clear error within the
// chat time-out.
TEST(LocalLLM, BadChatAnswersFailClearly) {
    // Holds a request unanswered until the test is done with it (60 s only guards against a hang).
    struct Gate {
        std::mutex mutex;
        std::condition_variable cv;
        bool open = false;
        // The predicate is checked before waiting, so a release that came first is not missed, and
        // a spurious wake-up does not let the request through.
        void wait() {
            std::unique_lock lock(mutex);
            cv.wait_for(lock, 60s, [this] { return open; });
        }
        void release() {
            std::lock_guard lock(mutex);
            open = true;
            cv.notify_all();
        }
    };
    struct Case {
        const char* what;
        // Writes the bad answer. The gate is passed to every case, but only the silent one waits
        // on it.
        std::function<void(httplib::Response&, Gate&)> answer;
        // Empty marks the silent server; the loop uses that to choose the time-out and the kind of
        // check.
        std::string message;  // the error text, after the server's address
    };
    const Case cases[] = {
        {"garbage",
         [](httplib::Response& res, Gate&) { res.set_content("<html>busy</html>", "text/html"); },
         "/api/chat is not JSON."},
        {"endless chunked answer",
         [](httplib::Response& res, Gate&) {
             // Sixteen times the limit, so the client has to stop part way. A chunked answer does
             // not announce its length, so the size can only be noticed while reading; the sized
             // one below states it up front.
             testing::reply_filler(res, 16 * LOCAL_LLM_RESPONSE_LIMIT, testing::Framing::chunked);
         },
         "/api/chat is larger than the limit of 8 MB."},
        {"huge announced answer",
         [](httplib::Response& res, Gate&) {
             testing::reply_filler(res, 16 * LOCAL_LLM_RESPONSE_LIMIT, testing::Framing::sized);
         },
         "/api/chat is larger than the limit of 8 MB."},
        {"no answer",
         [](httplib::Response& res, Gate& gate) {
             gate.wait();
             res.set_content("{}", "application/json");
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the server, whose handler refers to it, so that it is destroyed after
        // the server.
        Gate gate;
        FakeServer server;
        server.reply("GET", "/api/tags", tags({"llama3.2:latest"}));
        server.post("/api/chat",
                    [&](const httplib::Request&, httplib::Response& res) { c.answer(res, gate); });
        server.start();
        LocalLLM::Timeouts timeouts;
        // Only the silent server is meant to run into the time limit; the others must reach
        // their own failure first however slow the machine is.
        timeouts.chat = c.message.empty() ? 300ms : 60s;
        LocalLLM llm(server.url(), "llama3.2:latest", timeouts);
        try {
            llm.chat({{"user", "hi"}});
            // ADD_FAILURE records the failure and carries on, so the gate is still released below;
            // FAIL would leave the test at once.
            ADD_FAILURE() << "no failure";
        } catch (const HttpError& e) {
            if (c.message.empty()) {
                EXPECT_NE(std::string(e.what()).find("timed out"), std::string::npos) << e.what();
            } else {
                EXPECT_EQ(std::string(e.what()), "The answer from " + server.url() + c.message);
            }
        }
        // Lets the handler of the silent case finish now, so that the server is not left with a
        // request that waits out the 60 seconds.
        gate.release();
    }
}

TEST(LocalLLM, FailedPullFallsBackToTheCommandLine) {
    testing::TempDir dir;
    auto script = dir / "ollama";
    auto record = dir / "args.txt";
    // Stands in for the command-line program: it writes down its arguments and exits with
    // FAKE_EXIT, or 0 if that is not set.
    testing::write_file(script, "#!/bin/sh\necho \"$@\" > '" + record.string() + "'\nexit ${FAKE_EXIT:-0}\n");
    chmod(script.c_str(), 0755);

    FakeOllama ollama({});
    // Makes the pull over HTTP fail, which is what sends pull_model on to the script.
    ollama.pull_status = 500;
    LocalLLM llm(ollama.server.url(), "llama3.2:latest", {}, script.string());
    // The server still lists no model here, so on this route the program's exit status decides the
    // result.
    EXPECT_TRUE(llm.pull_model("llama3.2:latest"));
    std::ifstream in(record);
    std::string args;
    std::getline(in, args);
    EXPECT_EQ(args, "pull llama3.2:latest");

    // Makes the same script exit with 1; a program that does not exist, further down, must also
    // give false and not an exception.
    testing::ScopedEnv fail("FAKE_EXIT", "1");
    EXPECT_FALSE(llm.pull_model("llama3.2:latest"));
    LocalLLM missing_cli(ollama.server.url(), "x:1", {}, (dir / "no-such-program").string());
    EXPECT_FALSE(missing_cli.pull_model("x:1"));
}

// The server reports success, but its list stays at "other:1". pull_model has to look at the list
// again and must not take the server's word for it.
TEST(LocalLLM, PullSucceedsOnlyWhenTheModelAppears) {
    FakeServer server;
    server.reply("GET", "/api/tags", tags({"other:1"}));
    server.reply("POST", "/api/pull", {{"status", "success"}});
    server.start();
    LocalLLM llm(server.url());
    EXPECT_FALSE(llm.pull_model("llama3.2:1b"));
    EXPECT_FALSE(llm.ensure_ready());
}

}  // namespace
}  // namespace tavrin
