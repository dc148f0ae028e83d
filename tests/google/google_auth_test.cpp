/*
 * Exercises the Google sign-in against a fake Google server: the PKCE values, the expiry text of
 * token files, the browser consent flow, and what happens to a token file afterwards. In the
 * consent tests consent() opens an address in the fixture's browser, receives the redirect on a
 * loopback port, exchanges the code at /token and stores the credential sealed. The token file
 * tests start from a stored file instead, so a request to /token there means a refresh. Fixture
 * switches such as browser and refresh_ok steer the fake side and must be set before the call
 * under test.
 */
#include "google/google_auth.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fake_google.hpp"
#include "util/private_files.hpp"
#include "support/log_capture.hpp"

namespace tavrin {
namespace {

using namespace std::chrono;
using testing::FakeGoogleTest;

// The placeholder keeps an absent file distinct from an empty one, so a before-and-after
// comparison also notices a file that has vanished.
std::string bytes(const std::filesystem::path& path) {
    return read_file_if_exists(path).value_or("<missing>");
}

// Looks at the raw file rather than at what the program reads back. The search for SECRET catches
// a token written in the clear as long as the fake credentials carry that word, so keep it in any
// new test token.
void expect_sealed_private(const std::filesystem::path& path) {
    const std::string stored = bytes(path);
    EXPECT_TRUE(DataProtector::is_protected(stored)) << path;
    EXPECT_EQ(stored.find("SECRET"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask removes the file type bits and leaves the nine permission bits: read and write for
    // the owner, nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Pkce, ChallengeIsTheUnpaddedBase64UrlOfTheVerifiersSha256) {
    // The worked example of RFC 7636, appendix B.
    EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Pkce, EachRequestHasAFreshStateAndAVerifierOfTheUnreservedSet) {
    auto a = new_consent_request("http://127.0.0.1:1/");
    auto b = new_consent_request("http://127.0.0.1:1/");
    EXPECT_NE(a.state, b.state);
    EXPECT_NE(a.code_verifier, b.code_verifier);
    // RFC 7636 allows a verifier of 43 to 128 characters from the unreserved set, so length and
    // alphabet are both checked.
    EXPECT_GE(a.code_verifier.size(), 43u);
    EXPECT_LE(a.code_verifier.size(), 128u);
    EXPECT_EQ(a.code_verifier.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~"),
              std::string::npos);
    EXPECT_EQ(a.code_challenge, pkce_challenge(a.code_verifier));
}

// A fraction of a second is dropped and a time without a zone is read as UTC. An offset is taken
// off to reach UTC: 10:05 at +01:00 and 04:05 at -05:00 are both 09:05Z. A day that does not
// exist, such as 30 February, gives no value instead of rolling over into March.
TEST(GoogleExpiry, ReadsTheFormsTokenFilesUse) {
    const auto at = testing::utc(2026, 3, 14, 9, 5);
    struct Case {
        const char* text;
        std::optional<sys_seconds> expected;
    } cases[] = {
        {"2026-03-14T09:05:00Z", at},      {"2026-03-14T09:05:00.123456Z", at},
        {"2026-03-14T09:05:00", at},       {"2026-03-14T10:05:00+01:00", at},
        {"2026-03-14T04:05:00-05:00", at}, {"2026-02-30T09:05:00Z", std::nullopt},
        {"tomorrow", std::nullopt},        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_google_expiry(c.text), c.expected) << c.text;
    // Writing has a single form, whole seconds with a Z, whichever form was read.
    EXPECT_EQ(google_expiry_text(at), "2026-03-14T09:05:00Z");
}

class GoogleConsent : public FakeGoogleTest {};

TEST_F(GoogleConsent, AsksForTheFourScopesOfflineWithPkceAndSavesTheSealedCredential) {
    auto credential = connector->auth().consent();
    EXPECT_EQ(credential.access_token, testing::kFirstToken);
    EXPECT_EQ(credential.refresh_token, testing::kRefreshToken);
    // The expiry is stored as a point in time counted from the fixture's clock, not as a duration,
    // so it still holds when the file is read later.
    EXPECT_EQ(credential.expiry, now + seconds{3599});

    auto q = testing::query_of(consent_address);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(consent_address.rfind(settings.google_auth_url + "?", 0), 0u);
    EXPECT_EQ(
        q["scope"],
        "https://www.googleapis.com/auth/calendar https://www.googleapis.com/auth/gmail.modify "
        "https://www.googleapis.com/auth/gmail.send "
        "https://www.googleapis.com/auth/contacts.readonly");
    EXPECT_EQ(q["response_type"], "code");
    EXPECT_EQ(q["client_id"], settings.google_client_id);
    EXPECT_EQ(q["access_type"], "offline");
    EXPECT_EQ(q["prompt"], "consent");
    EXPECT_EQ(q["code_challenge_method"], "S256");
    EXPECT_EQ(q["state"].size(), 43u);
    // The client secret must stay out of this address, because the browser sees it and may keep it
    // in its history.
    EXPECT_EQ(q.count("client_secret"), 0u);
    EXPECT_NE(browser_page.find("You may close this window"), std::string::npos);

    // The fake token endpoint accepted the code only with the verifier of that challenge.
    auto exchange = google.last("/token");
    EXPECT_EQ(exchange.params.find("grant_type")->second, "authorization_code");
    EXPECT_EQ(exchange.params.find("code_verifier")->second.size(), 86u);

    expect_sealed_private(token_path());
    EXPECT_EQ(connector->auth().current_token_file(), token_path());
    EXPECT_EQ(connector->access_token(), testing::kFirstToken);
}

TEST_F(GoogleConsent, RefusedRedirectsNameTheProblemAndExchangeNothing) {
    struct Case {
        Browser browser;
        const char* error;
    } cases[] = {
        {Browser::deny, "access was not granted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        browser = c.browser;
        // The page is cleared for each case so that text left by an earlier one cannot satisfy the
        // checks below.
        browser_page.clear();
        testing::LogCapture log("tavrin.google");
        try {
            connector->auth().consent();
            // Reached only when consent() returns normally. The try block is used in place of
            // EXPECT_THROW because the message is checked as well.
            ADD_FAILURE() << "no error";
        } catch (const GoogleAuthError& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
        EXPECT_NE(browser_page.find(c.error), std::string::npos) << browser_page;
        EXPECT_NE(browser_page.find("You may close this window"), std::string::npos);
        EXPECT_EQ(log.text().find("SECRET"), std::string::npos);
    }
    EXPECT_TRUE(requests_to("/token").empty());
    EXPECT_FALSE(std::filesystem::exists(token_path()));
}

// A request to the port that is not this sign-in's answer is refused and the wait goes on: the
// real redirect that follows still signs in.
TEST_F(GoogleConsent, AStrayAnswerIsRefusedAndTheRealRedirectStillSignsIn) {
    browser = Browser::stray_first;
    connector->auth().consent();
    // An ASSERT, since the loop below would pass without checking anything if no stray page had
    // been recorded.
    ASSERT_EQ(stray_pages.size(), 2u);
    for (const std::string& page : stray_pages)
        EXPECT_NE(page.find("does not belong to the sign-in Tavrin is waiting for"), std::string::npos);
    EXPECT_NE(browser_page.find("Tavrin is connected to your Google account"), std::string::npos);
    // One exchange in all: the two refused answers did not lead to a token request of their own.
    EXPECT_EQ(requests_to("/token").size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(token_path()));
}

TEST_F(GoogleConsent, ABrowserThatNeverComesBackTimesOutAndClosesTheListener) {
    browser = Browser::stay_away;
    // This token is good for another hour. When load_credentials() gives nothing at the end, the
    // cause is therefore that the earlier file is no longer consulted, not that its token ran out.
    store_token(now + hours{1}, GOOGLE_EARLIER_TOKEN_FILE, /*sealed=*/false);
    connector->auth().set_consent_timeout(milliseconds{50});
    try {
        connector->auth().consent();
        ADD_FAILURE() << "no error";
    } catch (const GoogleAuthError& e) {
        // The wait is 50 ms but the message says 1 second, so a fraction is not reported as 0
        // seconds.
        EXPECT_STREQ(e.what(),
                     "Google sign-in timed out after 1 second — try Connect Google again.");
    }
    auto redirect = testing::query_of(consent_address)["redirect_uri"];
    // The port is the text after the host; stoi stops at the first character that is not a digit.
    auto port = std::stoi(redirect.substr(std::string("http://127.0.0.1:").size()));
    httplib::Client late("127.0.0.1", port);
    // The result converts to false when no response arrives, which is how the closed listener
    // shows.
    EXPECT_FALSE(late.Get("/?code=late"));
    EXPECT_TRUE(requests_to("/token").empty());
    // A sign-in that was started leaves the earlier file behind.
    EXPECT_EQ(connector->auth().current_token_file(), token_path());
    EXPECT_EQ(connector->load_credentials(), std::nullopt);
}

TEST_F(GoogleConsent, AFailedExchangeReportsGooglesMessageWithoutSecrets) {
    // The browser comes back with a code the token endpoint does not know.
    connector->auth().set_open_address([this](const std::string& address) {
        consent_address = address;
        auto q = testing::query_of(address);
        auto redirect = q["redirect_uri"];
        httplib::Client client("127.0.0.1",
                               std::stoi(redirect.substr(std::string("http://127.0.0.1:").size())));
        ASSERT_TRUE(client.Get(("/?code=other-SECRET&state=" + q["state"]).c_str()));
    });
    try {
        connector->auth().consent();
        ADD_FAILURE() << "no error";
    } catch (const HttpStatusError& e) {
        // A refusal by the token endpoint arrives as HttpStatusError with its status, unlike the
        // timeout and the denied consent, which are caught as GoogleAuthError.
        EXPECT_EQ(e.status(), 400);
        EXPECT_STREQ(e.what(), "Google sign-in failed: HTTP 400 — invalid_grant: Bad code");
    }
    EXPECT_FALSE(std::filesystem::exists(token_path()));
}

class GoogleTokenFile : public FakeGoogleTest {};

TEST_F(GoogleTokenFile, NoFileIsAbsentWithoutAnyRequest) {
    EXPECT_EQ(connector->load_credentials(), std::nullopt);
    EXPECT_TRUE(google.requests().empty());
    // Merely looking for a credential must not create the data directory.
    EXPECT_FALSE(std::filesystem::exists(settings.data_dir));
}

TEST_F(GoogleTokenFile, AValidTokenIsUsedAsItIs) {
    signed_in();
    const std::string before = bytes(token_path());
    EXPECT_EQ(connector->access_token(), testing::kFirstToken);
    EXPECT_TRUE(google.requests().empty());
    EXPECT_EQ(bytes(token_path()), before);
}

TEST_F(GoogleTokenFile, AnExpiredTokenIsRefreshedAndWrittenBackSealed) {
    store_token(now - minutes{5});
    EXPECT_EQ(connector->access_token(), testing::kRefreshedToken);
    auto refresh = google.last("/token");
    EXPECT_EQ(refresh.params.find("grant_type")->second, "refresh_token");
    EXPECT_EQ(refresh.params.find("client_id")->second, settings.google_client_id);

    expect_sealed_private(token_path());
    // Read through a separate CredentialFile, so this checks what reached the disk and not what
    // the connector holds in memory.
    auto stored = GoogleCredential::from_json(*CredentialFile(token_path(), protector).load());
    EXPECT_EQ(stored->access_token, testing::kRefreshedToken);
    // The refresh token has to survive the rewrite; without it the next expiry could not be
    // handled without a new consent.
    EXPECT_EQ(stored->refresh_token, testing::kRefreshToken);
    EXPECT_EQ(stored->expiry, now + hours{1});
    EXPECT_EQ(connector->access_token(), testing::kRefreshedToken);  // no second refresh
    EXPECT_EQ(requests_to("/token").size(), 1u);
}

// A refresh seals the earlier file but keeps its name. Nothing appears under the current name, so
// the earlier file remains the one in use.
TEST_F(GoogleTokenFile, TheEarlierPlainFileIsReadAndRefreshedInPlace) {
    store_token(now - minutes{5}, GOOGLE_EARLIER_TOKEN_FILE, /*sealed=*/false);
    EXPECT_EQ(connector->auth().current_token_file(), token_path(GOOGLE_EARLIER_TOKEN_FILE));
    EXPECT_EQ(connector->access_token(), testing::kRefreshedToken);
    expect_sealed_private(token_path(GOOGLE_EARLIER_TOKEN_FILE));
    EXPECT_FALSE(std::filesystem::exists(token_path()));
    EXPECT_EQ(connector->auth().current_token_file(), token_path(GOOGLE_EARLIER_TOKEN_FILE));
}

TEST_F(GoogleTokenFile, TheCurrentNameWinsOverTheEarlierOne) {
    signed_in();
    store_token(now + hours{1}, GOOGLE_EARLIER_TOKEN_FILE, /*sealed=*/false);
    EXPECT_EQ(connector->auth().current_token_file(), token_path());
}

// A refused refresh is logged and reported as no credential instead of being thrown, and the file
// stays byte for byte as it was.
TEST_F(GoogleTokenFile, ARevokedRefreshTokenGivesAbsentAndAWarningWithoutSecrets) {
    store_token(now - minutes{5});
    refresh_ok = false;
    const std::string before = bytes(token_path());
    testing::LogCapture log("tavrin.google");
    EXPECT_EQ(connector->load_credentials(), std::nullopt);
    const std::string text = log.text();
    EXPECT_NE(text.find("warning tavrin.google: Google token refresh failed — reconnect Google: "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("invalid_grant"), std::string::npos) << text;
    EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
    EXPECT_EQ(bytes(token_path()), before);
}

TEST_F(GoogleTokenFile, AnUnreadableFileGivesAbsentAndIsKept) {
    testing::write_file(token_path(), "not json at all");
    EXPECT_EQ(connector->load_credentials(), std::nullopt);
    EXPECT_EQ(bytes(token_path()), "not json at all");
}

}  // namespace
}  // namespace tavrin
