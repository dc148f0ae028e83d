/*
 * Signs the user in to Google through the browser and keeps the resulting credential usable.
 * consent() opens a loopback listener, builds the consent address around its port, waits for the
 * redirect and exchanges the code for tokens, which save() writes to the protected file. Later
 * uses go through load_credentials(), which reads that file and calls refresh() when the access
 * token is missing or expired. Both paths share current_ under mutex_, which is not recursive:
 * refresh() and save() run with it held and must not take it, while current_token_file() takes it
 * itself and must be called without it.
 */
#include "google/google_auth.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <cstdio>
#include <stdexcept>

#include "google/google_http.hpp"
#include "net/http_client.hpp"
#include "net/loopback_listener.hpp"
#include "platform/browser.hpp"
#include "platform/credential_file.hpp"
#include "util/json.hpp"
#include "util/log.hpp"
#include "util/random.hpp"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

std::shared_ptr<spdlog::logger> logger() {
    return get_logger("tavrin.google");
}

// The path the browser comes back to on the listener.
constexpr const char* kRedirectPath = "/";

// The encoded length counts the terminating NUL that libsodium writes, so the string is cut at the
// first NUL afterwards. A 32-byte digest needs a buffer of 44 and gives 43 characters; without the
// cut the NUL would travel along in the challenge.
std::string base64url(const unsigned char* data, std::size_t size) {
    const int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    std::string out(sodium_base64_ENCODED_LEN(size, variant), '\0');
    sodium_bin2base64(out.data(), out.size(), data, size, variant);
    out.resize(out.find('\0'));
    return out;
}

// Escapes in one pass over the input, so the "&" of an entity just written is not escaped again.
// The quotes are covered too, which keeps the result usable inside an attribute value.
std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Both arguments are plain text and are escaped here, so callers must not pass markup. This
// matters because redirect_problem() can put the "error" value of the query into the text. The
// page is a fmt format string: a literal brace added to it, for instance in a style rule, has to
// be doubled.
std::string page(std::string_view heading, std::string_view text) {
    return fmt::format(
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>Tavrin</title></head>"
        "<body style=\"font-family:sans-serif;margin:3em\"><h1>{}</h1><p>{}</p></body></html>",
        html_escape(heading), html_escape(text));
}

// "N minutes" for whole minutes, else "N seconds" (rounded up).
std::string duration_text(milliseconds limit) {
    // The whole-minute test comes first: 300000 ms gives "5 minutes", while 90000 ms leaves a
    // remainder and gives "90 seconds".
    if (limit >= minutes{1} && limit % minutes{1} == milliseconds{0}) {
        auto n = duration_cast<minutes>(limit).count();
        return fmt::format("{} minute{}", n, n == 1 ? "" : "s");
    }
    // Rounding up keeps a short limit from reading as zero: 200 ms gives "1 second" and 1500 ms
    // gives "2 seconds".
    auto n = ceil<seconds>(limit).count();
    return fmt::format("{} second{}", n, n == 1 ? "" : "s");
}

// What went wrong with the redirect, or empty when it carries a code for this sign-in.
std::string redirect_problem(const QueryParams& params, const std::string& state) {
    auto get = [&](const char* name) -> std::string {
        auto it = params.find(name);
        return it == params.end() ? std::string() : it->second;
    };
    // The state is compared before anything else is read, so neither the error nor the code of a
    // request that belongs to another sign-in is acted on. A missing state reads as empty and
    // fails the comparison like a wrong one.
    auto got_state = get("state");
    if (!same_secret(got_state, state))
        return "Google sign-in was refused: the answer does not belong to this sign-in (state "
               "mismatch). Try Connect Google again.";
    auto error = get("error");
    if (error == "access_denied")
        return "Google sign-in was cancelled: access was not granted. Connect Google again and "
               "allow access to use Google Calendar, Gmail and contacts.";
    if (!error.empty()) return "Google sign-in failed: " + error + ".";
    // Past this check the "code" entry exists and is not empty, which consent() relies on when it
    // takes the code out of the answer.
    if (get("code").empty()) return "Google sign-in failed: the answer carried no code.";
    return {};
}

}  // namespace

void open_google_consent(const std::string& address) {
    show_sign_in_address("sign in to Google", address, "tavrin.google");
}

// Hashes the verifier's characters as they are sent in the exchange, not the random bytes they
// encode, because the token endpoint repeats the same computation on the text it receives. The
// 32-byte digest becomes 43 characters.
std::string pkce_challenge(std::string_view verifier) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()),
                       verifier.size());
    return base64url(digest, sizeof digest);
}

// The state and the verifier are drawn anew for each request, so an answer to an earlier sign-in
// does not match this one. The challenge is derived from the verifier and must be recomputed if
// the verifier is ever changed.
ConsentRequest new_consent_request(std::string redirect_uri) {
    ConsentRequest r;
    r.redirect_uri = std::move(redirect_uri);
    r.state = random_base64url(32);
    r.code_verifier = random_base64url(64);  // 86 characters of the unreserved set
    r.code_challenge = pkce_challenge(r.code_verifier);
    return r;
}

// Only the challenge goes into the address; the verifier stays in the request until the code is
// exchanged. "offline" asks Google for a refresh token, and "consent" makes it show the consent
// page again, since a repeated sign-in may otherwise bring no refresh token back.
std::string google_consent_address(const Settings& settings, const ConsentRequest& request) {
    std::string scope;
    for (auto s : GOOGLE_SCOPES) {
        if (!scope.empty()) scope += ' ';
        scope += s;
    }
    const std::pair<const char*, std::string> params[] = {
        {"response_type", "code"},
        {"client_id", settings.google_client_id},
        {"redirect_uri", request.redirect_uri},
        {"scope", scope},
        {"state", request.state},
        {"code_challenge", request.code_challenge},
        {"code_challenge_method", "S256"},
        {"access_type", "offline"},
        {"prompt", "consent"},
    };
    std::string address = settings.google_auth_url;
    // A configured address that already has a query is continued with "&" instead of a second "?".
    // After the first parameter the separator is "&" in either case.
    char sep = address.find('?') == std::string::npos ? '?' : '&';
    for (const auto& [name, value] : params) {
        address += sep;
        address += name;
        address += '=';
        address += url_encode(value);
        sep = '&';
    }
    return address;
}

GoogleAuth::GoogleAuth(Settings settings)
    : settings_(std::move(settings)), open_(open_google_consent) {}

// Like the other setters, this writes its member without taking mutex_, so it belongs in the
// set-up, before other threads use the object.
void GoogleAuth::set_open_address(OpenAddress open) {
    open_ = std::move(open);
}

void GoogleAuth::set_consent_timeout(milliseconds timeout) {
    consent_timeout_ = timeout;
}

void GoogleAuth::set_time_source(TimeSource now) {
    now_ = std::move(now);
}

void GoogleAuth::set_protector(DataProtector protector) {
    protector_ = std::move(protector);
}

// Expiry is kept in whole seconds, so the clock is rounded down to match. An unset time source
// means the system clock.
sys_seconds GoogleAuth::now() const {
    return floor<seconds>(now_ ? now_() : system_clock::now());
}

DataProtector GoogleAuth::protector() const {
    return protector_ ? *protector_ : DataProtector::for_current_user();
}

// A path in current_ wins over what is on disk; consent() sets it as it starts, and
// load_credentials() after a refresh. Otherwise the earlier name is returned only if it exists and
// the present one does not. With neither file there, the answer is the present name, so the path
// returned need not exist.
fs::path GoogleAuth::current_token_file() const {
    std::lock_guard lock(mutex_);
    if (current_) return *current_;
    std::error_code ec;
    auto earlier = settings_.data_dir / GOOGLE_EARLIER_TOKEN_FILE;
    if (!fs::exists(token_file(), ec) && fs::exists(earlier, ec)) return earlier;
    return token_file();
}

void GoogleAuth::save(const fs::path& path, const GoogleCredential& credential) {
    CredentialFile(path, protector()).save(credential.to_json());
}

GoogleCredential GoogleAuth::consent() {
    // A second caller fails at once instead of queueing: a blocked caller would open another
    // browser page as soon as the first sign-in ended. The lock is held until consent() returns or
    // throws.
    std::unique_lock consent_lock(consent_mutex_, std::try_to_lock);
    if (!consent_lock.owns_lock())
        throw GoogleAuthError("A Google sign-in is already waiting for the browser.");

    {
        // From now on the credential is the one this sign-in saves.
        std::lock_guard lock(mutex_);
        current_ = token_file();
    }
    // The page the listener answers reads only the state, which is fixed before it listens.
    ConsentRequest request = new_consent_request({});
    // The listener has to exist before the redirect address can be written, since its port is part
    // of it. Both callbacks hold request by reference, so request is declared first and outlives
    // the listener.
    auto listener = std::make_unique<LoopbackListener>(kRedirectPath, [&](const QueryParams& q) {
        auto problem = redirect_problem(q, request.state);
        if (problem.empty())
            return page("Signed in to Google",
                        "Tavrin is connected to your Google account. You may close this window.");
        return page("Google sign-in did not finish", problem + " You may close this window.");
    }, [&](const QueryParams& q) {
        // Only this sign-in's answer ends the wait; a stray request to the port is refused.
        auto got = q.find("state");
        return got != q.end() && same_secret(got->second, request.state);
    });
    // The address Google sends the browser back to: the listener's port, no host name.
    request.redirect_uri = "http://127.0.0.1:" + std::to_string(listener->port()) + kRedirectPath;
    {
        std::lock_guard lock(mutex_);
        cancel_ = [l = listener.get()] { l->stop(); };
    }
    // Declared after the listener, so it is destroyed before it on each way out, exceptions
    // included. Because cancel_consent() calls cancel_ under the same mutex, the listener cannot
    // be destroyed in the middle of a stop(), and a later cancel finds nothing to call.
    struct ClearCancel {
        GoogleAuth* self;
        ~ClearCancel() {
            std::lock_guard lock(self->mutex_);
            self->cancel_ = nullptr;
        }
    } clear_cancel{this};

    logger()->info("Waiting for the Google sign-in on port {}", listener->port());
    open_(google_consent_address(settings_, request));
    auto answer = listener->wait(consent_timeout_);
    if (!answer)
        throw GoogleAuthError(
            fmt::format("Google sign-in timed out after {} — try Connect Google again.",
                        duration_text(consent_timeout_)));
    // The same check that chose the browser's page runs again on the answer, so the user reads the
    // same reason in the browser and in the program.
    if (auto problem = redirect_problem(*answer, request.state); !problem.empty()) {
        logger()->warn("Google sign-in did not finish: {}", problem);
        throw GoogleAuthError(problem);
    }

    // redirect_uri must be the very text sent in the consent address, port included, or Google
    // refuses the exchange. The verifier proves that the exchange comes from whoever sent the
    // challenge.
    auto response = google_send(HttpRequest{.url = settings_.google_token_url}.form({
                                    {"grant_type", "authorization_code"},
                                    {"code", (*answer)["code"]},
                                    {"redirect_uri", request.redirect_uri},
                                    {"client_id", settings_.google_client_id},
                                    {"client_secret", settings_.google_client_secret},
                                    {"code_verifier", request.code_verifier},
                                }),
                                "Google sign-in");
    auto body = response.json();
    GoogleCredential credential;
    credential.access_token = json_string_or(body, "access_token");
    credential.refresh_token = json_string_or(body, "refresh_token");
    if (credential.access_token.empty())
        throw GoogleAuthError("Google sign-in failed: the token answer carried no access token.");
    credential.token_uri = settings_.google_token_url;
    credential.client_id = settings_.google_client_id;
    credential.client_secret = settings_.google_client_secret;
    // The granted scopes are read by handing the answer's "scope" text to from_json, so they are
    // parsed just as stored ones are. If that yields none, the requested scopes are recorded
    // instead.
    if (auto granted = GoogleCredential::from_json({{"scopes", json_string_or(body, "scope")}});
        granted && !granted->scopes.empty())
        credential.scopes = granted->scopes;
    else
        credential.scopes.assign(GOOGLE_SCOPES.begin(), GOOGLE_SCOPES.end());
    // Without a lifetime in the answer the expiry stays unset. With 3600, it is the present second
    // plus one hour.
    if (auto lifetime = json_number(body, "expires_in"))
        credential.expiry = now() + seconds{static_cast<long long>(*lifetime)};

    // This lock is released before ClearCancel runs, as locals are destroyed in reverse order;
    // holding it longer would deadlock there.
    std::lock_guard lock(mutex_);
    save(token_file(), credential);
    current_ = token_file();
    logger()->info("Signed in to Google");
    return credential;
}

void GoogleAuth::cancel_consent() {
    std::lock_guard lock(mutex_);
    if (cancel_) cancel_();
}

// Expects mutex_ to be held by load_credentials(). Any failure, from the network to a malformed
// answer, is logged and becomes an absent result, so callers see a need to reconnect rather than
// an exception.
std::optional<GoogleCredential> GoogleAuth::refresh(const GoogleCredential& stale) {
    try {
        auto response = google_send(
            HttpRequest{.url = settings_.google_token_url}.form({
                {"grant_type", "refresh_token"},
                {"refresh_token", stale.refresh_token},
                {"client_id",
                 stale.client_id.empty() ? settings_.google_client_id : stale.client_id},
                {"client_secret", stale.client_secret.empty() ? settings_.google_client_secret
                                                              : stale.client_secret},
            }),
            "Google token refresh");
        auto body = response.json();
        auto token = json_string_or(body, "access_token");
        if (token.empty()) throw HttpError("the answer carried no access token");
        // Starting from a copy keeps the scopes and client data, which the answer need not repeat.
        // The refresh token is replaced only if a new one came, and the old expiry is cleared so
        // that it cannot be applied to the new access token.
        GoogleCredential fresh = stale;
        fresh.access_token = std::move(token);
        if (auto rotated = json_string_or(body, "refresh_token"); !rotated.empty())
            fresh.refresh_token = std::move(rotated);
        fresh.expiry.reset();
        if (auto lifetime = json_number(body, "expires_in"))
            fresh.expiry = now() + seconds{static_cast<long long>(*lifetime)};
        return fresh;
    } catch (const std::exception& e) {
        logger()->warn("Google token refresh failed — reconnect Google: {}", e.what());
        return std::nullopt;
    }
}

std::optional<GoogleCredential> GoogleAuth::load_credentials() {
    // The path is settled before the lock is taken because current_token_file() locks mutex_
    // itself. An existing file under the present name goes before current_.
    const fs::path source = [&] {
        std::error_code ec;
        return fs::exists(token_file(), ec) ? token_file() : current_token_file();
    }();
    // Held through reading, refreshing and saving, so of two threads that meet an expired token
    // the second waits and then reads the token the first one saved.
    std::lock_guard lock(mutex_);
    std::optional<GoogleCredential> credential;
    try {
        if (auto stored = CredentialFile(source, protector()).load())
            credential = GoogleCredential::from_json(*stored);
    } catch (const std::exception& e) {
        logger()->warn("Google token file cannot be used — reconnect Google: {}", e.what());
        return std::nullopt;
    }
    if (!credential) return std::nullopt;
    if (credential->access_token.empty() || credential->expired(now())) {
        if (credential->refresh_token.empty()) {
            logger()->info("The Google access token has expired and there is no refresh token");
            return std::nullopt;
        }
        credential = refresh(*credential);
        if (!credential) return std::nullopt;
        // The credential goes back to the file it came from, so one read under the earlier name
        // stays there until a new sign-in.
        try {
            save(source, *credential);
        } catch (const std::exception& e) {
            // The fresh token still serves this use; the next load refreshes again.
            logger()->warn("Could not save the refreshed Google token: {}", e.what());
        }
        current_ = source;
    }
    return credential;
}

std::optional<std::string> GoogleAuth::access_token() {
    auto credential = load_credentials();
    if (!credential) return std::nullopt;
    return std::move(credential->access_token);
}

std::optional<std::string> borrowed_google_token(const std::function<std::optional<std::string>()>& loader,
                                                 const std::string& log_name) {
    // Calling an empty std::function would throw std::bad_function_call, so a missing loader is
    // answered before the try block.
    if (!loader) return std::nullopt;
    try {
        auto token = loader();
        if (token && token->empty()) return std::nullopt;
        return token;
    } catch (const std::exception& e) {
        get_logger(log_name)->debug("google creds unavailable: {}", e.what());
        return std::nullopt;
    }
}

}  // namespace tavrin
