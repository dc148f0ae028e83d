// `tavrin chat` killed (SIGKILL) at random moments while it answers a stream of workspace
// requests: after every kill the database is sound, every request whose reply was printed is
// saved whole, and no request is saved in part.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "db/sqlite.hpp"
#include "support/fake_server.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace tavrin {
namespace {

using testing::ChildProcess;
using testing::TempDir;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous bound for output the program produces at once; it only guards against a hang.
constexpr auto kHangGuard = 60s;
constexpr int kKills = 100;
// More than a run can answer before it is killed, so every run dies in the middle of its work.
constexpr int kRequestsPerRun = 400;

// One request of a run, with what it leaves in the database when it is saved.
struct Request {
    std::string text;
    std::string token;          // unique in the run; the reply and the action's row carry it
    std::string reply_start;    // the printed reply begins so
    std::string action_table;   // where the action's row goes
    std::string action_column;  // and the column that holds the token's text
    std::string action_value;
};

std::vector<Request> make_requests(int count) {
    std::vector<Request> out;
    for (int n = 0; n < count; ++n) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%06d", n);
        const std::string token = digits;
        if (n % 2 == 0)
            out.push_back({"add milk" + token + " to the grocery list", "milk" + token,
                           "Added to your grocery list: milk" + token + ".", "life_list_items",
                           "body", "milk" + token});
        else
            out.push_back({"remind me tomorrow at 3pm to call Sam" + token, "call Sam" + token,
                           "I’ll follow up: call Sam" + token + " — ", "tasks", "title",
                           "call Sam" + token});
    }
    return out;
}

int count_rows(Connection& db, const std::string& sql, const std::string& value) {
    auto s = db.prepare(sql);
    s.bind(1, value);
    return s.step() ? static_cast<int>(s.int64(0)) : -1;
}

int count_rows(Connection& db, const std::string& sql) {
    auto s = db.prepare(sql);
    return s.step() ? static_cast<int>(s.int64(0)) : -1;
}

// The complete output lines of a run (a line cut off by the kill is not a printed reply).
std::vector<std::string> complete_lines(const std::string& output) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(output.substr(start, end - start));
    return lines;
}

unsigned chosen_seed() {
    if (const char* given = std::getenv("TAVRIN_CRASH_SEED"))
        return static_cast<unsigned>(std::strtoul(given, nullptr, 10));
    return std::random_device{}();
}

TEST(CrashSafety, AKilledChatKeepsEachRequestWholeOrNotAtAll) {
    const unsigned seed = chosen_seed();
    SCOPED_TRACE("seed " + std::to_string(seed) + " (TAVRIN_CRASH_SEED=" + std::to_string(seed) +
                 " repeats these kill points)");
    std::mt19937 random(seed);

    const std::vector<Request> requests = make_requests(kRequestsPerRun);
    std::string input;
    for (const Request& r : requests)
        input += r.text + "\n";

    TempDir dir;
    std::map<std::string, std::string> env = testing::isolated_environment(
        dir.path().string(), "http://127.0.0.1:" + std::to_string(testing::closed_port()));
    // Every run uses the same data folder, emptied of the requests after each check, so each
    // run also opens a database that the previous one left behind when it was killed.
    const fs::path data = dir / "data";
    env["TAVRIN_DATA_DIR"] = data.string();

    int kills = 0;
    // Kills that landed inside a commit, or after it and before its reply was printed: the
    // request is saved, its reply never appeared.
    int saved_but_unprinted = 0;
    int saved_total = 0;
    for (int run = 0; kills < kKills; ++run) {
        ASSERT_LT(run, 3 * kKills) << "the runs keep ending before they are killed";
        SCOPED_TRACE("run " + std::to_string(run));

        {
            ChildProcess chat({TAVRIN_EXE, "chat"}, env, ChildProcess::Input::text, input);
            // The program has started and answers: wait for a few replies, then kill it a random
            // time later, which lands anywhere in the requests that follow.
            const int replies_first = std::uniform_int_distribution<int>(1, 4)(random);
            ASSERT_TRUE(chat.wait_for_output(
                requests[static_cast<std::size_t>(replies_first - 1)].reply_start, kHangGuard))
                << chat.output();
            std::this_thread::sleep_for(
                std::chrono::microseconds(std::uniform_int_distribution<int>(0, 25'000)(random)));
            chat.send_signal(SIGKILL);
            const auto status = chat.wait(kHangGuard);
            ASSERT_TRUE(status.has_value()) << "the program did not end";
            if (*status == -SIGKILL) ++kills;

            // What the parent saw printed: replies in request order.
            std::vector<bool> printed(requests.size(), false);
            std::size_t next = 0;
            for (const std::string& line : complete_lines(chat.output())) {
                if (next < requests.size() && line.rfind(requests[next].reply_start, 0) == 0)
                    printed[next++] = true;
            }

            Connection db;
            db.open(data / "tavrin.db");
            {
                auto check = db.prepare("PRAGMA integrity_check");
                ASSERT_TRUE(check.step());
                EXPECT_EQ(check.text(0), "ok");
            }
            int saved = 0;
            bool gap = false;
            for (std::size_t i = 0; i < requests.size(); ++i) {
                const Request& r = requests[i];
                const int user = count_rows(
                    db, "SELECT count(*) FROM chat_messages WHERE role = 'user' AND content = ?",
                    r.text);
                const int action = count_rows(
                    db,
                    "SELECT count(*) FROM " + r.action_table + " WHERE " + r.action_column + " = ?",
                    r.action_value);
                const int reply = count_rows(db,
                                             "SELECT count(*) FROM chat_messages WHERE role = "
                                             "'assistant' AND instr(content, ?) > 0",
                                             r.token);
                const bool whole = user == 1 && action == 1 && reply == 1;
                const bool none = user == 0 && action == 0 && reply == 0;
                EXPECT_TRUE(whole || none)
                    << "request " << i << " \"" << r.text << "\" is saved in part: " << user
                    << " user turn(s), " << action << " action row(s), " << reply << " repl(ies)";
                if (printed[i]) {
                    EXPECT_TRUE(whole) << "request " << i << " was answered but is not saved whole";
                }
                if (whole) {
                    EXPECT_FALSE(gap)
                        << "request " << i << " is saved after an earlier one that is not";
                    ++saved;
                    if (!printed[i]) ++saved_but_unprinted;
                } else {
                    gap = true;
                }
            }
            // Nothing else was written: two turns and one action row for each saved request.
            EXPECT_EQ(count_rows(db, "SELECT count(*) FROM chat_messages"), 2 * saved);
            EXPECT_EQ(count_rows(db, "SELECT count(*) FROM life_list_items") +
                          count_rows(db, "SELECT count(*) FROM tasks"),
                      saved);
            saved_total += saved;
            db.exec("DELETE FROM chat_messages; DELETE FROM life_list_items; DELETE FROM tasks");
        }
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GE(kills, kKills);
    std::printf(
        "%d kills, %d requests saved, %d kills during a commit or before its reply was printed "
        "(seed %u)\n",
        kills, saved_total, saved_but_unprinted, seed);
}

}  // namespace
}  // namespace tavrin
