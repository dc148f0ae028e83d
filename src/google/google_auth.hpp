// Google's installed-app sign-in, done the loopback way (RFC 8252): a listener on 127.0.0.1
// first, then the consent page in the browser with a one-time `state` and a PKCE S256
// challenge; the redirect brings the code back, which is exchanged for an access token and a
// refresh token. The credential lives in one protected token file in the data folder, and
// every use loads it, refreshing an expired access token with the refresh token.
//
// One GoogleAuth holds the one Google credential of the program; calendars, mail and contacts
// all load it through the same object. Construction touches neither the network nor the disk.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "config/settings.hpp"
#include "google/google_credential.hpp"
#include "platform/protection.hpp"

namespace tavrin {

// What the consent asks for, in this order: calendars, Gmail (read and label, send), contacts.
inline constexpr std::array<std::string_view, 4> GOOGLE_SCOPES = {
    "https://www.googleapis.com/auth/calendar",
    "https://www.googleapis.com/auth/gmail.modify",
    "https://www.googleapis.com/auth/gmail.send",
    "https://www.googleapis.com/auth/contacts.readonly",
};

inline constexpr const char* GOOGLE_TOKEN_FILE = "google_workspace_token.json";
// The name earlier installs used, read while the current one does not exist.
inline constexpr const char* GOOGLE_EARLIER_TOKEN_FILE = "google_calendar_token.json";

inline constexpr std::chrono::minutes GOOGLE_CONSENT_TIMEOUT{5};

// A consent that did not finish: refused, cancelled, timed out, or an exchange that failed.
// The text is for the user and never holds a code, token, verifier or secret.
class GoogleAuthError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Shows the consent address to the user: the product opens it in the browser and prints it;
// tests play the browser.
using OpenAddress = std::function<void(const std::string& address)>;

// Prints "Open this address to sign in to Google: {address}" on standard error and opens the
// address in the browser; a browser that cannot be started leaves the printed address to use.
void open_google_consent(const std::string& address);

class GoogleAuth {
  public:
    using TimeSource = std::function<std::chrono::system_clock::time_point()>;

    explicit GoogleAuth(Settings settings);

    // Replaces how the consent address reaches the user (default: open_google_consent).
    void set_open_address(OpenAddress open);
    // How long the consent waits for the browser to come back (default five minutes).
    void set_consent_timeout(std::chrono::milliseconds timeout);
    // The clock for expiry (tests use fixed times).
    void set_time_source(TimeSource now);
    // The key that seals the token file (default: the current user's).
    void set_protector(DataProtector protector);

    // Runs the consent, exchanges the code and saves the credential as GOOGLE_TOKEN_FILE, which
    // becomes the current token file. Throws GoogleAuthError (or HttpError for a failure to
    // reach Google) with a text for the user.
    GoogleCredential consent();
    // Ends a consent that is waiting for the browser, from another thread.
    void cancel_consent();

    // The usable credential, or absent: no token file, a file that cannot be read, an expired
    // token without refresh token, or a refresh that failed (logged as a warning).
    std::optional<GoogleCredential> load_credentials();
    // The access token of load_credentials().
    std::optional<std::string> access_token();

    // The token file in use now: GOOGLE_TOKEN_FILE, or the earlier name while only that exists
    // and no consent has run.
    std::filesystem::path current_token_file() const;
    std::filesystem::path token_file() const { return settings_.data_dir / GOOGLE_TOKEN_FILE; }

    const Settings& settings() const { return settings_; }

  private:
    std::chrono::sys_seconds now() const;
    DataProtector protector() const;
    void save(const std::filesystem::path& path, const GoogleCredential& credential);
    std::optional<GoogleCredential> refresh(const GoogleCredential& stale);

    Settings settings_;
    OpenAddress open_;
    std::chrono::milliseconds consent_timeout_ = GOOGLE_CONSENT_TIMEOUT;
    TimeSource now_;
    std::optional<DataProtector> protector_;

    mutable std::mutex mutex_;  // the current token file, loads and refreshes
    std::optional<std::filesystem::path> current_;
    std::mutex consent_mutex_;  // one consent at a time
    std::function<void()> cancel_;
};

// The address of the consent page for these values (the pieces the consent sends).
struct ConsentRequest {
    std::string redirect_uri;
    std::string state;
    std::string code_verifier;
    std::string code_challenge;
};
std::string google_consent_address(const Settings& settings, const ConsentRequest& request);
// A fresh request for `redirect_uri`: random state and verifier, the verifier's S256 challenge.
ConsentRequest new_consent_request(std::string redirect_uri);
// BASE64URL(SHA256(verifier)) without padding.
std::string pkce_challenge(std::string_view verifier);

// What a borrowed Google token loader gives, made safe to use: absent when there is no loader,
// when it gives an empty token, or when it fails (the failure is logged at DEBUG on `log_name`,
// as it may name the token file).
std::optional<std::string> borrowed_google_token(const std::function<std::optional<std::string>()>& loader,
                                                 const std::string& log_name);

}  // namespace tavrin
