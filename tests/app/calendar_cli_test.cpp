// `tavrin calendar …` run as the user runs it, each time as a new process on its own data folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>

#include "support/fake_server.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace tavrin {
namespace {

using testing::run_process;
using testing::TempDir;

// Builds the one environment a test hands to all its runs. Each command is a new process, so the
// folder named by TAVRIN_DATA_DIR is what carries sources and events from one step to the next; a
// run given another folder would start with no calendars.
std::map<std::string, std::string> calendar_env(const TempDir& dir) {
    auto env = testing::isolated_environment(
        dir.path().string(), "http://127.0.0.1:" + std::to_string(testing::closed_port()));
    env["TAVRIN_DATA_DIR"] = (dir / "data").string();
    // The calendars below are dated in UTC, so the programs get the same zone and an event cannot
    // slip to a neighbouring day.
    env["TZ"] = "UTC";
    return env;
}

// The time two days after the moment the test runs, in UTC, as RFC 3339 text.
std::string two_days_ahead_utc() {
    // Adds 172800 seconds and then fixes the hour at 10:00, so the event lies between about 34
    // hours ahead (run just before midnight UTC) and 58 hours ahead (run at midnight). It is in
    // the future whatever the time of the run.
    const std::time_t when = std::time(nullptr) + 2 * 24 * 3600;
    std::tm utc{};
    gmtime_r(&when, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT10:00:00Z", &utc);
    return text;
}

// A browser for the program to open: an `xdg-open` first on PATH that only notes the address.
void install_recording_browser(const TempDir& dir) {
    // The script and the list it writes share this folder: the script finds `opened` through the
    // folder of its own path, not through the working directory of whoever starts it.
    std::filesystem::create_directories(dir / "bin");
    const auto opener = dir / "bin" / "xdg-open";
    // Once C++ has read the escapes, the shell sees printf '%s\n' "$1" appended to `opened`. Each
    // call adds one line, so the number of lines is the number of times a browser was asked for.
    testing::write_file(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/opened\"\n");
    ::chmod(opener.c_str(), 0700);
}

// The query parameter `name` of an address (the values used here need no decoding but %3A, %2F).
std::string query_value(const std::string& address, const std::string& name) {
    // The name must follow `?` or `&`, so asking for `state` does not match the tail of a longer
    // parameter name, and the value ends at the next `&` or at the end. The name goes into the
    // pattern as it is, so it must hold no regex metacharacters. A missing parameter gives an
    // empty string.
    std::smatch m;
    if (!std::regex_search(address, m, std::regex("[?&]" + name + "=([^&]*)"))) return "";
    std::string v = m[1];
    v = std::regex_replace(v, std::regex("%3A"), ":");
    return std::regex_replace(v, std::regex("%2F"), "/");
}

// An event two days after the moment the test runs, in UTC (the programs read the clock).
std::string upcoming_calendar(const std::string& title) {
    const std::time_t when = std::time(nullptr) + 2 * 24 * 3600;
    std::tm utc{};
    gmtime_r(&when, &utc);
    char start[32];
    // The basic form iCalendar uses, without dashes or colons, such as 20260313T100000Z: 16
    // characters, well inside the buffer.
    std::strftime(start, sizeof start, "%Y%m%dT100000Z", &utc);
    // iCalendar lines end in CRLF. The title is inserted unescaped, so a title with a comma,
    // semicolon or backslash would need escaping first. The UID is the same on every call, so two
    // of these files describe one event, not two.
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//"
           "EN\r\nBEGIN:VEVENT\r\nUID:cli-1\r\nSUMMARY:" +
           title + "\r\nDTSTART:" + start + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

// One source is followed from import to removal. The steps depend on each other: the source number
// 1 and the event count used later come from the single import near the top.
TEST(CalendarCli, ImportThenWhatsNextShowsTheEvent) {
    TempDir dir;
    const auto env = calendar_env(dir);
    testing::write_file(dir / "board.ics", upcoming_calendar("Board meeting"));

    // Taken before the import, this shows that an empty folder is an ordinary answer with exit
    // code 0, not a failure.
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

    // `rfind(text, 0) == 0` asks whether the output starts with the text. The text stops after
    // “20” because the rest of the time depends on when the test runs.
    auto list = run_process({TAVRIN_EXE, "calendar", "list"}, env);
    EXPECT_EQ(list.out.rfind("#1 ics_file — Board · last sync 20", 0), 0u) << list.out;

    // The key joins the source's kind and number, and the value counts its events. The file is
    // still in place, so a second read gives 1 again.
    auto sync = run_process({TAVRIN_EXE, "calendar", "sync"}, env);
    EXPECT_EQ(sync.exit_code, 0) << sync.err;
    EXPECT_EQ(sync.out, "Sync all done: {'ics_file:1': 1}\n");

    auto removed = run_process({TAVRIN_EXE, "calendar", "remove", "1"}, env);
    EXPECT_EQ(removed.out, "Removed the calendar “Board” and its 1 event.\n");
    // The event has to go with its source: the same question that found it above must no longer do
    // so.
    EXPECT_EQ(run_process({TAVRIN_EXE, "ask", "what's next"}, env).out.find("Board meeting"),
              std::string::npos);
}

TEST(CalendarCli, FailuresPrintTheStatusLineAndExitNonZero) {
    TempDir dir;
    const auto env = calendar_env(dir);
    // An empty `err` means that the text on standard error is not compared, not that it has to be
    // empty. The two usage errors, with status 2, are written that way.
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
        // This build has no Outlook object model: connecting the desktop application says so.
        {{"connect", "outlook"},
         1,
         "Outlook desktop failed: COM automation support is required for Outlook desktop sync.\n"},
        {{"connect", "yahoo"}, 2, ""},
        {{"import"}, 2, ""},
    };
    // All cases share one data folder, so a source left behind by a failed import or connect would
    // show up in the exact list compared further down.
    for (const Case& c : cases) {
        std::vector<std::string> argv{TAVRIN_EXE, "calendar"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = run_process(argv, env);
        // Names the case by its last argument in any failure reported for the rest of this pass,
        // since the checks themselves are the same for every case.
        SCOPED_TRACE(c.args.back());
        EXPECT_EQ(r.exit_code, c.status) << r.err;
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err);
        }
    }
    // The failed subscription stays as a source, never synchronised; the desktop one was never added.
    testing::FakeServer server;
    // The server runs but has no route for /none.ics, so the address passes as well formed and the
    // failure comes from fetching it.
    server.start();
    auto added = run_process({TAVRIN_EXE, "calendar", "add-url", server.url() + "/none.ics"}, env);
    EXPECT_EQ(added.exit_code, 1);
    EXPECT_EQ(added.err.rfind("Add ICS URL failed: ", 0), 0u) << added.err;
    // Something that is no address is refused before a source is kept.
    auto bad = run_process({TAVRIN_EXE, "calendar", "add-url", "notaurl"}, env);
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_EQ(bad.err,
              "Add ICS URL failed: “notaurl” is not a calendar address: give one that starts with "
              "https://, http:// or webcal:// and names a host.\n");
    // The exact output proves two things at once: the unreachable subscription was kept as number
    // 1, and neither the refused address nor any of the failed cases above added a source.
    auto list = run_process({TAVRIN_EXE, "calendar", "list"}, env);
    EXPECT_EQ(list.out,
              "#1 ics_url — ICS calendar · last sync never\n");

    // A sync in which a source fails fails, naming it.
    auto sync = run_process({TAVRIN_EXE, "calendar", "sync"}, env);
    // In the printed map, -1 stands for a source that failed, where a success shows its event
    // count. The map still goes to standard output; the sentence for the user goes to standard
    // error.
    EXPECT_EQ(sync.exit_code, 1);
    EXPECT_EQ(sync.out, "Sync all done: {'ics_url:1': -1}\n");
    EXPECT_NE(sync.err.find("Could not synchronise “ICS calendar” (ICS subscription); the log"),
              std::string::npos)
        << sync.err;

    // A source can be removed, once.
    auto removed = run_process({TAVRIN_EXE, "calendar", "remove", "1"}, env);
    EXPECT_EQ(removed.exit_code, 0) << removed.err;
    EXPECT_EQ(removed.out, "Removed the calendar “ICS calendar” and its 0 events.\n");
    // The number is free after the first removal, so the same command now fails with advice
    // instead of reporting success again.
    auto again = run_process({TAVRIN_EXE, "calendar", "remove", "1"}, env);
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_EQ(again.err, "There is no calendar source 1: `tavrin calendar list` shows them with their numbers.\n");
    EXPECT_EQ(run_process({TAVRIN_EXE, "calendar", "list"}, env).out,
              "(none yet — import ICS or connect Google/Outlook)\n");
}

// The terminal user's Google sign-in: the address is printed and opened, the browser comes back
// to the listener, and only the right `state` lets the code through: a forged answer that comes
// first is refused and the sign-in goes on.
TEST(CalendarCli, ConnectGoogleSignsInThroughTheBrowserAndMirrorsTheCalendar) {
    TempDir dir;
    auto env = calendar_env(dir);
    install_recording_browser(dir);
    // The recording script is found first. The system folders stay behind it because the script
    // itself needs `sh` and `dirname`.
    env["PATH"] = (dir / "bin").string() + ":/usr/bin:/bin";

    testing::FakeServer google;
    // Plays Google's token endpoint and accepts only CODE-1. The forged answer below carries that
    // same good code, so this check could not stop it: only the program's own test of `state` can.
    google.post("/token", [](const httplib::Request& req, httplib::Response& res) {
        if (req.get_param_value("code") != "CODE-1") {
            testing::reply_json(res, {{"error", "invalid_grant"}}, 400);
            return;
        }
        testing::reply_json(res, {{"access_token", "AT-SECRET"},
                                  {"refresh_token", "RT-SECRET"},
                                  {"expires_in", 3599},
                                  {"token_type", "Bearer"}});
    });
    const std::string start = two_days_ahead_utc();
    google.get(R"(/calendar/v3/calendars/primary/events)",
               [start](const httplib::Request&, httplib::Response& res) {
                   testing::reply_json(
                       res, {{"items",
                              {{{"id", "g-1"},
                                {"summary", "Design review"},
                                {"start", {{"dateTime", start}}},
                                {"end", {{"dateTime", start}}}}}}});
               });
    google.start();
    // Sign-in page, token exchange and calendar all point at the fake server, so the whole flow
    // stays on this machine.
    env["GOOGLE_CLIENT_ID"] = "client-1.apps.googleusercontent.com";
    env["GOOGLE_CLIENT_SECRET"] = "CLIENT-SECRET";
    env["GOOGLE_AUTH_URL"] = google.url() + "/o/oauth2/auth";
    env["GOOGLE_TOKEN_URL"] = google.url() + "/token";
    env["GOOGLE_CALENDAR_BASE_URL"] = google.url() + "/calendar/v3";

    // Plays the browser: waits for the printed address, then answers the listener, a forged
    // answer first.
    auto sign_in = [&] {
        // The program has to keep running while the test plays the browser, so it is started as a
        // ChildProcess and waited for only after the answers are sent.
        testing::ChildProcess tavrin({TAVRIN_EXE, "calendar", "connect", "google"}, env);
        const std::string prompt = "Open this address to sign in to Google: ";
        EXPECT_TRUE(tavrin.wait_for_output(prompt, std::chrono::seconds(60)));
        // The output may arrive in pieces. Waiting for a line end that comes after the prompt
        // makes sure the whole address is there before it is cut out. The checks in this lambda
        // are EXPECT because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(tavrin.wait_for_output("\n", std::chrono::seconds(10),
                                           tavrin.output().find(prompt)));
        const std::string& out = tavrin.output();
        const auto from = out.find(prompt) + prompt.size();
        const std::string address = out.substr(from, out.find('\n', from) - from);
        EXPECT_EQ(address.rfind(google.url() + "/o/oauth2/auth?", 0), 0u) << address;
        const std::string redirect = query_value(address, "redirect_uri");
        std::smatch m;
        EXPECT_TRUE(std::regex_match(redirect, m, std::regex(R"(http://127\.0\.0\.1:(\d+)(/.*)?)")))
            << redirect;
        httplib::Client browser("127.0.0.1", std::stoi(m[1]));
        // The path is optional in the pattern; a redirect address that ends at the port is asked
        // for as `/`.
        const std::string path = m[2].length() ? std::string(m[2]) : "/";
        // The forged answer goes first. It must get 400 and cause no request to the token
        // endpoint, and the listener must still be open for the genuine answer that follows.
        auto forged = browser.Get((path + "?code=CODE-1&state=forged").c_str());
        EXPECT_TRUE(forged && forged->status == 400);
        EXPECT_TRUE(google.requests().empty()) << "a code with a forged state was exchanged";
        auto page = browser.Get((path + "?code=CODE-1&state=" + query_value(address, "state")).c_str());
        EXPECT_TRUE(page && page->status == 200);
        const auto status = tavrin.wait(std::chrono::seconds(60));
        EXPECT_TRUE(status.has_value());
        // A run that did not end in time has no status and is turned into -1, which the caller's
        // comparison with 0 then reports. The pair holds its own output, because the ChildProcess
        // ends with the lambda.
        return std::make_pair(status.value_or(-1), tavrin.output());
    };

    auto [status, out] = sign_in();
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Google connect done: 1\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("AT-SECRET"), std::string::npos);
    EXPECT_EQ(google.last("/calendar/v3/calendars/primary/events").header("Authorization"),
              "Bearer AT-SECRET");
    // The browser was asked to open the address.
    std::ifstream opened(dir / "bin" / "opened");
    // Each comparison adds 0 or 1, so `lines` counts the openings of the sign-in address. Exactly
    // 1 is wanted: a second browser window would fail too.
    int lines = 0;
    for (std::string line; std::getline(opened, line);)
        lines += line.rfind(google.url() + "/o/oauth2/auth?", 0) == 0;
    EXPECT_EQ(lines, 1);
    // The token is sealed at rest.
    std::ifstream token(dir / "data" / "google_workspace_token.json", std::ios::binary);
    // The extra parentheses keep the compiler from reading this as a function declaration. The
    // check for emptiness matters: a missing file would also contain no RT-SECRET and so pass the
    // search after it.
    const std::string stored((std::istreambuf_iterator<char>(token)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(stored.empty());
    EXPECT_EQ(stored.find("RT-SECRET"), std::string::npos);

    auto next = run_process({TAVRIN_EXE, "ask", "what's next"}, env);
    EXPECT_NE(next.out.find("Design review"), std::string::npos) << next.out;
    auto list = run_process({TAVRIN_EXE, "calendar", "list"}, env);
    EXPECT_EQ(list.out.rfind("#1 google — Google Calendar · last sync 20", 0), 0u) << list.out;
}

// The terminal user's Microsoft 365 sign-in: the device code is printed, the sign-in is polled,
// and the calendar view is mirrored.
TEST(CalendarCli, ConnectOutlook365PrintsTheDeviceCodeAndMirrorsTheCalendar) {
    TempDir dir;
    auto env = calendar_env(dir);
    testing::FakeServer microsoft;
    // The message ends with a sequence that clears the screen, to see what the program prints of
    // text sent by a server. An interval of 1 second keeps the wait between polls short.
    microsoft.reply("POST", "/common/oauth2/v2.0/devicecode",
                    {{"user_code", "WDJB-MJHT"},
                     {"device_code", "DEVICE-SECRET"},
                     {"verification_uri", "https://microsoft.com/devicelogin"},
                     {"interval", 1},
                     {"expires_in", 900},
                     {"message", "To sign in, use a web browser to open the page "
                                 "https://microsoft.com/devicelogin and enter the code WDJB-MJHT "
                                 "to authenticate.\x1b[2J"}});
    microsoft.reply("POST", "/common/oauth2/v2.0/token",
                    {{"access_token", "AT-SECRET"},
                     {"refresh_token", "RT-SECRET"},
                     {"expires_in", 3600},
                     {"token_type", "Bearer"}});
    // Cuts the trailing Z: 2026-03-13T10:00:00Z becomes 2026-03-13T10:00:00. Graph gives the zone
    // in a field of its own, as the reply below does.
    const std::string start = two_days_ahead_utc().substr(0, 19);
    microsoft.reply("GET", "/v1.0/me/calendarView",
                    {{"value",
                      {{{"id", "m-1"},
                        {"subject", "Budget sync"},
                        {"start", {{"dateTime", start}, {"timeZone", "UTC"}}},
                        {"end", {{"dateTime", start}, {"timeZone", "UTC"}}}}}}});
    microsoft.start();
    env["AZURE_CLIENT_ID"] = "client-1";
    env["MICROSOFT_AUTHORITY_URL"] = microsoft.url() + "/common";
    env["GRAPH_BASE_URL"] = microsoft.url() + "/v1.0";

    auto r = run_process({TAVRIN_EXE, "calendar", "connect", "outlook365"}, env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Only the escape byte is dropped from the message, so the harmless letters [2J remain
    // visible.
    EXPECT_EQ(r.out,
              "To sign in, use a web browser to open the page https://microsoft.com/devicelogin "
              "and enter the code WDJB-MJHT to authenticate.[2J\n"
              "Outlook 365 done: 1\n");
    // The device code and both tokens end in SECRET, so one search covers all three. Standard
    // output was compared whole just above.
    EXPECT_EQ(r.err.find("SECRET"), std::string::npos);
    EXPECT_EQ(microsoft.last("/v1.0/me/calendarView").header("Authorization"), "Bearer AT-SECRET");

    auto next = run_process({TAVRIN_EXE, "ask", "what's next"}, env);
    EXPECT_NE(next.out.find("Budget sync"), std::string::npos) << next.out;
}

}  // namespace
}  // namespace tavrin
