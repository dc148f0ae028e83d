/*
 * Obtains and keeps a Microsoft OAuth token with the device code flow, in which the user enters a
 * short code in a browser while this program polls for the result. sign_in() runs that flow and
 * stores the answer through save_token(), which adds an absolute expiry time. ensure_token() later
 * loads the file, hands out the access token and calls refresh() when that expiry is near, so the
 * file is the state shared between the two. Clock, sleep and protector can be replaced through the
 * hooks.
 */
#include "microsoft/graph_auth.hpp"

#include <algorithm>
#include <condition_variable>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "net/http_client.hpp"
#include "platform/credential_file.hpp"
#include "util/json.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace tavrin {

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr std::string_view kNotConnected = "Outlook Graph not connected";
constexpr std::string_view kExpired = "Outlook Graph token expired — reconnect.";
constexpr std::string_view kAuthFailed = "Graph auth failed";
constexpr std::string_view kCancelled = "Outlook sign-in cancelled.";
// The token endpoint compares this grant name literally, so it must stay exactly as written.
constexpr std::string_view kDeviceGrant = "urn:ietf:params:oauth:grant-type:device_code";
// An access token this close to its expiry is renewed before use.
constexpr auto kExpiryMargin = 60s;
constexpr auto kSlowDownStep = 5s;

auto logger() {
    return get_logger("tavrin.outlook");
}

// Takes the name by value to lower-case its ASCII letters, so "Access_Token" is caught by "token".
// The two code names are compared whole: a search for "code" would also remove members such as
// "error_codes", which help explain a failure.
bool secret_looking(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    });
    return name == "device_code" || name == "user_code" ||
           name.find("token") != std::string::npos || name.find("secret") != std::string::npos ||
           name.find("password") != std::string::npos;
}

// The answer without members that could hold a code or a token, at any depth.
json without_secrets(const json& value) {
    if (value.is_object()) {
        json out = json::object();
        for (const auto& [key, member] : value.items()) {
            // A member with a suspicious name is dropped together with everything beneath it; the
            // others are searched further down.
            if (!secret_looking(key)) out[key] = without_secrets(member);
        }
        return out;
    }
    if (value.is_array()) {
        json out = json::array();
        for (const auto& member : value)
            out.push_back(without_secrets(member));
        return out;
    }
    return value;
}

// Makes a failed answer fit for an error message: JSON is shown without its secret-looking
// members, and anything else, such as an HTML error page, is cleaned and cut to a short prefix.
// Parsing with exceptions off lets both cases share one path.
std::string answer_for_message(const HttpResponse& response) {
    json parsed = json::parse(response.body, nullptr, false);
    if (!parsed.is_discarded()) return without_secrets(parsed).dump();
    return utf8_prefix(sanitize_utf8(response.body), 300);
}

// Sleeps for the duration unless stop is requested, and returns false in that case. Nobody
// notifies the condition variable; the stop token wakes it, and the predicate that stays false
// keeps spurious wake-ups from ending the wait early.
bool wait_or_stop(std::chrono::seconds duration, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, duration, [] { return false; });
    return !stop.stop_requested();
}

// Reads a number of seconds the service sent, dropping any fraction. Missing, negative or huge
// values give the fallback; the range is checked before the cast because converting a
// floating-point value that does not fit is undefined.
std::chrono::seconds seconds_member(const json& value, std::string_view name,
                                    std::chrono::seconds fallback) {
    auto number = json_number(value, name);
    if (!number || *number < 0 || *number > 1e9) return fallback;
    return std::chrono::seconds{static_cast<long long>(*number)};
}

HttpRequest token_request(const std::string& url, const HttpHeaders& form) {
    HttpRequest request;
    request.url = url;
    request.form(form);
    request.timeout_seconds(60);
    return request;
}

}  // namespace

// Joins the scopes with single spaces, the form OAuth expects. sign_in() and refresh() both use
// it, so a renewal asks for the same permissions as the sign-in.
std::string graph_scope_text() {
    std::string text;
    for (auto scope : GRAPH_SCOPES) {
        if (!text.empty()) text += ' ';
        text += scope;
    }
    return text;
}

GraphAuth::GraphAuth(Settings settings, GraphAuthHooks hooks)
    : settings_(std::move(settings)), hooks_(std::move(hooks)) {}

std::filesystem::path GraphAuth::token_path() const {
    return settings_.data_dir / GRAPH_TOKEN_FILE;
}

std::string GraphAuth::endpoint(std::string_view name) const {
    return strip_trailing_slashes(settings_.microsoft_authority_url) + "/oauth2/v2.0/" +
           std::string(name);
}

// Expiry times are both written and compared through this clock, so a replaced clock moves the two
// together.
std::chrono::system_clock::time_point GraphAuth::now() const {
    return hooks_.now ? hooks_.now() : std::chrono::system_clock::now();
}

// Turns the relative expires_in, which means nothing once the file is read later, into expires_at
// in seconds since the epoch: at 1700000000.7 a lifetime of 3600 gives 1700003600. Without a
// usable lifetime, expires_at is left as it came. The token is a copy, so the caller's object does
// not gain the new member.
void GraphAuth::save_token(json token) const {
    if (auto lifetime = json_number(token, "expires_in");
        lifetime && *lifetime >= 0 && *lifetime < 1e9) {
        auto expiry = std::chrono::floor<std::chrono::seconds>(now()) +
                      std::chrono::seconds{static_cast<long long>(*lifetime)};
        token["expires_at"] = expiry.time_since_epoch().count();
    }
    CredentialFile file = hooks_.protector ? CredentialFile(token_path(), *hooks_.protector)
                                           : CredentialFile(token_path());
    file.save(token);
}

// Requests a device code, shows the user code, then polls until the service grants or refuses, the
// code runs out or stop is requested. Returns the service's answer after saving it; the other
// outcomes throw.
json GraphAuth::sign_in(const DeviceCodeCallback& on_code, std::stop_token stop) {
    const std::string scope = graph_scope_text();
    HttpResponse answer = http_send(token_request(
        endpoint("devicecode"), {{"client_id", settings_.azure_client_id}, {"scope", scope}}));
    json flow = json::parse(answer.body, nullptr, false);
    auto user_code = flow.is_discarded() ? std::nullopt : json_string(flow, "user_code");
    auto device_code = flow.is_discarded() ? std::nullopt : json_string(flow, "device_code");
    // The codes decide, not the HTTP status: without them there is nothing to show the user or to
    // poll with.
    if (!user_code || user_code->empty() || !device_code) {
        throw std::runtime_error("Device flow failed: " + answer_for_message(answer));
    }
    const std::string message = json_string_or(flow, "message");
    const std::string uri = json_string_or(flow, "verification_uri", DEFAULT_DEVICE_LOGIN_URL);
    // A callback gets the message as sent, perhaps empty, along with the code and address to build
    // its own text; the fallback sentence exists only for the terminal.
    if (on_code) {
        on_code(message, *user_code, uri);
    } else {
        // The service's own words reach the terminal without its control characters.
        std::cout << printable_for_terminal(message.empty() ? "Open " + uri +
                                                                  " and enter the code " +
                                                                  *user_code
                                                            : message)
                  << std::endl;
    }

    // The lower bound of one second keeps an interval of 0 from turning the loop into
    // uninterrupted requests.
    auto interval = std::max(seconds_member(flow, "interval", 5s), 1s);
    const auto deadline = now() + seconds_member(flow, "expires_in", 900s);
    const auto sleep = hooks_.sleep ? hooks_.sleep : GraphAuthHooks::Sleep(wait_or_stop);
    const std::string token_url = endpoint("token");
    while (true) {
        if (!sleep(interval, stop)) throw std::runtime_error(std::string(kCancelled));
        // A replaced sleep may return true although stop was requested meanwhile, so the token is
        // checked again before the request.
        if (stop.stop_requested()) throw std::runtime_error(std::string(kCancelled));
        HttpResponse reply =
            http_send(token_request(token_url, {{"grant_type", std::string(kDeviceGrant)},
                                                {"client_id", settings_.azure_client_id},
                                                {"device_code", *device_code}}));
        json result = json::parse(reply.body, nullptr, false);
        // An unreadable reply becomes an empty object; it then has no error name, falls past the
        // waiting cases and ends the sign-in with the general message.
        if (result.is_discarded()) result = json::object();
        auto access = json_string(result, "access_token");
        if (reply.ok() && access && !access->empty()) {
            save_token(result);
            logger()->info("Outlook Graph signed in");
            return result;
        }
        const std::string error = json_string_or(result, "error");
        // These two answers mean the user has not finished yet. Each slow_down lengthens all later
        // waits, for example from 5 to 10 and then 15 seconds. The deadline is checked only here,
        // after a reply, so a grant arriving in the last poll is still accepted.
        if (error == "authorization_pending" || error == "slow_down") {
            if (error == "slow_down") interval += kSlowDownStep;
            if (now() >= deadline) throw std::runtime_error(std::string(kAuthFailed));
            continue;
        }
        auto description = json_string(result, "error_description");
        throw std::runtime_error(description && !description->empty() ? *description
                                                                      : std::string(kAuthFailed));
    }
}

// Trades the stored refresh token for a new access token. Every std::exception, including one from
// saving, is logged and becomes nullopt, which ensure_token() reports as an expired sign-in.
std::optional<json> GraphAuth::refresh(const json& stored) const {
    try {
        HttpResponse reply = http_send(token_request(
            endpoint("token"), {{"client_id", settings_.azure_client_id},
                                {"grant_type", "refresh_token"},
                                {"refresh_token", json_string_or(stored, "refresh_token")},
                                {"scope", graph_scope_text()}}));
        json result = json::parse(reply.body, nullptr, false);
        if (result.is_discarded()) result = json::object();
        auto access = json_string(result, "access_token");
        if (!reply.ok() || !access || access->empty()) {
            std::string error = json_string_or(result, "error", "no access token");
            logger()->warn("Outlook Graph token refresh failed: HTTP {} {}", reply.status,
                           sanitize_utf8(utf8_prefix(error, 100)));
            return std::nullopt;
        }
        // The answer is laid over the old record because it may omit members: if it brings only a
        // new access_token and expires_in, the stored refresh_token survives for the next renewal.
        json renewed = stored;
        for (const auto& [key, value] : result.items())
            renewed[key] = value;
        save_token(renewed);
        logger()->info("Outlook Graph token renewed");
        return renewed;
    } catch (const std::exception& e) {
        logger()->warn("Outlook Graph token refresh failed: {}", e.what());
        return std::nullopt;
    }
}

// The lock is held through the renewal request. A second caller on the same object waits, then
// loads the file already renewed and does not spend the refresh token again.
std::string GraphAuth::ensure_token() {
    std::lock_guard lock(token_mutex_);
    CredentialFile file = hooks_.protector ? CredentialFile(token_path(), *hooks_.protector)
                                           : CredentialFile(token_path());
    std::optional<json> stored = file.load();
    if (!stored) throw std::runtime_error(std::string(kNotConnected));
    auto access = json_string(*stored, "access_token");
    if (!access || access->empty()) throw std::runtime_error(std::string(kExpired));
    auto expires_at = json_number(*stored, "expires_at");
    auto refresh_token = json_string(*stored, "refresh_token");
    // An expiry that is no sensible time (a damaged or foreign file) is read as unknown.
    if (expires_at && !(*expires_at > 0 && *expires_at < 1e12)) expires_at.reset();
    if (expires_at && refresh_token && !refresh_token->empty()) {
        const auto expiry = std::chrono::system_clock::time_point{
            std::chrono::seconds{static_cast<long long>(*expires_at)}};
        // With the 60 second margin, a token expiring at 1000 is renewed from 940 on and still
        // used at 939, so it does not run out while a request is under way.
        if (now() + kExpiryMargin >= expiry) {
            auto renewed = refresh(*stored);
            if (!renewed) throw std::runtime_error(std::string(kExpired));
            return json_string_or(*renewed, "access_token");
        }
    }
    // Also reached when the expiry is unknown or there is no refresh token; the stored token is
    // then handed out unchanged.
    return *access;
}

}  // namespace tavrin
