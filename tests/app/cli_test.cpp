/*
 * Starts the built programs as child processes and checks their exit codes, output and the files
 * they leave. One-shot commands go through run_process; chats on a terminal go through
 * ChildProcess, where a test types, waits for output and searches on from a remembered position.
 * Model and chat vendors are played by local fake servers that the programs reach through the
 * environment or an env file. Several tests also open the child's database themselves, to prepare
 * rows before a run, add them during one or inspect them afterwards.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calendar/calendar_tables.hpp"
#include "db/store.hpp"
#include "life/life_tables.hpp"
#include "life/list_table.hpp"
#include "services/task_table.hpp"
#include "support/fake_server.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace {

using testing::ChildProcess;
using testing::run_process;
using testing::TempDir;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous bound for output the program produces at once; it only guards against a hang.
constexpr auto kHangGuard = 60s;

TEST(Cli, VersionAndUsage) {
    TempDir dir;
    auto version = run_process({TAVRIN_EXE, "--version"}, {{"TAVRIN_DATA_DIR", dir.path().string()}});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "Tavrin 0.1.0\n");

    auto help = run_process({TAVRIN_EXE, "--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("--data-dir"), std::string::npos);

    // A mistake on the command line gives 2, while a command that was understood but failed gives
    // 1 in the tests below; callers can tell the two apart.
    auto bad = run_process({TAVRIN_EXE, "--no-such-flag"});
    EXPECT_EQ(bad.exit_code, 2);
}

TEST(Cli, FirstStartPreparesTheDataFolder) {
    TempDir dir;
    // The folder is deliberately not created here, so everything found in it afterwards was made
    // by the program.
    fs::path data = dir / "fresh";
    // No display: `tavrin` says so and falls back to the terminal chat, which ends at end of input.
    auto r = run_process({TAVRIN_EXE, "--data-dir", data.string()},
                         {{"HOME", dir.path().string()}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(fs::exists(data / "tavrin.db"));
    EXPECT_TRUE(fs::is_directory(data / "logs"));
    EXPECT_TRUE(fs::is_directory(data / "models"));
    EXPECT_TRUE(fs::exists(data / "logs" / "tavrin.log"));
    // The mask keeps all permission bits, so the comparison demands exactly 0600: a log readable
    // by the group or by others fails.
    EXPECT_EQ(fs::status(data / "logs" / "tavrin.log").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_NE(r.err.find("no graphical session"), std::string::npos) << r.err;
}

TEST(Cli, UnusableDataFolderStopsWithOneLine) {
    TempDir dir;
    // A plain file stands where a parent folder is needed. That fails for every user, root
    // included, which taking away permissions would not.
    testing::write_file(dir / "file", "x");
    auto r = run_process({TAVRIN_EXE}, {{"TAVRIN_DATA_DIR", (dir / "file" / "data").string()}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "tavrin: Cannot create the folder " + (dir / "file" / "data").string() + ": Not a directory\n");

    // A database file that is not SQLite is named and left untouched.
    fs::create_directories(dir / "data");
    // These 14 characters are no SQLite header. The size compared at the end shows that the
    // program did not replace or extend the user's file.
    testing::write_file(dir / "data" / "tavrin.db", "not a database");
    auto db = run_process({TAVRIN_EXE, "--data-dir", (dir / "data").string()});
    EXPECT_EQ(db.exit_code, 1);
    EXPECT_NE(db.err.find((dir / "data" / "tavrin.db").string()), std::string::npos) << db.err;
    EXPECT_EQ(fs::file_size(dir / "data" / "tavrin.db"), 14u);
}

// Environment for a run that must not pick up the developer's keys or .env files.
std::map<std::string, std::string> clean_env(const TempDir& dir) {
    auto env = testing::isolated_environment(dir.path().string(),
                                             "http://127.0.0.1:" + std::to_string(testing::closed_port()));
    // Tests that open the database directly use `dir / "data"` as well; the two have to name the
    // same folder.
    env["TAVRIN_DATA_DIR"] = (dir / "data").string();
    return env;
}

TEST(Cli, AskRemembersBetweenRuns) {
    TempDir dir;
    auto env = clean_env(dir);
    auto remind = run_process({TAVRIN_EXE, "ask", "remind me tomorrow at 3pm to send the proposal"}, env);
    EXPECT_EQ(remind.exit_code, 0) << remind.err;
    EXPECT_EQ(remind.out.rfind("I’ll follow up: send the proposal — ", 0), 0u) << remind.out;
    // Only the time of day is compared, because the date in the reply depends on the day of the
    // run.
    EXPECT_NE(remind.out.find(" 03:00 PM.\n"), std::string::npos) << remind.out;

    auto list = run_process({TAVRIN_EXE, "ask", "list", "tasks"}, env);  // words are joined
    EXPECT_EQ(list.exit_code, 0) << list.err;
    EXPECT_EQ(list.out.rfind("Open tasks:\n• send the proposal — due ", 0), 0u) << list.out;

    auto none = run_process({TAVRIN_EXE, "ask"}, env);
    EXPECT_EQ(none.exit_code, 2);
}

// `tavrin status` names the data folder and what is (not yet) set up, with the command that sets
// it up; on a connected folder, the sources, the accounts and each job's last run.
TEST(Cli, StatusOnAFreshAndOnAConnectedDataFolder) {
    TempDir dir;
    auto env = clean_env(dir);
    // The zone decides the times expected below. The source's 13:37+00:00 is shown as 02:37 PM,
    // Berlin being one hour ahead in March before the clocks change, while the jobs' times carry
    // no offset and are shown as written: 14:37:20 is also 02:37 PM.
    env["TZ"] = "Europe/Berlin";
    const fs::path data = env.at("TAVRIN_DATA_DIR");
    auto fresh = run_process({TAVRIN_EXE, "status"}, env);
    EXPECT_EQ(fresh.exit_code, 0) << fresh.err;
    for (const std::string& line : std::vector<std::string>{
             "Data folder: " + data.string() + "\n",
             "  None yet: add one with `tavrin calendar import FILE`, `tavrin calendar add-url "
          "ADDRESS` or `tavrin connect google`.\n",
          std::string("  • Google (calendar, Gmail, contacts): not connected (connect with "
                      "`tavrin connect google`)\n"),
          std::string("  • Microsoft 365 (Outlook calendar, mail, contacts): not connected "
                      "(connect with `tavrin connect outlook365`)\n"),
          std::string("  None has run yet")})
        EXPECT_NE(fresh.out.find(line), std::string::npos) << line << "\n" << fresh.out;

    {
        // The block closes this connection before the next process starts on the same folder.
        Store store(data / "tavrin.db");
        // The name holds an escape sequence for red text. The expected line keeps [31m without the
        // escape byte, so a stored name cannot colour the terminal.
        const auto id =
            add_calendar_source(store, "ics_url", "Holidays\x1b[31m", nlohmann::json::object());
        update_calendar_source(store, id, std::nullopt, std::string("2026-03-11T13:37:00+00:00"));
        // The lock is held for as long as the raw connection is used.
        auto lock = store.lock();
        // The values follow the table's column order: name, period in seconds, last run, error,
        // last success. An empty error is shown as ok. The second row's error makes it show as
        // failed together with its last success, and 1800 seconds reads as 30 minutes.
        store.connection().exec(
            "INSERT INTO background_jobs VALUES ('reminders', 20, '2026-03-11T14:37:20', '', "
            "'2026-03-11T14:37:20'), ('calendar sync', 1800, '2026-03-11T14:30:00', "
            "'could not synchronise Work (google) (the log says why)', '2026-03-11T14:00:00')");
    }
    // An empty JSON object is enough for `status` to report an account as connected. Each stream
    // is a temporary, so the file is closed before the program runs.
    for (const char* token : {"google_workspace_token.json", "outlook_graph_token.json"})
        std::ofstream(data / token) << "{}";
    auto connected = run_process({TAVRIN_EXE, "status"}, env);
    EXPECT_EQ(connected.exit_code, 0) << connected.err;
    for (const char* line :
         {"  • Holidays[31m — ICS subscription · last synchronised Wed Mar 11 · 02:37 PM\n",
          "  • Google (calendar, Gmail, contacts): connected\n",
          "  • Microsoft 365 (Outlook calendar, mail, contacts): connected\n",
          "  • Calendar sync — every 30 minutes · last run Wed Mar 11 · 02:30 PM · failed: could "
          "not synchronise Work (google) (the log says why) (last success: Wed Mar 11 · 02:00 "
          "PM)\n",
          "  • Reminders — every 20 seconds · last run Wed Mar 11 · 02:37 PM · ok\n"})
        EXPECT_NE(connected.out.find(line), std::string::npos) << line << "\n" << connected.out;
}

// libfaketime's `faketime` program (Debian package faketime), which starts a program with its
// clock set to a given local time; absent when it is not installed.
std::optional<std::string> faketime_program() {
    // Tries the two usual places in order and takes the first program that this user may execute.
    for (const char* path : {"/usr/bin/faketime", "/usr/local/bin/faketime"}) {
        if (::access(path, X_OK) == 0) return path;
    }
    return std::nullopt;
}

// Time phrases as a user types them, answered at Wednesday 11 March 2026, 14:37 in Berlin.
TEST(Cli, AskReadsTimePhrasesAsMeant) {
    const auto faketime = faketime_program();
    if (!faketime) GTEST_SKIP() << "faketime is not installed (Debian package faketime)";
    // The expected replies follow from the fixed clock. Ninety hours are 3 days and 18 hours, so
    // Wednesday 14:37 becomes Sunday 08:37. At 14:37, 3 p.m. is still ahead and means today. The
    // trip's dates name no time, so they take the clock's 14:37, also in April, after the change
    // to summer time.
    const struct {
        const char* said;
        const char* reply;
    } cases[] = {
        {"add bill Probe $1 due within 90 hours",
         "Tracked bill #1: Probe — $1.00 — due Sun Mar 15 · 08:37 AM.\n"},
        {"remind me at 3 p.m. to call the bank", "I’ll follow up: call the bank — Wed 03:00 PM.\n"},
        {"trip to Denver departing march 21 returning april 6 confirmation Q7-88",
         "Logged trip #1: Trip to Denver (departs 2026-03-21T14:37:00, returns "
         "2026-04-06T14:37:00).\nCalendar: Saved locally #1 (no cloud calendar connected). "
         "Connect Google/Outlook to write remotely.\n"},
    };
    for (const auto& c : cases) {
        // Each case gets a new folder, so its bill or trip is number 1 whatever the other cases
        // stored.
        TempDir dir;
        auto env = clean_env(dir);
        env["TZ"] = "Europe/Berlin";
        // libfaketime is preloaded; a sanitizer build must accept a library before its runtime.
        const char* asan = std::getenv("ASAN_OPTIONS");
        // Options already set are kept and the new one follows after a colon; with none set, it
        // stands alone.
        env["ASAN_OPTIONS"] =
            std::string(asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0";
        auto r = run_process({*faketime, "2026-03-11 14:37:00", TAVRIN_EXE, "ask", c.said}, env);
        EXPECT_EQ(r.exit_code, 0) << c.said << "\n" << r.err;
        EXPECT_EQ(r.out, c.reply) << c.said;
    }
}

TEST(Cli, AskWithoutKeysAnswersLocallyAndQuietly) {
    TempDir dir;
    auto r = run_process({TAVRIN_EXE, "ask", "tell me a joke"}, clean_env(dir));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The three checks go together: an answer is given locally, it does not blame the network, and
    // nothing on standard error complains about missing keys.
    EXPECT_EQ(r.out.rfind("I'm Tavrin", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("network brain"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("not configured"), std::string::npos) << r.err;
}

TEST(Cli, AskReachesAVendorThroughItsBaseAddress) {
    testing::FakeServer vendor;
    // Echoes the model name from the request, so the printed answer also proves which model the
    // program asked for.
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
    // The name is in lower case and the address ends in a slash. Both must be accepted: the fake
    // server answers only at /proxy/v1/chat/completions, with single slashes.
    testing::write_file(dir / "extra.env", "openai_base_url=" + vendor.url() + "/proxy/v1/\n");
    env["TAVRIN_ENV_FILE"] = (dir / "extra.env").string();
    auto r = run_process({TAVRIN_EXE, "ask", "tell me a joke"}, env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "Proxy answer from gpt-4.1\n");
    auto request = vendor.last("/proxy/v1/chat/completions");
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-test-key");
    // The key must reach the vendor in the header, as checked above, but must not show up in what
    // is logged to the terminal.
    EXPECT_EQ(r.err.find("sk-test-key"), std::string::npos);
}

// The command line maps neither the GUI toolkit nor, until a request goes to the network,
// libcurl and its dependencies: the loader's own account (LD_DEBUG=files) of every shared
// library the process opened, at start or later.
TEST(Cli, LoadsOnlyTheLibrariesItsCommandUses) {
    testing::FakeServer vendor;
    vendor.reply(
        "POST", "/v1/chat/completions",
        {{"choices", {{{"message", {{"role", "assistant"}, {"content", "Vendor answer"}}}}}}});
    vendor.start();
    // `with_vendor` configures a key and an address; `loads_curl` is what the loader must then
    // show. They differ for “what's next”, where a vendor is set up but not needed, so having a
    // key is not by itself a reason to load the HTTP client.
    struct Case {
        std::vector<std::string> args;
        bool with_vendor;
        bool loads_curl;
    };
    const std::vector<Case> cases = {
        {{"--version"}, false, false},
        {{"--help"}, false, false},
        {{"ask", "list tasks"}, false, false},
        {{"ask", "what's next"}, true, false},  // answered from the database
        {{"ask", "tell me a joke"}, true, true},
        // No cloud key and nothing listening at the local model's port: learning that loads
        // no HTTP client.
        {{"ask", "tell me a joke"}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        TempDir dir;
        auto env = clean_env(dir);
        // Makes the glibc loader report on standard error each library it opens, including those
        // opened while the program runs.
        env["LD_DEBUG"] = "files";
        if (c.with_vendor) {
            env["OPENAI_API_KEY"] = "sk-test-key";
            testing::write_file(dir / "extra.env", "openai_base_url=" + vendor.url() + "/v1\n");
            env["TAVRIN_ENV_FILE"] = (dir / "extra.env").string();
        }
        std::vector<std::string> argv{TAVRIN_EXE};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = run_process(argv, env);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        // Checked first, and with ASSERT, because the searches below expect to find nothing:
        // without a loader report they would all pass and prove nothing.
        ASSERT_NE(r.err.find("file=libstdc++.so"), std::string::npos) << "no loader account:\n"
                                                                      << r.err;
        EXPECT_EQ(r.err.find("file=libQt6"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("file=libxcb"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("file=libedit"), std::string::npos) << r.err;  // the chat's alone
        // Compares two booleans, so it fails both when libcurl is loaded needlessly and when a
        // request that needs it went without.
        EXPECT_EQ(r.err.find("file=libcurl.so") != std::string::npos, c.loads_curl) << r.err;
        if (c.loads_curl) {
            EXPECT_EQ(r.out, "Vendor answer\n");
        }
    }
}

// `tavrin` becomes `tavrin-cli`, or without a subcommand `tavrin-desktop`; `tavrin-cli` without a
// subcommand becomes `tavrin-desktop`, which becomes `tavrin-cli chat` without a graphical
// session. Each finds the others in its own folder, and one copied there alone names the program
// it misses.
TEST(Cli, ProgramMissingBesideTheOtherIsNamed) {
    const std::string no_session =
        "tavrin: no graphical session (DISPLAY and WAYLAND_DISPLAY name no reachable display); "
        "starting the terminal chat.\n";
    // `program` is copied alone, `missing` is the neighbour it will then try to start, and
    // `said_first` is what it prints before that attempt. Only the desktop program has such a
    // line, since it first finds that there is no graphical session.
    struct Case {
        fs::path program;
        std::vector<std::string> args;
        std::string missing;
        std::string said_first;
    };
    const std::vector<Case> cases = {
        {TAVRIN_EXE, {}, "tavrin-desktop", ""},
        {TAVRIN_EXE, {"ask", "what's next"}, "tavrin-cli", ""},
        {TAVRIN_EXE, {"--help"}, "tavrin-cli", ""},
        {TAVRIN_EXE, {"--data-dir=elsewhere"}, "tavrin-desktop", ""},
        {TAVRIN_CLI_EXE, {}, "tavrin-desktop", ""},
        {TAVRIN_DESKTOP_EXE, {}, "tavrin-cli", no_session},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program.filename().string() + (c.args.empty() ? "" : " " + c.args[0]));
        TempDir dir;
        fs::create_directories(dir / "alone");
        // The copy keeps its file name and has no neighbours. The built programs next to the
        // original must not be found, or the command would succeed.
        const fs::path copy = dir / "alone" / c.program.filename();
        fs::copy_file(c.program, copy);
        fs::permissions(copy, fs::perms::owner_all);
        // The data folder in one argument or two.
        std::vector<std::string> argv{copy.string()};
        // A case that brings its own `--data-dir=` is left as it is; the others get the option and
        // its value as two arguments. The program must not take that value for a subcommand when
        // it chooses which neighbour to start.
        if (c.args.empty() || c.args[0].rfind("--data-dir=", 0) != 0) {
            argv.push_back("--data-dir");
            argv.push_back((dir / "data").string());
        }
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = run_process(argv, clean_env(dir));
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, c.said_first + "tavrin: Cannot start " +
                             (dir / "alone" / c.missing).string() +
                             ": No such file or directory\n");
    }
}

// Eight `tavrin ask` processes at a time on one data folder (the tray and the terminal in real
// life), in rounds, with commands that read and then write shared rows: every command answers
// its own reply, and nothing is lost, doubled or damaged.
TEST(Cli, AskProcessesShareOneDataFolder) {
    // The number of processes has to be a multiple of four, because `p % 4` picks the kind of
    // command and the totals below assume equal shares.
    constexpr int kProcesses = 8, kRounds = 3;
    TempDir dir;
    auto env = clean_env(dir);
    // Gives each process and round its own word, such as 3x1, so one command's reply cannot be
    // mistaken for another's.
    auto tag = [](int p, int r) { return std::to_string(p) + "x" + std::to_string(r); };
    {
        fs::create_directories(dir / "data");
        Store setup(dir / "data" / "tavrin.db");
        for (int p = 0; p < kProcesses; ++p)
            for (int r = 0; r < kRounds; ++r) {
                // Prepares a bill and a lamp for all 24 pairs, though only a quarter of each is
                // used. The rows left over reveal a command that changes more than its own.
                add_bill(setup, "power" + tag(p, r), 20.0);
                add_list_item(setup, "camping", "lamp" + tag(p, r));
            }
    }
    for (int r = 0; r < kRounds; ++r) {
        // The pointer lets the vector grow without moving a running ChildProcess.
        struct Run {
            std::unique_ptr<testing::ChildProcess> process;
            std::string expected;
        };
        std::vector<Run> runs;
        for (int p = 0; p < kProcesses; ++p) {
            const std::string t = tag(p, r);
            std::string command, expected;
            switch (p % 4) {
                case 0:
                    command = "add tent" + t + " and rope" + t + " to the camping list";
                    expected = "Added to your camping list: tent" + t + ", rope" + t + ".";
                    break;
                case 1:
                    // The same name from two processes in each round, on purpose: finding no such
                    // row and then inserting one must count as one step, or two processes at once
                    // would each add it.
                    command = "add medication Vitamin D";
                    expected = "Saved medication: Vitamin D.";
                    break;
                case 2:
                    command = "paid power" + t;
                    expected = "Marked paid: power" + t + ".";
                    break;
                default:
                    command = "check off lamp" + t + " from the camping list";
                    expected = "Checked off: lamp" + t;
                    break;
            }
            // Starts the process and goes on without waiting, so that all eight of a round
            // overlap. The wait comes in the loop after this one, and the next round starts only
            // when every process has been waited for.
            runs.push_back({std::make_unique<testing::ChildProcess>(
                                std::vector<std::string>{TAVRIN_EXE, "ask", command}, env),
                            expected});
        }
        for (Run& run : runs) {
            EXPECT_EQ(run.process->wait(std::chrono::seconds(60)), 0) << run.process->output();
            EXPECT_NE(run.process->output().find(run.expected), std::string::npos)
                << "expected " << run.expected << " in\n"
                << run.process->output();
        }
    }

    Store check(dir / "data" / "tavrin.db");
    // Returns the first column of the first row as text. “<no row>” keeps an empty result apart
    // from a count of 0. The statement is declared after the lock, so it is destroyed while the
    // lock is still held.
    auto scalar = [&](const std::string& sql) {
        auto lock = check.lock();
        auto s = check.connection().prepare(sql);
        return s.step() ? s.text(0) : std::string("<no row>");
    };
    // 8 / 4 * 3 = 6 commands of each kind over the whole test.
    const int per_kind = kProcesses / 4 * kRounds;
    // Two items for each command, a tent and a rope: 12 rows. Fewer would mean a lost write, more
    // a doubled one.
    EXPECT_EQ(
        scalar("SELECT count(*) FROM life_list_items WHERE body LIKE 'tent%' OR body LIKE 'rope%'"),
        std::to_string(2 * per_kind));
    EXPECT_EQ(scalar("SELECT count(*) FROM life_list_items WHERE done = 1"),
              std::to_string(per_kind));
    // Six commands saved Vitamin D, and one row may remain.
    EXPECT_EQ(scalar("SELECT count(*) FROM medications"), "1");
    EXPECT_EQ(scalar("SELECT count(*) FROM bills WHERE paid = 1"), std::to_string(per_kind));
    // Each of the 24 commands stores two messages, 48 in all.
    EXPECT_EQ(scalar("SELECT count(*) FROM chat_messages"),
              std::to_string(2 * kProcesses * kRounds));
    EXPECT_EQ(scalar("PRAGMA integrity_check"), "ok");
}

// A log file that cannot be written is said once and costs nothing else.
TEST(Cli, UnwritableLogFileLeavesTheAnswerAlone) {
    TempDir dir;
    fs::create_directories(dir / "data" / "logs" /
                           "tavrin.log");  // a folder where the file belongs
    // Opening a folder for writing fails for every user, so the test does not depend on
    // permissions.
    auto r = run_process({TAVRIN_EXE, "ask", "list", "tasks"}, clean_env(dir));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("You have no open tasks", 0), 0u) << r.out;
    const std::string warning = "WARNING tavrin.log: Cannot write the log file " +
                                (dir / "data" / "logs" / "tavrin.log").string() +
                                ": Is a directory; logging to standard error only.\n";
    // Remembers where the warning starts so that the second search can begin just after it; any
    // later copy then counts as a repeat.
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
    // The first line's quote is never closed. A reader that took the value up to the end of the
    // file would swallow openai_base_url with it, and the answer could not come from the fake
    // server.
    testing::write_file(dir / "extra.env", "XAI_API_KEY=\"xai-half-secret\nopenai_base_url=" +
                                               vendor.url() + "/proxy/v1\n");
    env["TAVRIN_ENV_FILE"] = (dir / "extra.env").string();
    auto r = run_process({TAVRIN_EXE, "ask", "tell me a joke"}, env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "Proxy answer\n");
    // The message gives file, line and key so that the user can find the place, while the last
    // check makes sure that the value, probably part of a key, is not repeated.
    EXPECT_NE(r.err.find((dir / "extra.env").string() +
                         ", line 1: the quote that opens the value of XAI_API_KEY"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("xai-half-secret"), std::string::npos) << r.err;
}

TEST(Cli, ChatReadsLinesUntilQuit) {
    TempDir dir;
    // The conversation comes as ordinary standard input instead of from a terminal, so there is no
    // prompt to wait for and one call covers it all.
    auto r = run_process({TAVRIN_EXE, "chat"}, clean_env(dir), "add milk to the grocery list\nshow grocery list\nquit\nlist tasks\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("milk"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Open tasks"), std::string::npos) << r.out;  // nothing after quit
}

TEST(Cli, AskPrintsStoredTextWithoutControlCharacters) {
    TempDir dir;
    auto env = clean_env(dir);
    fs::create_directories(dir / "data");
    // Sets the window title, writes the clipboard (OSC 52), clears the screen.
    const std::string item = "eggs\x1b]0;owned\x07 \x1b]52;c;cm0gLXJm\x1b\\\x1b[2J\u009b1mmilk";
    {
        // The item is written straight to the store, so the text reaches the table without passing
        // through a command first.
        Store store(dir / "data" / "tavrin.db");
        add_list_item(store, "grocery", item);
    }
    auto r = run_process({TAVRIN_EXE, "ask", "show grocery list"}, env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // What disappears is the escape byte, the bell and U+009B, which terminals can read as the
    // start of a sequence in one character. The printable rest stays: \x1b[2J turns into [2J.
    EXPECT_NE(r.out.find("eggs]0;owned ]52;c;cm0gLXJm\\[2J1mmilk"), std::string::npos) << r.out;
    for (char control : {'\x1b', '\x07'})
        EXPECT_EQ(r.out.find(control), std::string::npos) << r.out;
    // In UTF-8 this character takes two bytes, so it is searched for as a string and not in the
    // loop over single characters.
    EXPECT_EQ(r.out.find("\u009b"), std::string::npos) << r.out;

    // The store is read again to show that the cleaning belongs to the printing: the item itself
    // is not altered.
    Store store(dir / "data" / "tavrin.db");
    auto items = list_open_items(store, "grocery");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].body, item);  // stored byte for byte
}

// The environment of a chat on a terminal.
std::map<std::string, std::string> terminal_env(const TempDir& dir, const std::string& locale) {
    auto env = clean_env(dir);
    env["TERM"] = "xterm";
    env["LANG"] = locale;
    // LC_ALL and LC_CTYPE take precedence over LANG. Emptied, they count as unset, so the locale
    // passed in is the one that applies whatever the developer's shell has set.
    env["LC_ALL"] = "";
    env["LC_CTYPE"] = "";
    return env;
}

constexpr const char* kPrompt = "you \u203a ";
constexpr const char* kReply = "tavrin \u203a ";

TEST(Cli, ChatOnATerminalAnswersUntilTheUserLeaves) {
    struct Case {
        const char* locale;  // "C": no UTF-8 locale named, the program picks one itself
        const char* leave;
    } cases[] = {{"C.UTF-8", "quit\r"}, {"C", "\x04"}};  // Ctrl-D
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        TempDir dir;
        ChildProcess chat({TAVRIN_EXE, "chat"}, terminal_env(dir, c.locale),
                          ChildProcess::Input::terminal);
        ASSERT_TRUE(chat.wait_for_output(kPrompt, kHangGuard)) << chat.output();

        // Taken before typing, so that the waits below look only at output caused by this line and
        // not at the first prompt.
        std::size_t from = chat.output().size();
        chat.type("add milk to the grocery list\r");
        ASSERT_TRUE(chat.wait_for_output(std::string(kReply) + "Added to your grocery list: milk.",
                                         kHangGuard, from))
            << chat.output();
        // Moves on to the reply before looking for the next prompt. The editor may draw the prompt
        // again while the line is being typed, and such a copy must not count as the program being
        // ready.
        from = chat.output().find(kReply, from);
        ASSERT_TRUE(chat.wait_for_output(kPrompt, kHangGuard, from)) << chat.output();

        from = chat.output().size();
        chat.type("show grocery list\r");
        ASSERT_TRUE(chat.wait_for_output(kReply, kHangGuard, from)) << chat.output();
        from = chat.output().find(kReply, from);
        ASSERT_TRUE(chat.wait_for_output(kPrompt, kHangGuard, from)) << chat.output();
        // Searched from the second reply onwards, because the first exchange also contains “milk”.
        EXPECT_NE(chat.output().find("milk", from), std::string::npos) << chat.output();

        chat.type(c.leave);
        EXPECT_EQ(chat.wait(kHangGuard), 0) << chat.output();
    }
}

// The line editor is opened when a chat starts on a terminal; a chat that cannot open it says
// why and goes on reading plain lines.
TEST(Cli, ChatOnATerminalWithoutTheLineEditorReadsPlainLines) {
    TempDir dir;
    // Found first by the loader, and not a library at all.
    fs::create_directories(dir / "lib");
    // An empty file under the library's name. LD_LIBRARY_PATH is searched before the system
    // folders, so the loader meets this file and fails even where libedit is installed.
    testing::write_file(dir / "lib" / "libedit.so.2", "");
    auto env = terminal_env(dir, "C.UTF-8");
    env["LD_LIBRARY_PATH"] = (dir / "lib").string();
    ChildProcess chat({TAVRIN_EXE, "chat"}, env, ChildProcess::Input::terminal);
    // Two separate waits: one for the reason, one for what the chat does instead.
    ASSERT_TRUE(chat.wait_for_output("libedit could not be loaded: ", kHangGuard)) << chat.output();
    ASSERT_TRUE(chat.wait_for_output("the chat reads plain lines", kHangGuard)) << chat.output();

    std::size_t from = chat.output().size();
    chat.type("add milk to the grocery list\r");
    ASSERT_TRUE(chat.wait_for_output("Added to your grocery list: milk.", kHangGuard, from))
        << chat.output();
    from = chat.output().size();
    chat.type("show grocery list\r");
    ASSERT_TRUE(chat.wait_for_output("milk", kHangGuard, from)) << chat.output();
    chat.type("quit\r");
    EXPECT_EQ(chat.wait(kHangGuard), 0) << chat.output();
    // The prompt belongs to the line editor and so must be absent throughout, as must the history
    // file.
    EXPECT_EQ(chat.output().find(kPrompt), std::string::npos) << chat.output();
    EXPECT_FALSE(fs::exists(dir / "data" / "chat_history"));
}

TEST(Cli, ReminderAtTheWaitingPromptIsPrintedAboveIt) {
    TempDir dir;
    auto env = terminal_env(dir, "C.UTF-8");
    // Shortens the pause between looks for due reminders to 50 ms, so the reminder comes soon
    // after the task is stored.
    env["TAVRIN_REMINDER_TICK_MS"] = "50";
    ChildProcess chat({TAVRIN_EXE, "chat"}, env, ChildProcess::Input::terminal);
    ASSERT_TRUE(chat.wait_for_output(kPrompt, kHangGuard)) << chat.output();
    chat.type("list");  // typed, not yet sent
    // Waits until the typed letters are shown. Only then is it certain that the reminder below
    // meets a half-written line.
    ASSERT_TRUE(chat.wait_for_output(std::string(kPrompt) + "list", kHangGuard)) << chat.output();

    {
        // A follow-up that fell due a minute ago, added while the prompt waits.
        Store store(dir / "data" / "tavrin.db");
        add_task(store, "call the dentist", format_local(local_now() - 1min));
    }
    // The terminal turns each line end into \r\n, so the expected text has both characters.
    const std::string reminder = "\u23f0 Follow-up due: call the dentist\r\n";
    ASSERT_TRUE(chat.wait_for_output(reminder, kHangGuard)) << chat.output();
    // The four bytes before the reminder are a carriage return and the three of \x1b[K, which
    // erases to the end of the line; without them, remains of the prompt would stand beside the
    // reminder.
    const std::size_t at = chat.output().find(reminder);
    // The prompt line is cleared first, and drawn again once below, with what was typed.
    EXPECT_EQ(chat.output().substr(at - 4, 4), "\r\x1b[K") << chat.output();
    const std::size_t after = at + reminder.size();
    ASSERT_TRUE(chat.wait_for_output(std::string(kPrompt) + "list", kHangGuard, after))
        << chat.output();

    // Completes the word typed earlier. “Open tasks:” can only be the answer if the editor still
    // held “list” after the interruption.
    chat.type(" tasks\r");
    ASSERT_TRUE(chat.wait_for_output(std::string(kReply) + "Open tasks:", kHangGuard, after))
        << chat.output();
    // Cuts out what was printed between the reminder and the reply, the stretch in which the
    // prompt is redrawn and completed.
    const std::string between =
        chat.output().substr(after, chat.output().find(kReply, after) - after);
    // The first and last occurrence are the same exactly when there is no second one; the next
    // check rules out that there is none at all.
    EXPECT_EQ(between.find(kPrompt), between.rfind(kPrompt)) << between;  // one prompt, drawn once
    EXPECT_NE(between.find(std::string(kPrompt) + "list tasks"), std::string::npos) << between;

    chat.type("quit\r");
    EXPECT_EQ(chat.wait(kHangGuard), 0) << chat.output();
}

TEST(Cli, ReminderDuringARequestWaitsForNoPrompt) {
    // A vendor that holds the reply until the test lets it go.
    std::promise<void> arrived;
    testing::FakeServer vendor;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Reports that the request is in and then holds the reply. The wait is bounded, so a test that
    // ends early does not leave the server stuck. The promise can be fulfilled only once, so this
    // handler serves a single request.
    vendor.post("/v1/chat/completions", [&](const httplib::Request&, httplib::Response& res) {
        arrived.set_value();
        released.wait_for(kHangGuard);
        testing::reply_json(
            res, {{"choices", {{{"message", {{"role", "assistant"}, {"content", "Why not."}}}}}}});
    });
    vendor.start();
    TempDir dir;
    auto env = terminal_env(dir, "C.UTF-8");
    env["TAVRIN_REMINDER_TICK_MS"] = "50";
    env["OPENAI_API_KEY"] = "sk-test-key";
    testing::write_file(dir / "extra.env", "openai_base_url=" + vendor.url() + "/v1\n");
    env["TAVRIN_ENV_FILE"] = (dir / "extra.env").string();

    ChildProcess chat({TAVRIN_EXE, "chat"}, env, ChildProcess::Input::terminal);
    ASSERT_TRUE(chat.wait_for_output(kPrompt, kHangGuard)) << chat.output();
    chat.type("tell me a joke\r");
    // The task may be added only once the request is known to be under way; earlier, the reminder
    // could still meet the waiting prompt.
    ASSERT_EQ(arrived.get_future().wait_for(kHangGuard), std::future_status::ready)
        << chat.output();
    ASSERT_TRUE(chat.wait_for_output("tell me a joke\r\n", kHangGuard)) << chat.output();
    // 14 characters of text and the 2 of the line end make 16, so `sent` points just past the
    // user's line.
    const std::size_t sent = chat.output().find("tell me a joke\r\n") + 16;
    {
        Store store(dir / "data" / "tavrin.db");
        add_task(store, "call the dentist", format_local(local_now() - 1min));
    }
    const std::string reminder = "\u23f0 Follow-up due: call the dentist\r\n";
    ASSERT_TRUE(chat.wait_for_output(reminder, kHangGuard, sent)) << chat.output();
    // The reply is let go only after the reminder has been seen, which proves that the reminder
    // did not wait for the request to finish.
    release.set_value();
    ASSERT_TRUE(chat.wait_for_output(std::string(kReply) + "Why not.\r\n", kHangGuard, sent))
        << chat.output();
    const std::size_t reply = chat.output().find(kReply, sent);
    ASSERT_TRUE(chat.wait_for_output(kPrompt, kHangGuard, reply)) << chat.output();

    // Between the request and its reply: the reminder on a line of its own, and no prompt.
    const std::string waiting = chat.output().substr(sent, reply - sent);
    EXPECT_EQ(waiting.find(kPrompt), std::string::npos) << waiting;
    EXPECT_EQ(waiting.find('\x1b'), std::string::npos) << waiting;
    EXPECT_EQ(waiting, reminder);

    chat.type("quit\r");
    EXPECT_EQ(chat.wait(kHangGuard), 0) << chat.output();
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

// The chat services from a terminal: WhatsApp's token is read from standard input, never the
// command line; the sentences reach the service through `ask`.
TEST(Cli, WhatsAppConnectsFromTheTerminalAndSendsThroughAsk) {
    TempDir dir;
    testing::FakeServer graph;
    // The pattern takes any single path segment as the number's identifier. Only EAAG-SECRET is
    // accepted; other tokens get 401 with the message that the program is expected to pass on.
    graph.get(R"(/v21.0/([^/]+))", [](const httplib::Request& req, httplib::Response& res) {
        const bool good = req.get_header_value("Authorization") == "Bearer EAAG-SECRET";
        testing::reply_json(res, good ? nlohmann::json{{"display_phone_number", "+1 555 000 1111"}}
                                      : nlohmann::json{{"error", {{"message", "Invalid token"}}}},
                            good ? 200 : 401);
    });
    graph.post(R"(/v21.0/([^/]+)/messages)", [](const httplib::Request&, httplib::Response& res) {
        testing::reply_json(res, {{"messages", {{{"id", "wamid.5"}}}}});
    });
    graph.start();
    auto env = clean_env(dir);
    env["WHATSAPP_GRAPH_BASE_URL"] = graph.url() + "/v21.0";

    auto status = run_process({TAVRIN_EXE, "whatsapp", "status"}, env);
    EXPECT_EQ(status.exit_code, 1);
    EXPECT_EQ(status.out.rfind("WhatsApp Business is not connected.", 0), 0u) << status.out;

    // The third argument is the child's standard input, so the token never appears among the
    // arguments, which other users of the machine could list.
    auto refused = run_process({TAVRIN_EXE, "whatsapp", "connect", "10987"}, env, "EAAG-WRONG\n");
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err, "WhatsApp credentials could not be verified: Invalid token\n");

    // The refused attempt before this must not stand in the way of a correct one with the same
    // identifier.
    auto connect = run_process({TAVRIN_EXE, "whatsapp", "connect", "10987"}, env, "EAAG-SECRET\n");
    EXPECT_EQ(connect.exit_code, 0) << connect.err;
    EXPECT_EQ(connect.out.rfind("WhatsApp Business Cloud API connected.", 0), 0u) << connect.out;
    EXPECT_EQ(run_process({TAVRIN_EXE, "whatsapp", "status"}, env).out,
              "WhatsApp Business connected (+1 555 000 1111). Ready to send.\n");

    auto sent = run_process({TAVRIN_EXE, "ask", "whatsapp +1 555 123 4567 running late"}, env);
    EXPECT_EQ(sent.out, "WhatsApp message sent to +15551234567 (wamid.5).\n") << sent.err;
    // The identifier given to `connect` comes back as part of the path. The number typed as +1 555
    // 123 4567 is shown as +15551234567 and sent without the plus sign.
    EXPECT_EQ(graph.last("/v21.0/10987/messages").json()["to"], "15551234567");

    // The same sentence appears in two roles: as an error of the `slack` command, on standard
    // error with status 1, and as the answer to `ask`, on standard output.
    auto slack = run_process({TAVRIN_EXE, "slack", "recent"}, env);
    EXPECT_EQ(slack.exit_code, 1);
    EXPECT_EQ(slack.err, "Slack is not connected. Connect it with `tavrin slack connect` in a terminal.\n");
    auto asked = run_process({TAVRIN_EXE, "ask", "send slack to #general hello"}, env);
    EXPECT_EQ(asked.out, "Slack is not connected. Connect it with `tavrin slack connect` in a terminal.\n");
    EXPECT_EQ(asked.err, "");  // not connected is an answer, not a warning
    // Both tokens begin with EAAG, so this finds either of them, whole or cut short at the end.
    for (const auto& log : {status.err, connect.err, sent.err})
        EXPECT_EQ(log.find("EAAG"), std::string::npos) << log;
}

}  // namespace
}  // namespace tavrin
