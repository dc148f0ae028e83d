/*
 * Signs in to Slack through the browser, keeps the token in a credential file, and uses it to list
 * recent messages and to post. connect opens a loopback listener, sends the user to Slack's
 * consent page, trades the returned code for a token and saves the record. recent and send read
 * that record afresh, so they depend on an earlier connect but share no token in memory. Their
 * requests all go through call, which turns transport failures, rate limits and unreadable answers
 * into SlackError, while a refusal inside a JSON answer is left for the caller to check.
 */
#include "messaging/slack_connector.hpp"

#include <algorithm>
#include <memory>
#include <optional>

#include "net/http_client.hpp"
#include "net/loopback_listener.hpp"
#include "platform/browser.hpp"
#include "platform/credential_file.hpp"
#include "util/json.hpp"
#include "util/log.hpp"
#include "util/random.hpp"
#include "util/text.hpp"

namespace tavrin {
namespace {

using nlohmann::json;

std::shared_ptr<spdlog::logger> logger() { return get_logger("tavrin.slack"); }

constexpr const char* kConversationTypes = "im,mpim,private_channel,public_channel";
constexpr const char* kDonePage =
    "<html><body style='font-family:Segoe UI,sans-serif;padding:24px'><h2>Tavrin</h2><p>Slack "
    "connected. You can close this tab.</p></body></html>";
constexpr const char* kCancelledPage =
    "<html><body style='font-family:Segoe UI,sans-serif;padding:24px'><h2>Tavrin</h2><p>Slack "
    "was not connected: the sign-in was cancelled. You can close this tab.</p></body></html>";
constexpr const char* kRefusedPage =
    "<html><body style='font-family:Segoe UI,sans-serif;padding:24px'><h2>Tavrin</h2><p>This "
    "answer does not belong to the Slack sign-in Tavrin is waiting for; it was ignored. Start "
    "again from Tavrin if the sign-in does not finish.</p></body></html>";

// An answer body: an empty one is an empty object, a value that is no object is a refusal.
json read_answer(const HttpResponse& response) {
    // Without an "ok" member the empty object counts as a refusal in ok(), and refusal() then uses
    // the caller's fallback text. A body such as "[]" is turned into an object too, so callers can
    // look up members without checking the type first.
    if (trim(response.body).empty()) return json::object();
    json body = response.json();
    if (!body.is_object()) return json{{"ok", false}, {"error", "bad_json"}};
    return body;
}

// A missing flag or one that is not a boolean counts as failure, so only an explicit true passes.
bool ok(const json& answer) {
    const json* flag = json_member(answer, "ok");
    return flag != nullptr && flag->is_boolean() && flag->get<bool>();
}

// "Slack's refusal: {error}", or the fallback when Slack names none.
std::string refusal(const json& answer, const char* fallback) {
    std::string error = json_string_or(answer, "error");
    return error.empty() ? std::string(fallback) : error;
}

// A conversation's name as the recent list shows it.
std::string conversation_name(const json& conversation) {
    // Direct messages are tested first, as they have no channel name to show; the id serves only
    // when the name is missing or empty.
    const json* is_im = json_member(conversation, "is_im");
    if (is_im != nullptr && is_im->is_boolean() && is_im->get<bool>()) return "DM";
    if (auto name = json_string(conversation, "name"); name && !name->empty()) return "#" + *name;
    if (auto id = json_string(conversation, "id"); id && !id->empty()) return *id;
    return "channel";
}

std::string message_text(const json& message) {
    std::string text = json_string_or(message, "text");
    std::replace(text.begin(), text.end(), '\n', ' ');
    text = trim(text);
    if (text.empty()) return "(no text)";
    // Counted in characters and not bytes, so no UTF-8 sequence is cut. A text of 140 characters
    // stays whole; one of 141 becomes 137 plus "...", which is 140 again.
    if (utf8_length(text) > 140) return utf8_prefix(text, 137) + "...";
    return text;
}

}  // namespace

SlackConnector::SlackConnector(Settings settings)
    : settings_(std::move(settings)), open_([](const std::string& address) {
          show_sign_in_address("connect Slack", address, "tavrin.slack");
      }) {}

void SlackConnector::set_open_address(OpenAddress open) { open_ = std::move(open); }
void SlackConnector::set_consent_timeout(std::chrono::milliseconds timeout) {
    consent_timeout_ = timeout;
}
// Takes effect at the next connect, and redirect_uri() reports it at once. The resulting address
// has to agree with a redirect URL registered for the Slack app, or Slack turns the sign-in down.
void SlackConnector::set_redirect_port(int port) { redirect_port_ = port; }
void SlackConnector::set_protector(DataProtector protector) { protector_ = std::move(protector); }

// Only connect needs the client id and secret; recent and send work from the saved token alone.
bool SlackConnector::is_configured() const {
    return !settings_.slack_client_id.empty() && !settings_.slack_client_secret.empty();
}

std::string SlackConnector::redirect_uri() const {
    return "http://127.0.0.1:" + std::to_string(redirect_port_) + SLACK_REDIRECT_PATH;
}

// Reads the file on every call and caches nothing. A missing file, an unreadable one and a value
// that is no object all end as an empty object, which the callers see as "not connected"; an
// exception is logged and goes no further.
json SlackConnector::token_record() const {
    try {
        // The protector is chosen by the same rule as in connect. Both places must stay alike, or
        // a record saved by one could not be read by the other.
        const CredentialFile file(settings_.data_dir / SLACK_TOKEN_FILE,
                                  protector_ ? *protector_ : DataProtector::for_current_user());
        auto value = file.load();
        if (value && value->is_object()) return *value;
    } catch (const std::exception& e) {
        logger()->warn("Slack token file unreadable: {}", e.what());
    }
    return json::object();
}

std::string SlackConnector::token() const { return json_string_or(token_record(), "access_token"); }

bool SlackConnector::connected() const { return !token().empty(); }

namespace {

// The workspace's name in a token record, else the user's, else "".
std::string label_of(const json& record) {
    if (auto team = json_string_or(record, "team_name"); !team.empty()) return team;
    return json_string_or(record, "user_name");
}

}  // namespace

std::string SlackConnector::team_label() const { return label_of(token_record()); }

// Sends one Web API request and returns its answer as a JSON object. Apart from 429 the HTTP
// status is not judged: a refusal comes back as an ordinary object, so a caller that needs success
// has to test ok() itself.
json SlackConnector::call(const std::string& method, const std::string& verb,
                          const std::vector<std::pair<std::string, std::string>>& params,
                          const std::string& token) const {
    HttpRequest request;
    request.method = verb;
    request.url = strip_trailing_slashes(settings_.slack_base_url) + "/api/" + method;
    request.timeout = std::chrono::seconds{30};
    // The code exchange in connect passes an empty token and proves itself with the client id and
    // secret, so no header is sent for it.
    if (!token.empty()) request.header("Authorization", "Bearer " + token);
    HttpHeaders fields;
    for (const auto& [name, value] : params)
        fields.emplace_back(name, value);
    // The parameters go into the query or the form body and not into request.url, which is the
    // address the error message below is built from.
    if (verb == "GET") {
        request.query = fields;
    } else {
        request.form(fields);
    }
    HttpResponse response;
    try {
        response = http_send(request);
    } catch (const HttpError& e) {
        throw SlackError("Slack could not be reached (" + url_for_message(request.url) + "): " +
                         e.what());
    }
    // Handled before the body is read, so a rate limit is reported as such whatever the body
    // holds. recent recognises this error by its opening words "Slack is limiting"; change them in
    // both places.
    if (response.status == 429) {
        const std::string wait = response.header("Retry-After").value_or("");
        throw SlackError("Slack is limiting requests just now; try again" +
                         (wait.empty() || wait.find_first_not_of("0123456789") != std::string::npos
                              ? std::string(" in a minute.")
                              : " in " + wait + " seconds."));
    }
    try {
        return read_answer(response);
    } catch (const HttpError&) {
        throw SlackError("Slack answered with something that is not JSON (HTTP " +
                         std::to_string(response.status) + ").");
    }
}

std::string SlackConnector::connect() {
    if (!is_configured())
        throw SlackError(
            "Set SLACK_CLIENT_ID and SLACK_CLIENT_SECRET (Slack app OAuth; the README's “Slack "
            "and WhatsApp” section says how). Redirect URL: " +
            redirect_uri());
    // A new value for each sign-in, which Slack sends back with its answer and which ties that
    // answer to this attempt. Both listener callbacks hold it by reference, so it must be declared
    // before the listener and outlive it.
    const std::string state = random_base64url(16);
    // Opened before the browser gets the address, so that the port is already listening when Slack
    // redirects. The first callback picks the page to show, the second decides whether the request
    // ends the wait.
    LoopbackListener listener(
        SLACK_REDIRECT_PATH,
        [&](const QueryParams& query) {
            auto got = query.find("state");
            if (got == query.end() || !same_secret(got->second, state)) return std::string(kRefusedPage);
            return std::string(query.count("error") ? kCancelledPage : kDonePage);
        },
        [&](const QueryParams& query) {
            // Only this sign-in's answer ends the wait; a stray request to the port is refused.
            auto got = query.find("state");
            return got != query.end() && same_secret(got->second, state);
        },
        LoopbackListener::REQUEST_TIME, redirect_port_);
    // Built from the port the listener reports. The same string goes into the consent address and
    // the code exchange, because OAuth requires the two to be identical.
    const std::string redirect = "http://127.0.0.1:" + std::to_string(listener.port()) +
                                 SLACK_REDIRECT_PATH;
    // Asks for user_scope, so the token acts for the person who signs in, and the exchange returns
    // it under "authed_user". Each inserted value is URL-encoded because scopes and the redirect
    // hold characters with a meaning in a query.
    std::string address = strip_trailing_slashes(settings_.slack_base_url) +
                          "/oauth/v2/authorize?client_id=" + url_encode(settings_.slack_client_id) +
                          "&user_scope=" + url_encode(SLACK_USER_SCOPES) +
                          "&redirect_uri=" + url_encode(redirect) + "&state=" + url_encode(state);
    open_(address);
    // Blocks the calling thread until a request with the right state arrives or the consent
    // timeout ends.
    const auto answer = listener.wait(consent_timeout_);
    if (!answer) throw SlackError("Slack login timed out. Try Connect Slack again.");
    auto param = [&](const char* name) {
        auto it = answer->find(name);
        return it == answer->end() ? std::string() : it->second;
    };
    // The state is checked before the error or the code is used, then the error before the code,
    // since a cancelled sign-in brings an error and no code.
    if (!same_secret(param("state"), state)) throw SlackError("Slack login state mismatch. Try again.");
    if (!param("error").empty()) throw SlackError("Slack login cancelled: " + param("error"));
    if (param("code").empty()) throw SlackError("Slack did not return an authorization code.");

    const json exchanged = call("oauth.v2.access", "POST",
                                {{"client_id", settings_.slack_client_id},
                                 {"client_secret", settings_.slack_client_secret},
                                 {"code", param("code")},
                                 {"redirect_uri", redirect}},
                                "");
    if (!ok(exchanged)) throw SlackError(refusal(exchanged, "Slack token exchange failed."));
    const json* user = json_object(exchanged, "authed_user");
    const json* team = json_object(exchanged, "team");
    // The user's own token is preferred; the top-level one is the fallback when "authed_user" is
    // missing or has none. The record's bot_token holds the top-level token in either case.
    std::string user_token = user ? json_string_or(*user, "access_token") : "";
    const std::string top_token = json_string_or(exchanged, "access_token");
    if (user_token.empty()) user_token = top_token;
    if (user_token.empty())
        throw SlackError("Slack did not return a user access token. Check user scopes.");
    // Parts that Slack leaves out are saved as empty strings, which the readers treat like missing
    // members.
    const json record = {{"access_token", user_token},
                         {"bot_token", top_token},
                         {"team_id", team ? json_string_or(*team, "id") : ""},
                         {"team_name", team ? json_string_or(*team, "name") : ""},
                         {"user_id", user ? json_string_or(*user, "id") : ""},
                         {"scope", user ? json_string_or(*user, "scope") : ""}};
    // Saved before success is logged or reported, so an exception from here leaves connect without
    // a claim that Slack is connected.
    CredentialFile(settings_.data_dir / SLACK_TOKEN_FILE,
                   protector_ ? *protector_ : DataProtector::for_current_user())
        .save(record);
    logger()->info("Slack connected");
    std::string who = json_string_or(record, "team_name");
    if (who.empty()) who = json_string_or(record, "user_id");
    if (who.empty()) who = "Slack";
    return "Slack connected (" + who + "). Try “slack recent” or “send slack to #general hello”.";
}

// Shows one message for each of up to `limit` conversations. It needs one request for the list and
// another for each conversation tried, so with 20 listed and many of them empty, a limit of 8 can
// still take 21 requests.
std::string SlackConnector::recent(int limit) {
    // One read of the token file gives the token and the label.
    const json record = token_record();
    const std::string access = json_string_or(record, "access_token");
    if (access.empty()) return SLACK_NOT_CONNECTED;
    const std::string label = label_of(record);
    std::vector<std::string> lines{"Slack recent (" + (label.empty() ? std::string("workspace") : label) +
                                   "):"};
    try {
        const json listed =
            call("conversations.list", "GET", {{"limit", "20"}, {"types", kConversationTypes}}, access);
        if (const json* conversations = json_array(listed, "channels")) {
            for (const json& conversation : *conversations) {
                // The heading is already in `lines`, hence the minus 1: with a limit of 8 the loop
                // stops at 9 lines. Conversations without an id or a message add no line and do
                // not count.
                if (static_cast<int>(lines.size()) - 1 >= limit) break;
                const std::string id = json_string_or(conversation, "id");
                if (id.empty()) continue;
                const json history =
                    call("conversations.history", "GET", {{"channel", id}, {"limit", "1"}}, access);
                // A refused history request has no "messages" and is skipped like an empty
                // conversation, so one unreadable channel does not end the list.
                const json* messages = json_array(history, "messages");
                if (messages == nullptr || messages->empty()) continue;
                lines.push_back("• " + conversation_name(conversation) + ": " +
                                message_text(messages->front()));
            }
        }
    } catch (const SlackError& e) {
        // A rate limit is told as it is; Slack out of reach reads as nothing readable.
        if (std::string_view(e.what()).starts_with("Slack is limiting")) throw;
        // Lines gathered before the failure are kept, so the reply can still be a shorter list;
        // only with none at all does the text about channel permissions follow.
        logger()->warn("Slack recent failed: {}", e.what());
    } catch (const std::exception& e) {
        logger()->warn("Slack recent failed: {}", e.what());
    }
    if (lines.size() == 1)
        return "Slack connected, but no recent messages were readable. Check channel permissions.";
    lines.push_back("Send: “send slack to #channel your message” or “send slack to @name …”");
    return join(lines, "\n");
}

// Turns what the user typed into a conversation id: an id as it is, then a channel name, then a
// person, whose direct conversation is opened. Channels come first, so a channel wins over a
// person of the same name.
std::string SlackConnector::resolve(const std::string& target_in, const std::string& access) const {
    const std::string target = trim(target_in);
    // An id is known by its capital first letter and goes back without a request. "#Design" starts
    // with "#" and so goes on to the lookup, as "design".
    if (!target.empty() && (target[0] == 'C' || target[0] == 'D' || target[0] == 'G')) return target;
    const std::string name = to_lower(trim(target, "#@"));
    const std::string not_found = "Could not find Slack channel or user “" + target + "”.";
    // Stops a target such as "#" before any request. The comparisons below rely on it: a missing
    // name reads as an empty string, and an empty target would equal it.
    if (name.empty()) throw SlackError(not_found);
    const json listed =
        call("conversations.list", "GET", {{"limit", "200"}, {"types", kConversationTypes}}, access);
    if (const json* conversations = json_array(listed, "channels"))
        for (const json& conversation : *conversations)
            if (to_lower(json_string_or(conversation, "name")) == name) {
                if (auto id = json_string_or(conversation, "id"); !id.empty()) return id;
            }
    const json users = call("users.list", "GET", {{"limit", "200"}}, access);
    if (const json* members = json_array(users, "members")) {
        for (const json& member : *members) {
            const json* profile = json_object(member, "profile");
            const std::string real = to_lower(profile ? json_string_or(*profile, "real_name") : "");
            const std::string display = to_lower(profile ? json_string_or(*profile, "display_name") : "");
            // With no blank in the real name, find returns npos and substr gives the whole name,
            // so a one-word name is its own first name.
            const std::string first = real.substr(0, real.find(' '));
            const std::string user_id = json_string_or(member, "id");
            if (name != to_lower(json_string_or(member, "name")) && name != display && name != real &&
                name != first && name != to_lower(user_id))
                continue;
            if (user_id.empty()) continue;
            // Posting needs a conversation and not a user id, so the direct conversation is opened
            // here. If the answer holds no channel id, the search goes on with the next member
            // that matches.
            const json opened = call("conversations.open", "POST", {{"users", user_id}}, access);
            if (const json* channel = json_object(opened, "channel"))
                if (auto id = json_string_or(*channel, "id"); !id.empty()) return id;
        }
    }
    throw SlackError(not_found);
}

// Throws when there is no token, where recent returns the same text as its answer. The target is
// resolved before posting, so an unknown name ends in an error with nothing sent, and the reply
// repeats the target as typed instead of the id.
std::string SlackConnector::send(const std::string& target, const std::string& text) {
    const std::string access = token();
    if (access.empty()) throw SlackError(SLACK_NOT_CONNECTED);
    const std::string channel = resolve(target, access);
    const json posted = call("chat.postMessage", "POST", {{"channel", channel}, {"text", text}}, access);
    if (!ok(posted)) throw SlackError(refusal(posted, "Slack send failed."));
    return "Sent on Slack to " + trim(target) + ".";
}

}  // namespace tavrin
