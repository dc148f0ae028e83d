// Microsoft identity for Graph: the device-code sign-in (OAuth 2.0 device authorization grant)
// of a public client, and the stored token that the Outlook calendar, mail and contacts use.
//
// The token response is kept in `outlook_graph_token.json` in the data folder, sealed at rest
// (platform CredentialFile), with the absolute expiry of the access token added as
// `expires_at` (seconds since the epoch). An expired access token is renewed with the refresh
// token that `offline_access` grants, and the file is written back.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/settings.hpp"
#include "platform/protection.hpp"

namespace tavrin {

inline constexpr std::array<std::string_view, 6> GRAPH_SCOPES = {
    "Calendars.ReadWrite", "Mail.ReadWrite", "Mail.Send",
    "Contacts.ReadWrite",  "User.Read",      "offline_access"};

inline constexpr std::string_view GRAPH_TOKEN_FILE = "outlook_graph_token.json";
inline constexpr std::string_view DEFAULT_DEVICE_LOGIN_URL = "https://microsoft.com/devicelogin";

// The scopes as one request parameter, separated by blanks.
std::string graph_scope_text();

// Receives the service's instruction message, the user code and the verification address.
using DeviceCodeCallback = std::function<void(
    const std::string& message, const std::string& user_code, const std::string& verification_uri)>;

// What the sign-in and the token use need from outside, replaceable in tests.
struct GraphAuthHooks {
    using Now = std::function<std::chrono::system_clock::time_point()>;
    // Waits for the duration; returns false when the stop token asked to stop first.
    using Sleep = std::function<bool(std::chrono::seconds, std::stop_token)>;

    Now now;      // default: the system clock
    Sleep sleep;  // default: a wait that a stop request ends at once
    // Seals the token file; default: the current user's key.
    std::optional<DataProtector> protector;
};

class GraphAuth {
  public:
    GraphAuth(Settings settings, GraphAuthHooks hooks = {});

    std::filesystem::path token_path() const;

    // Runs the device-code sign-in: asks for a code, hands the instructions to `on_code` (to
    // standard output when it is empty), polls until the user has signed in, then writes the
    // token file. Blocks meanwhile; a stop request ends the wait with an error. An error thrown
    // by `on_code` reaches the caller.
    nlohmann::json sign_in(const DeviceCodeCallback& on_code, std::stop_token stop = {});

    // The access token for a Graph call, renewed first when it has expired and a refresh token
    // is stored. Throws "Outlook Graph not connected" without a token file and "Outlook Graph
    // token expired — reconnect." without an access token or when renewal fails.
    std::string ensure_token();

  private:
    std::string endpoint(std::string_view name) const;
    std::chrono::system_clock::time_point now() const;
    void save_token(nlohmann::json token) const;
    std::optional<nlohmann::json> refresh(const nlohmann::json& stored) const;

    Settings settings_;
    GraphAuthHooks hooks_;
    std::mutex token_mutex_;  // one renewal at a time
};

}  // namespace tavrin
