// Mail and contacts from the terminal, run as the user runs them: each command a new process on
// its own data folder, Gmail, Microsoft Graph and the People API fake servers on 127.0.0.1
// configured through the settings' base addresses, and a Google sign-in already on file.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "../mail/mime_reader.hpp"
#include "support/fake_server.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace tavrin {
namespace {

using nlohmann::json;
using testing::run_process;
using testing::TempDir;

// Written to the sign-in file by SetUp and then expected in the Authorization headers, so a match
// shows that the child process read that file. The text is distinctive enough to search for in
// stderr.
constexpr const char* kAccessToken = "ya29.CLI-MAIL-SECRET";

// Builds one message as Gmail returns it, with the headers as an array of name and value objects.
// Both fake messages get the same dates and labels, so they differ only in id, sender, subject and
// snippet.
json gmail_message(const std::string& id, const std::string& from, const std::string& subject,
                   const std::string& snippet) {
    return {{"id", id},
            {"snippet", snippet},
            {"internalDate", "1778000000000"},
            {"labelIds", json::array({"INBOX"})},
            {"payload",
             {{"headers",
               json::array({{{"name", "From"}, {"value", from}},
                            {{"name", "Subject"}, {"value", subject}},
                            {{"name", "Date"}, {"value", "Tue, 5 May 2026 09:00:00 +0000"}}})}}}};
}

// Each test gets a new server, data folder and environment, but the commands within one test share
// them. What one process stores, such as synchronised contacts, is there for the next process to
// read.
class MailCli : public ::testing::Test {
  protected:
    void SetUp() override {
        google.get("/gmail/v1/users/me/messages", [](const httplib::Request&,
                                                     httplib::Response& res) {
            testing::reply_json(res, {{"messages", json::array({{{"id", "m1"}}, {{"id", "m2"}}})}});
        });
        // The capture group picks the reply: m1 gets the overdue invoice, and the other ids the
        // pattern admits get the newsletter. The snippet of m1 carries a clear-screen escape
        // sequence, which the triage test expects to be absent from the output.
        google.get(R"(/gmail/v1/users/me/messages/(m\d))", [](const httplib::Request& req,
                                                              httplib::Response& res) {
            if (req.matches[1] == "m1")
                return testing::reply_json(
                    res, gmail_message("m1", "Ana <ana@example.com>", "Re: invoice overdue",
                                       "Please pay\x1b[2J today"));
            testing::reply_json(
                res, gmail_message("m2", "news@shop.example", "Weekly newsletter", "Deals"));
        });
        google.post("/gmail/v1/users/me/messages/send",
                    [](const httplib::Request&, httplib::Response& res) {
                        testing::reply_json(res, {{"id", "18f-cli-1"}});
                    });
        // Serves the contacts in two pages. A request without pageToken gets Jordan and the token
        // p2; a request with one gets Sam and no further token, which ends the paging. A client
        // that ignored nextPageToken would count one contact instead of two.
        google.get(
            "/v1/people/me/connections", [](const httplib::Request& req, httplib::Response& res) {
                if (!req.has_param("pageToken"))
                    return testing::reply_json(
                        res, {{"connections",
                               {{{"resourceName", "people/c1"},
                                 {"names", {{{"displayName", "Jordan Lee"}}}},
                                 {"emailAddresses", {{{"value", "jordan@example.com"}}}},
                                 {"organizations", {{{"name", "Acme"}}}}}}},
                              {"nextPageToken", "p2"}});
                testing::reply_json(res, {{"connections",
                                           {{{"resourceName", "people/c2"},
                                             {"names", {{{"displayName", "Sam\x07 Ruiz"}}}}}}}});
            });
        google.start();

        // This assignment replaces the whole map, so the entries below have to come after it.
        // Their addresses are taken from the server, which is why it is started first.
        env = testing::isolated_environment(
            dir.path().string(), "http://127.0.0.1:" + std::to_string(testing::closed_port()));
        env["TAVRIN_DATA_DIR"] = (dir / "data").string();
        env["TZ"] = "UTC";
        // The base address includes the version path, so that users/me/messages appended to it
        // lands on the route registered above. The People address works the same way with /v1.
        env["GMAIL_BASE_URL"] = google.url() + "/gmail/v1";
        env["PEOPLE_BASE_URL"] = google.url() + "/v1";
        // Outlook 365 is not connected; its address would refuse every request.
        env["GRAPH_BASE_URL"] = "http://127.0.0.1:" + std::to_string(testing::closed_port());
        // The folder is made here because the sign-in file has to be in place before the first
        // tavrin process runs.
        std::filesystem::create_directories(dir / "data");
        // A Google sign-in of an earlier install, stored unprotected: it is still read.
        testing::write_file(dir / "data" / "google_workspace_token.json",
                            json{{"token", kAccessToken},
                                 {"refresh_token", ""},
                                 {"client_id", "client-1.apps.googleusercontent.com"},
                                 {"scopes", {"https://www.googleapis.com/auth/gmail.send"}}}
                                .dump());
    }

    // Declared first and so destroyed last: the folder outlives the server and the environment
    // that refers to it.
    TempDir dir;
    testing::FakeServer google;
    std::map<std::string, std::string> env;
};

TEST_F(MailCli, AskCheckInboxPrintsTheTriage) {
    auto r = run_process({TAVRIN_EXE, "ask", "check inbox"}, env);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Inbox triage — 2 of 2 recent (highest priority first):\n", 0), 0u)
        << r.out;
    // The newlines at both ends pin the complete line, so extra text before the warning sign or
    // after the sender would fail the test.
    EXPECT_NE(r.out.find("\n• ⚠ [gmail] Re: invoice overdue — from Ana <ana@example.com>\n"),
              std::string::npos)
        << r.out;
    // The message's escape sequence never reaches the terminal.
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    // This is the listing request; the messages themselves are fetched under longer paths.
    EXPECT_EQ(google.last("/gmail/v1/users/me/messages").header("Authorization"),
              std::string("Bearer ") + kAccessToken);
    // Neither the token nor a subject is logged to the terminal.
    EXPECT_EQ(r.err.find(kAccessToken), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("invoice"), std::string::npos) << r.err;

    // The direct command has to print exactly what the spoken form printed. The comparison can be
    // exact because the server's replies are fixed.
    auto triage = run_process({TAVRIN_EXE, "mail", "triage"}, env);
    EXPECT_EQ(triage.exit_code, 0) << triage.err;
    EXPECT_EQ(triage.out, r.out);
}

TEST_F(MailCli, AskSendEmailReachesGmail) {
    auto r =
        run_process({TAVRIN_EXE, "ask", "send email to a@example.com subject Hi body Hello"}, env);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "Sent via Gmail (18f-cli-1).\n");
    const auto request = google.last("/gmail/v1/users/me/messages/send");
    EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + kAccessToken);
    // Gmail takes the whole message as base64url text in the field raw. Decoding and parsing it
    // lets the test compare address, subject and body without depending on header order or line
    // folding.
    const auto sent = testing::decode_mail(testing::base64url_decode(request.json().at("raw")));
    EXPECT_EQ(sent.to_address, "a@example.com");
    EXPECT_EQ(sent.subject, "Hi");
    EXPECT_EQ(sent.body, "Hello");
    EXPECT_EQ(r.err.find("a@example.com"), std::string::npos) << r.err;
}

TEST_F(MailCli, ContactsSyncListFindAndSendByName) {
    auto sync = run_process({TAVRIN_EXE, "contacts", "sync"}, env);
    EXPECT_EQ(sync.exit_code, 0) << sync.err;
    // Google's 2 is one contact from each page, and -1 marks the account that is not connected.
    // One working account is enough for exit code 0; the last test shows that -1 for both gives 1.
    EXPECT_EQ(sync.out, "Contacts sync: google=2, outlook_graph=-1\n");
    EXPECT_EQ(sync.err.find("Jordan"), std::string::npos) << sync.err;

    // The lower-case term finds “Jordan Lee”, so case does not matter. This and the later commands
    // depend on the sync above having filled the data folder.
    auto found = run_process({TAVRIN_EXE, "contacts", "find", "jordan"}, env);
    EXPECT_EQ(found.exit_code, 0) << found.err;
    EXPECT_EQ(found.out, "Contacts:\n• Jordan Lee — jordan@example.com (Acme)\n");

    // A control character in a stored name is not printed.
    auto list = run_process({TAVRIN_EXE, "contacts", "list"}, env);
    EXPECT_EQ(list.exit_code, 0) << list.err;
    EXPECT_EQ(list.out.rfind("CRM summary — 2 contact(s) shown:\n", 0), 0u) << list.out;
    // The bell character comes from Sam's display name on the second page.
    EXPECT_EQ(list.out.find('\x07'), std::string::npos);

    // The separate arguments are joined with a space into one search term. Finding nothing gives
    // exit code 1 with the message on stderr, so stdout stays empty for a script that reads it.
    auto none = run_process({TAVRIN_EXE, "contacts", "find", "nobody", "here"}, env);
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "No contacts matching “nobody here”.\n");

    // A missing search term is a usage error, with its own exit code 2 to tell it from a search
    // that found nothing.
    auto usage = run_process({TAVRIN_EXE, "contacts", "find"}, env);
    EXPECT_EQ(usage.exit_code, 2);

    auto sent = run_process({TAVRIN_EXE, "ask", "send email to Jordan subject Hi body Hello"}, env);
    EXPECT_EQ(sent.out, "Sent via Gmail (18f-cli-1).\n");
    const auto mail = testing::decode_mail(testing::base64url_decode(
        google.last("/gmail/v1/users/me/messages/send").json().at("raw")));
    EXPECT_EQ(mail.to_address, "jordan@example.com");

    auto who = run_process({TAVRIN_EXE, "ask", "who is Jordan"}, env);
    EXPECT_EQ(who.out, "Contacts:\n• Jordan Lee — jordan@example.com (Acme)\n");
}

TEST_F(MailCli, ContactsAndMailWithNothingConnectedFailAndSayHowToConnect) {
    // SetUp stored this sign-in, and Outlook is unconnected already, so removing the file leaves
    // no account at all.
    std::filesystem::remove(dir / "data" / "google_workspace_token.json");
    auto sync = run_process({TAVRIN_EXE, "contacts", "sync"}, env);
    EXPECT_EQ(sync.exit_code, 1);
    EXPECT_EQ(sync.out, "");
    EXPECT_EQ(sync.err,
              "Contacts sync: google=-1, outlook_graph=-1\nNo contacts were synchronised. Connect an "
              "account with `tavrin connect google` or `tavrin connect outlook365` and try again; "
              "for one that is connected, the log (logs/tavrin.log in the data folder) says what "
              "failed.\n");
    // Without a sign-in the command has to fail before it contacts Google, so the server must have
    // seen no request. A count of -1 alone would not show this, since a refused request could end
    // the same way.
    EXPECT_TRUE(google.requests().empty());

    // Mail says the same: nothing to triage, and how to connect.
    auto triage = run_process({TAVRIN_EXE, "mail", "triage"}, env);
    EXPECT_EQ(triage.exit_code, 1);
    EXPECT_EQ(triage.out, "");
    // Only the start of the message is fixed, so the advice after it can change without breaking
    // the test.
    EXPECT_EQ(triage.err.rfind("No mail account is connected. Connect one with `tavrin connect google`", 0), 0u)
        << triage.err;
}

}  // namespace
}  // namespace tavrin
