// Slack as the user: OAuth v2 sign-in with a user token (the browser comes back to a one-shot
// listener on 127.0.0.1:8766 /slack/callback, and only the answer carrying this sign-in's
// `state` ends the wait), the latest message of the user's conversations, and posting to a
// channel, a direct conversation or a person by name. The token lives in slack_token.json in the
// data folder, sealed with the user's key (a plain file from an earlier install is still read).
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "config/settings.hpp"
#include "platform/protection.hpp"

namespace tavrin {

inline constexpr const char* SLACK_USER_SCOPES =
    "channels:history,channels:read,chat:write,groups:history,groups:read,im:history,im:read,"
    "im:write,mpim:read,search:read,users:read";
inline constexpr int SLACK_REDIRECT_PORT = 8766;
inline constexpr const char* SLACK_REDIRECT_PATH = "/slack/callback";
inline constexpr const char* SLACK_TOKEN_FILE = "slack_token.json";
inline constexpr const char* SLACK_NOT_CONNECTED =
    "Slack is not connected. Connect it with `tavrin slack connect` in a terminal.";

// A failure told to the user as it stands.
class SlackError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class SlackConnector {
  public:
    // Shows the consent address: the product prints it and opens the browser; tests play the
    // browser.
    using OpenAddress = std::function<void(const std::string& address)>;

    explicit SlackConnector(Settings settings);

    void set_open_address(OpenAddress open);
    // How long connect() waits for the browser (default 180 seconds).
    void set_consent_timeout(std::chrono::milliseconds timeout);
    // The listener's port (default SLACK_REDIRECT_PORT, the one registered with the Slack app;
    // tests use 0, a free one).
    void set_redirect_port(int port);
    void set_protector(DataProtector protector);

    bool is_configured() const;
    bool connected() const;
    // The workspace's name, else the user's, else "".
    std::string team_label() const;
    // The redirect address registered with the Slack app.
    std::string redirect_uri() const;

    // Runs the sign-in and saves the token; the confirmation. Throws SlackError (or HttpError
    // when Slack cannot be reached).
    std::string connect();
    // The latest message of up to `limit` conversations.
    std::string recent(int limit = 8);
    // Posts `text` to the target: a channel id, "#channel", "@person", a display or real name.
    std::string send(const std::string& target, const std::string& text);

  private:
    nlohmann::json token_record() const;
    std::string token() const;
    // One Web API call; Slack's refusals are returned as they are (ok false), a rate limit is
    // thrown as SlackError with the wait Slack asks for.
    nlohmann::json call(const std::string& method, const std::string& verb,
                        const std::vector<std::pair<std::string, std::string>>& params,
                        const std::string& token) const;
    std::string resolve(const std::string& target, const std::string& token) const;

    Settings settings_;
    OpenAddress open_;
    std::chrono::milliseconds consent_timeout_{180'000};
    int redirect_port_ = SLACK_REDIRECT_PORT;
    std::optional<DataProtector> protector_;
};

}  // namespace tavrin
