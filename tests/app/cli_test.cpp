#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "support/fake_server.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace tavrin {
namespace {

using testing::run_process;
using testing::TempDir;
namespace fs = std::filesystem;

TEST(Cli, VersionAndUsage) {
    TempDir dir;
    auto version = run_process({TAVRIN_EXE, "--version"}, {{"TAVRIN_DATA_DIR", dir.path().string()}});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "Tavrin 0.1.0\n");

    auto help = run_process({TAVRIN_EXE, "--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("--data-dir"), std::string::npos);

    auto bad = run_process({TAVRIN_EXE, "--no-such-flag"});
    EXPECT_EQ(bad.exit_code, 2);
}

TEST(Cli, FirstStartPreparesTheDataFolder) {
    TempDir dir;
    fs::path data = dir / "fresh";
    // No display: `tavrin` says so and falls back to the terminal chat, which ends at end of input.
    auto r = run_process({TAVRIN_EXE, "--data-dir", data.string()},
                         {{"HOME", dir.path().string()}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(fs::exists(data / "tavrin.db"));
    EXPECT_TRUE(fs::is_directory(data / "logs"));
    EXPECT_TRUE(fs::is_directory(data / "models"));
    EXPECT_TRUE(fs::exists(data / "logs" / "tavrin.log"));
    EXPECT_EQ(fs::status(data / "logs" / "tavrin.log").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_NE(r.err.find("no graphical session"), std::string::npos) << r.err;
}

TEST(Cli, UnusableDataFolderStopsWithOneLine) {
    TempDir dir;
    testing::write_file(dir / "file", "x");
    auto r = run_process({TAVRIN_EXE}, {{"TAVRIN_DATA_DIR", (dir / "file" / "data").string()}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "tavrin: Cannot create the folder " + (dir / "file" / "data").string() + ": Not a directory\n");

    // A database file that is not SQLite is named and left untouched.
    fs::create_directories(dir / "data");
    testing::write_file(dir / "data" / "tavrin.db", "not a database");
    auto db = run_process({TAVRIN_EXE, "--data-dir", (dir / "data").string()});
    EXPECT_EQ(db.exit_code, 1);
    EXPECT_NE(db.err.find((dir / "data" / "tavrin.db").string()), std::string::npos) << db.err;
    EXPECT_EQ(fs::file_size(dir / "data" / "tavrin.db"), 14u);
}

// Environment for a run that must not pick up the developer's keys or .env files.
std::map<std::string, std::string> clean_env(const TempDir& dir) {
    return {{"HOME", dir.path().string()},
            {"TAVRIN_DATA_DIR", (dir / "data").string()},
            {"TAVRIN_ENV_FILE", (dir / "none.env").string()},
            {"OLLAMA_URL", "http://127.0.0.1:" + std::to_string(testing::closed_port())},
            {"ANTHROPIC_API_KEY", ""},
            {"OPENAI_API_KEY", ""},
            {"XAI_API_KEY", ""},
            {"PERPLEXITY_API_KEY", ""},
            {"BRAVE_SEARCH_API_KEY", ""},
            {"DISPLAY", ""},
            {"WAYLAND_DISPLAY", ""}};
}

TEST(Cli, AskRemembersBetweenRuns) {
    TempDir dir;
    auto env = clean_env(dir);
    auto remind = run_process({TAVRIN_EXE, "ask", "remind me tomorrow at 3pm to send the proposal"}, env);
    EXPECT_EQ(remind.exit_code, 0) << remind.err;
    EXPECT_EQ(remind.out.rfind("I’ll follow up: send the proposal — ", 0), 0u) << remind.out;
    EXPECT_NE(remind.out.find(" 03:00 PM.\n"), std::string::npos) << remind.out;

    auto list = run_process({TAVRIN_EXE, "ask", "list", "tasks"}, env);  // words are joined
    EXPECT_EQ(list.exit_code, 0) << list.err;
    EXPECT_EQ(list.out.rfind("Open tasks:\n• send the proposal — due ", 0), 0u) << list.out;

    auto none = run_process({TAVRIN_EXE, "ask"}, env);
    EXPECT_EQ(none.exit_code, 2);
}

TEST(Cli, AskWithoutKeysAnswersLocallyWithTheNote) {
    TempDir dir;
    auto r = run_process({TAVRIN_EXE, "ask", "tell me a joke"}, clean_env(dir));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("\n\n(I couldn't reach the network brain — using local Tavrin.)\n"), std::string::npos)
        << r.out;
}

TEST(Cli, AskReachesAVendorThroughItsBaseAddress) {
    testing::FakeServer vendor;
    vendor.post("/proxy/v1/chat/completions", [](const httplib::Request& req, httplib::Response& res) {
        auto body = nlohmann::json::parse(req.body);
        testing::reply_json(res, {{"choices", {{{"message", {{"role", "assistant"},
                                                             {"content", "Proxy answer from " +
                                                                             body["model"].get<std::string>()}}}}}}});
    });
    vendor.start();
    TempDir dir;
    auto env = clean_env(dir);
    env["OPENAI_API_KEY"] = "sk-test-key";
    testing::write_file(dir / "extra.env", "openai_base_url=" + vendor.url() + "/proxy/v1/\n");
    env["TAVRIN_ENV_FILE"] = (dir / "extra.env").string();
    auto r = run_process({TAVRIN_EXE, "ask", "tell me a joke"}, env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "Proxy answer from gpt-4.1\n");
    auto request = vendor.last("/proxy/v1/chat/completions");
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-test-key");
    EXPECT_EQ(r.err.find("sk-test-key"), std::string::npos);
}

// A log file that cannot be written is said once and costs nothing else.
TEST(Cli, UnwritableLogFileLeavesTheAnswerAlone) {
    TempDir dir;
    fs::create_directories(dir / "data" / "logs" /
                           "tavrin.log");  // a folder where the file belongs
    auto r = run_process({TAVRIN_EXE, "ask", "list", "tasks"}, clean_env(dir));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("You have no open tasks", 0), 0u) << r.out;
    const std::string warning = "WARNING tavrin.log: Cannot write the log file " +
                                (dir / "data" / "logs" / "tavrin.log").string() +
                                ": Is a directory; logging to standard error only.\n";
    auto at = r.err.find(warning);
    EXPECT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Cannot write the log file", at + warning.size()), std::string::npos)
        << r.err;
}

// An unclosed quote in a .env file is reported with its line; the keys after it still count.
TEST(Cli, UnclosedQuoteInEnvFileLosesOnlyItsKey) {
    testing::FakeServer vendor;
    vendor.reply(
        "POST", "/proxy/v1/chat/completions",
        {{"choices", {{{"message", {{"role", "assistant"}, {"content", "Proxy answer"}}}}}}});
    vendor.start();
    TempDir dir;
    auto env = clean_env(dir);
    env["OPENAI_API_KEY"] = "sk-test-key";
    testing::write_file(dir / "extra.env", "XAI_API_KEY=\"xai-half-secret\nopenai_base_url=" +
                                               vendor.url() + "/proxy/v1\n");
    env["TAVRIN_ENV_FILE"] = (dir / "extra.env").string();
    auto r = run_process({TAVRIN_EXE, "ask", "tell me a joke"}, env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "Proxy answer\n");
    EXPECT_NE(r.err.find((dir / "extra.env").string() +
                         ", line 1: the quote that opens the value of XAI_API_KEY"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("xai-half-secret"), std::string::npos) << r.err;
}

TEST(Cli, ChatReadsLinesUntilQuit) {
    TempDir dir;
    auto r = run_process({TAVRIN_EXE, "chat"}, clean_env(dir), "add milk to the grocery list\nshow grocery list\nquit\nlist tasks\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("milk"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Open tasks"), std::string::npos) << r.out;  // nothing after quit
}

}  // namespace
}  // namespace tavrin
