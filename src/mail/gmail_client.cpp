/*
 * Turns Gmail's REST answers into MailMessage records and submits outgoing mail, with one access
 * token obtained per operation and passed down to its requests. Listing runs in two stages: a
 * single request yields the ids, then several threads resolve them through the same fetch that
 * get_message uses. A failure in the first stage reaches the caller, while one in the second costs
 * only the message concerned.
 */
#include "mail/gmail_client.hpp"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "google/google_http.hpp"
#include "mail/mime.hpp"
#include "net/http_client.hpp"
#include "net/http_session.hpp"
#include "util/json.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace tavrin {

namespace {

using nlohmann::json;

auto logger() {
    return get_logger("tavrin.gmail");
}

// internalDate is a decimal text in Gmail's answers; a number is taken too.
std::string internal_date(const json& message) {
    // Stands in for a missing Date header; an absent value or one of another type gives an empty
    // text.
    const json* value = json_member(message, "internalDate");
    if (!value) return {};
    if (value->is_string()) return value->get<std::string>();
    if (value->is_number_integer()) return std::to_string(value->get<long long>());
    return {};
}

}  // namespace

// Trailing slashes go because each path is appended with its own leading one: a base ending in
// "/v1/" still gives "/v1/users/me/messages".
GmailClient::GmailClient(std::string base_url, GoogleTokenLoader tokens,
                         std::shared_ptr<HttpSession> http)
    : base_url_(strip_trailing_slashes(base_url)),
      tokens_(std::move(tokens)),
      http_(http ? std::move(http)
                 : std::make_shared<HttpSession>(HttpSessionOptions{FETCH_PARALLELISM, {}})) {}

// An empty loader is tested first, since calling an empty std::function throws bad_function_call.
// No loader, no token and an empty token all end in the same error; whatever the loader itself
// throws passes through.
std::string GmailClient::token() const {
    std::optional<std::string> token;
    if (tokens_) token = tokens_();
    if (!token || token->empty()) throw std::runtime_error(GMAIL_NOT_CONNECTED);
    return *token;
}

std::vector<MailMessage> GmailClient::list_messages(int limit, std::size_t* too_large) {
    // Read once, before any thread starts, so the loader is not called from the workers.
    const std::string access = token();
    HttpRequest request;
    request.url = base_url_ + "/users/me/messages";
    request.param("maxResults", std::to_string(std::max(limit, 1)));
    request.param("labelIds", "INBOX");
    const json answer = google_api_send(*http_, std::move(request), access, "Gmail list").json();

    // At most what was asked, whatever the server lists.
    const std::size_t most = static_cast<std::size_t>(std::max(limit, 1));
    std::vector<std::string> ids;
    if (const json* listed = json_array(answer, "messages")) {
        for (const json& reference : *listed) {
            if (ids.size() == most) break;
            // An entry without a usable id is passed over and does not count towards the limit.
            if (auto id = json_string(reference, "id"); id && !id->empty()) ids.push_back(*id);
        }
    }

    // Each message is one round trip; a few run at once so the list costs little more than the
    // slowest of them. Every slot belongs to one worker, so the order stays the list's. The
    // workers share the session's connections: as many as there are workers over HTTP/1.1, one
    // over HTTP/2.
    std::vector<std::optional<MailMessage>> slots(ids.size());
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> oversized{0};
    auto work = [&] {
        // fetch_add gives each index to exactly one worker. With 3 ids, the workers share out 0, 1
        // and 2, and each stops at its first index of 3 or more.
        for (std::size_t i = next.fetch_add(1); i < ids.size(); i = next.fetch_add(1)) {
            // Nothing may escape here: an exception leaving a thread's function ends the process
            // through std::terminate.
            try {
                slots[i] = fetch(ids[i], access);
            } catch (const HttpResponseTooLarge& e) {
                oversized.fetch_add(1);
                logger()->debug("skip gmail message {}: {}", ids[i], e.what());
            } catch (const std::exception& e) {
                logger()->debug("skip gmail message {}: {}", ids[i], e.what());
            }
        }
    };
    {
        // The enclosing block matters: its end joins the helpers, so the slots and the counter are
        // read only once all writing is over.
        std::vector<std::jthread> helpers;
        const std::size_t wanted = std::min(FETCH_PARALLELISM, ids.size());
        // Counting starts at 1 because the calling thread is a worker too: 25 ids need 24 helpers,
        // one id none.
        for (std::size_t n = 1; n < wanted; ++n) {
            try {
                helpers.emplace_back(work);
            } catch (const std::system_error&) {
                break;  // no more threads to be had: the ones running share the rest
            }
        }
        work();
    }

    if (too_large != nullptr) *too_large = oversized.load();
    std::vector<MailMessage> out;
    out.reserve(slots.size());
    for (auto& slot : slots) {
        // Failed fetches leave empty slots, so the result may be shorter than the id list;
        // too_large explains only the oversized ones.
        if (slot) out.push_back(std::move(*slot));
    }
    return out;
}

MailMessage GmailClient::get_message(const std::string& id) {
    // Unlike in a listing, a failed fetch throws to the caller.
    return fetch(id, token());
}

MailMessage GmailClient::fetch(const std::string& id, const std::string& access) const {
    HttpRequest request;
    request.url = base_url_ + "/users/me/messages/" + url_encode(id);
    request.param("format", "metadata");
    request.param("metadataHeaders", "From");
    request.param("metadataHeaders", "Subject");
    request.param("metadataHeaders", "Date");
    const json answer = google_api_send(*http_, std::move(request), access, "Gmail get").json();

    MailMessage message;
    message.provider = MAIL_PROVIDER_GMAIL;
    message.id = json_string_or(answer, "id");
    if (message.id.empty()) message.id = id;
    message.snippet = json_string_or(answer, "snippet");
    std::optional<std::string> date;
    if (const json* payload = json_object(answer, "payload")) {
        if (const json* headers = json_array(*payload, "headers")) {
            // Names compared without regard to case; a repeated header counts as its last.
            for (const json& header : *headers) {
                const std::string name = json_string_or(header, "name");
                const std::string value = json_string_or(header, "value");
                if (iequals(name, "From"))
                    message.from = value;
                else if (iequals(name, "Subject"))
                    message.subject = value;
                else if (iequals(name, "Date"))
                    date = value;
            }
        }
    }
    // The header wins whenever present, even if empty. The two forms differ: header text as
    // delivered, or internalDate's milliseconds since the epoch.
    message.received = date ? *date : internal_date(answer);
    if (const json* labels = json_array(answer, "labelIds")) {
        // Without a label array the state stays absent; an array lacking UNREAD, even an empty
        // one, means read.
        message.unread = std::find(labels->begin(), labels->end(), json("UNREAD")) != labels->end();
    }
    return message;
}

std::string GmailClient::send(const std::string& to, const std::string& subject,
                              const std::string& body) {
    const std::string access = token();
    HttpRequest request;
    request.url = base_url_ + "/users/me/messages/send";
    // Gmail takes the whole message, headers included, as one base64url text in "raw".
    request.json({{"raw", base64url_encode(compose_plain_message(to, subject, body))}});
    const json answer = google_api_send(*http_, std::move(request), access, "Gmail send").json();
    std::string id = json_string_or(answer, "id");
    if (id.empty()) id = "sent";
    logger()->info("Gmail sent message id={}", id);
    // The recipient's address is kept out of the INFO line and appears at DEBUG only.
    logger()->debug("Gmail message {} went to {}", id, to);
    return id;
}

}  // namespace tavrin
