// `tavrin calendar …` run as the user runs it, each time as a new process on its own data folder.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "support/fake_server.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace tavrin {
namespace {

using testing::run_process;
using testing::TempDir;

std::map<std::string, std::string> calendar_env(const TempDir& dir) {
    auto env = testing::isolated_environment(
        dir.path().string(), "http://127.0.0.1:" + std::to_string(testing::closed_port()));
    env["TAVRIN_DATA_DIR"] = (dir / "data").string();
    env["TZ"] = "UTC";
    return env;
}

// An event two days after the moment the test runs, in UTC (the programs read the clock).
std::string upcoming_calendar(const std::string& title) {
    const std::time_t when = std::time(nullptr) + 2 * 24 * 3600;
    std::tm utc{};
    gmtime_r(&when, &utc);
    char start[32];
    std::strftime(start, sizeof start, "%Y%m%dT100000Z", &utc);
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//"
           "EN\r\nBEGIN:VEVENT\r\nUID:cli-1\r\nSUMMARY:" +
           title + "\r\nDTSTART:" + start + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

TEST(CalendarCli, ImportThenWhatsNextShowsTheEvent) {
    TempDir dir;
    const auto env = calendar_env(dir);
    testing::write_file(dir / "board.ics", upcoming_calendar("Board meeting"));

    auto empty = run_process({TAVRIN_EXE, "calendar", "list"}, env);
    EXPECT_EQ(empty.exit_code, 0) << empty.err;
    EXPECT_EQ(empty.out, "(none yet — import ICS or connect Google/Outlook)\n");

    auto imported = run_process(
        {TAVRIN_EXE, "calendar", "import", (dir / "board.ics").string(), "--label", "Board"}, env);
    EXPECT_EQ(imported.exit_code, 0) << imported.err;
    EXPECT_EQ(imported.out, "Import ICS done: 1\n");

    auto next = run_process({TAVRIN_EXE, "ask", "what's next"}, env);
    EXPECT_EQ(next.exit_code, 0) << next.err;
    EXPECT_NE(next.out.find("Board meeting"), std::string::npos) << next.out;

    auto list = run_process({TAVRIN_EXE, "calendar", "list"}, env);
    EXPECT_EQ(list.out.rfind("#1 ics_file — Board · last sync 20", 0), 0u) << list.out;

    auto sync = run_process({TAVRIN_EXE, "calendar", "sync"}, env);
    EXPECT_EQ(sync.exit_code, 0) << sync.err;
    EXPECT_EQ(sync.out, "Sync all done: {'ics_file:1': 1}\n");
}

TEST(CalendarCli, FailuresPrintTheStatusLineAndExitNonZero) {
    TempDir dir;
    const auto env = calendar_env(dir);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"import", (dir / "missing.ics").string()},
         1,
         "Import ICS failed: ICS file missing: " + (dir / "missing.ics").string() + "\n"},
        {{"connect", "google"},
         1,
         "Google connect failed: Set GOOGLE_CLIENT_ID and GOOGLE_CLIENT_SECRET (Google Cloud OAuth "
         "desktop client). Enable Calendar, Gmail, and People APIs; add scopes for calendar, "
         "gmail, contacts.\n"},
        {{"connect", "outlook365"}, 1, "Outlook 365 failed: Set AZURE_CLIENT_ID for Microsoft Graph Outlook sync.\n"},
        // Connecting the desktop application adds its source, whose first sync cannot run here.
        {{"connect", "outlook"},
         1,
         "Outlook desktop failed: COM automation support is required for Outlook desktop sync.\n"},
        {{"connect", "yahoo"}, 2, ""},
        {{"import"}, 2, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{TAVRIN_EXE, "calendar"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = run_process(argv, env);
        SCOPED_TRACE(c.args.back());
        EXPECT_EQ(r.exit_code, c.status) << r.err;
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err);
        }
    }
    // The failed subscription stays as a source, never synchronised, like the desktop one.
    testing::FakeServer server;
    server.start();
    auto added = run_process({TAVRIN_EXE, "calendar", "add-url", server.url() + "/none.ics"}, env);
    EXPECT_EQ(added.exit_code, 1);
    EXPECT_EQ(added.err.rfind("Add ICS URL failed: ", 0), 0u) << added.err;
    auto list = run_process({TAVRIN_EXE, "calendar", "list"}, env);
    EXPECT_EQ(list.out,
              "#1 outlook — Outlook (desktop) · last sync never\n"
              "#2 ics_url — ICS calendar · last sync never\n");
}

}  // namespace
}  // namespace tavrin
