// A fake Google on 127.0.0.1 (consent address, token endpoint, Calendar events) and a
// connector wired to it, with its own data folder, key, fixed clock and the Berlin time zone.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/store.hpp"
#include "google/google_auth.hpp"
#include "google/google_calendar.hpp"
#include "net/http_client.hpp"
#include "platform/credential_file.hpp"
#include "support/fake_server.hpp"
#include "support/url_query.hpp"
#include "support/temp_dir.hpp"
#include "support/time_zone.hpp"

namespace tavrin::testing {

// Each of these five values contains the same word, so one text search tells whether any of them
// turned up in a log or reply.
inline constexpr const char* kCode = "4/0-SECRET-CODE";
inline constexpr const char* kFirstToken = "ya29.SECRET-FIRST";
inline constexpr const char* kRefreshToken = "1//SECRET-REFRESH";
inline constexpr const char* kRefreshedToken = "ya29.SECRET-REFRESHED";
inline constexpr const char* kClientSecret = "SECRET-CLIENT";

inline std::chrono::sys_seconds utc(int y, unsigned mo, unsigned d, int h, int mi = 0) {
    using namespace std::chrono;
    return sys_days{year{y} / mo / d} + hours{h} + minutes{mi};
}

// Plays both Google and the browser for a connector under test. A sign-in hands the consent
// address to play_browser, which sends the redirect to the local port named in it; the code is
// then traded at token_endpoint, which checks the request against the recorded address. Tests
// steer this by setting browser, items, refresh_ok and now beforehand, since the handlers read
// them when they are called.
class FakeGoogleTest : public ::testing::Test {
  protected:
    // What the browser does with the consent address.
    // stray_first: before approving, the port gets a forged answer and one without a state.
    enum class Browser { approve, stray_first, deny, stay_away };

    // Members are destroyed in reverse order, so the time zone and the folder outlast the store
    // opened in that folder.
    ScopedTimeZone tz{"Europe/Berlin"};
    TempDir dir;
    FakeServer google;
    Settings settings;
    std::chrono::sys_seconds now = utc(2026, 3, 11, 12);  // 13:00 in Berlin
    std::unique_ptr<Store> store;
    // Connectors receive their GoogleAuth by reference. Holding it by pointer keeps its address
    // when the vector grows, and declaring the vector before connector lets it outlive that one.
    std::vector<std::unique_ptr<GoogleAuth>> accounts;  // one per connector made
    std::unique_ptr<GoogleCalendarConnector> connector;
    DataProtector protector{dir / "config"};

    Browser browser = Browser::approve;
    std::string consent_address;        // as the browser was given it
    std::string browser_page;           // what the listener answered the browser
    std::vector<std::string> stray_pages;  // what it answered the stray requests
    std::vector<nlohmann::json> items;  // the calendar's events, in start order
    // When false, even the right refresh token is answered with invalid_grant.
    bool refresh_ok = true;
    std::string inserted_id = "evt-created-1";

    FakeGoogleTest() {
        google.post("/token", [this](const httplib::Request& req, httplib::Response& res) {
            token_endpoint(req, res);
        });
        google.get(R"(/calendar/v3/calendars/([^/]+)/events)",
                   [this](const httplib::Request& req, httplib::Response& res) {
                       // std::stoul throws on an empty value, so the request must carry
                       // maxResults. No other parameter is read: a time range has no effect, and
                       // items must hold just what the calendar should return.
                       std::size_t max = std::stoul(req.get_param_value("maxResults"));
                       nlohmann::json page = {{"items", nlohmann::json::array()}};
                       for (std::size_t i = 0; i < items.size() && i < max; ++i)
                           page["items"].push_back(items[i]);
                       // With three events and maxResults 2, the reply holds the first two and
                       // this token, which tells the client that more exist.
                       if (items.size() > max) page["nextPageToken"] = "page-2";
                       reply_json(res, page);
                   });
        // The insert is answered but not added to items, so a later listing won't show it.
        google.post(R"(/calendar/v3/calendars/([^/]+)/events)",
                    [this](const httplib::Request&, httplib::Response& res) {
                        reply_json(res, {{"id", inserted_id}, {"status", "confirmed"}});
                    });
        google.start();

        settings.data_dir = dir / "data";
        settings.google_client_id = "client-123.apps.googleusercontent.com";
        settings.google_client_secret = kClientSecret;
        settings.google_auth_url = google.url() + "/o/oauth2/auth";
        settings.google_token_url = google.url() + "/token";
        settings.google_calendar_base_url = google.url() + "/calendar/v3";
        store = std::make_unique<Store>(dir / "tavrin.db");
        // The lambda reads now on each call, so a test moves the time of the store and the
        // connectors together by assigning it.
        store->set_time_source([this] { return std::chrono::system_clock::time_point(now); });
        connector = make_connector(settings);
    }

    // Connectors made here share the store, clock, protector and browser but have their own
    // GoogleAuth, so a test can build a second one with changed settings.
    std::unique_ptr<GoogleCalendarConnector> make_connector(const Settings& s) {
        accounts.push_back(std::make_unique<GoogleAuth>(s));
        auto c = std::make_unique<GoogleCalendarConnector>(*store, s, *accounts.back());
        c->set_time_source([this] { return std::chrono::system_clock::time_point(now); });
        c->auth().set_protector(protector);
        c->auth().set_open_address([this](const std::string& address) { play_browser(address); });
        return c;
    }

    // Runs inside the open-address callback and waits for each reply, so the listener must already
    // accept connections and serve them meanwhile. A failed ASSERT ends just this function, not
    // the test.
    void play_browser(const std::string& address) {
        consent_address = address;
        if (browser == Browser::stay_away) return;
        auto q = query_of(address);
        const std::string redirect = q["redirect_uri"];
        const std::string prefix = "http://127.0.0.1:";
        ASSERT_EQ(redirect.rfind(prefix, 0), 0u) << redirect;
        // A redirect ending in :8123/cb gives port 8123 and path /cb. Without a slash, substr
        // stops at the end of the string and the path becomes /.
        auto slash = redirect.find('/', prefix.size());
        int port = std::stoi(redirect.substr(prefix.size(), slash - prefix.size()));
        std::string path = slash == std::string::npos ? "/" : redirect.substr(slash);
        std::string back;
        switch (browser) {
            case Browser::approve:
                back = "code=" + std::string(kCode) + "&state=" + q["state"];
                break;
            case Browser::stray_first:
                back = "code=" + std::string(kCode) + "&state=" + q["state"];
                break;
            case Browser::deny:
                back = "error=access_denied&state=" + q["state"];
                break;
            case Browser::stay_away:
                break;
        }
        httplib::Client client("127.0.0.1", port);
        if (browser == Browser::stray_first) {
            // Neither stray may use up the sign-in: both must get 400, and the genuine answer
            // below must still get 200.
            for (const std::string stray : {"?code=x&state=forged", "?code=x"}) {
                auto refused = client.Get((path + stray).c_str());
                ASSERT_TRUE(refused);
                EXPECT_EQ(refused->status, 400);
                stray_pages.push_back(refused->body);
            }
        }
        auto favicon = client.Get("/favicon.ico");  // browsers ask; the sign-in goes on
        ASSERT_TRUE(favicon);
        EXPECT_EQ(favicon->status, 404);
        // A refusal by the user is also expected to get 200, so the status says that the answer
        // was taken, not that access was granted.
        auto answer = client.Get((path + "?" + back).c_str());
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        browser_page = answer->body;
    }

    void token_endpoint(const httplib::Request& req, httplib::Response& res) {
        const auto grant = req.get_param_value("grant_type");
        if (grant == "authorization_code") {
            auto q = query_of(consent_address);
            // The last check is PKCE: the verifier sent now must produce the challenge given
            // earlier in the consent address, so play_browser must have run first.
            bool good = req.get_param_value("code") == kCode &&
                        req.get_param_value("redirect_uri") == q["redirect_uri"] &&
                        req.get_param_value("client_secret") == kClientSecret &&
                        pkce_challenge(req.get_param_value("code_verifier")) == q["code_challenge"];
            if (!good) {
                reply_json(res, {{"error", "invalid_grant"}, {"error_description", "Bad code"}},
                           400);
                return;
            }
            std::string scope;
            for (auto s : GOOGLE_SCOPES)
                scope += std::string(s) + " ";
            reply_json(res, {{"access_token", kFirstToken},
                             {"expires_in", 3599},
                             {"refresh_token", kRefreshToken},
                             {"scope", scope},
                             {"token_type", "Bearer"}});
        } else if (grant == "refresh_token" && refresh_ok &&
                   req.get_param_value("refresh_token") == kRefreshToken) {
            // No refresh token comes back here, so the client has to keep the one it already
            // holds.
            reply_json(res, {{"access_token", kRefreshedToken},
                             {"expires_in", 3600},
                             {"token_type", "Bearer"}});
        } else {
            reply_json(res,
                       {{"error", "invalid_grant"},
                        {"error_description", "Token has been expired or revoked."}},
                       400);
        }
    }

    std::filesystem::path token_path(const char* name = GOOGLE_TOKEN_FILE) {
        return settings.data_dir / name;
    }

    // A stored credential whose access token expires at `expiry`.
    void store_token(std::chrono::sys_seconds expiry, const char* name = GOOGLE_TOKEN_FILE,
                     bool sealed = true) {
        GoogleCredential c;
        c.access_token = kFirstToken;
        c.refresh_token = kRefreshToken;
        c.token_uri = settings.google_token_url;
        c.client_id = settings.google_client_id;
        c.client_secret = kClientSecret;
        c.scopes.assign(GOOGLE_SCOPES.begin(), GOOGLE_SCOPES.end());
        c.expiry = expiry;
        // The sealed form uses the same protector as the connectors, so they can open it; the
        // other branch writes plain JSON.
        if (sealed)
            CredentialFile(token_path(name), protector).save(c.to_json());
        else
            write_file(token_path(name), c.to_json().dump(2));
    }

    // A valid credential, as after a sign-in.
    void signed_in() { store_token(now + std::chrono::hours{1}); }

    // The path must match exactly, so listings of different calendars need separate calls. The
    // copies keep the order of google.requests().
    std::vector<RecordedRequest> requests_to(const std::string& path) {
        std::vector<RecordedRequest> out;
        for (auto& r : google.requests())
            if (r.path == path) out.push_back(r);
        return out;
    }
};

}  // namespace tavrin::testing
