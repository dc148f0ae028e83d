/*
 * Sends WhatsApp text messages through an HTTP JSON API and, separately, builds chat links that
 * open a draft in the browser. Credentials are not cached: connect() writes the token and phone
 * number id to a credential file, and send(), status() and connected() read it afresh. Requests go
 * through graph(), which throws when the service cannot be reached or its text is not JSON, but
 * returns the service's own refusals as JSON, so callers pass the answer to failure_of() before
 * using it. open_draft() needs no stored credentials.
 */
#include "messaging/whatsapp_connector.hpp"

#include <cctype>

#include "net/http_client.hpp"
#include "platform/browser.hpp"
#include "platform/credential_file.hpp"
#include "util/json.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace tavrin {
namespace {

using nlohmann::json;

std::shared_ptr<spdlog::logger> logger() { return get_logger("tavrin.whatsapp"); }

// Counted after digits_only() has dropped signs and spaces: "+1 555 12" leaves 155512, six digits,
// and is refused by both send() and open_draft().
constexpr std::size_t kShortestNumber = 8;

// The service's words for a failed answer, or empty when it did not fail.
std::string failure_of(const json& answer) {
    // The error can be an object with a message, as the service sends it, or a bare string, as
    // graph() builds it for an empty failed answer; any other type is shown as its JSON text.
    const json* error = json_member(answer, "error");
    if (error == nullptr) return {};
    if (error->is_object()) return json_string_or(*error, "message");
    return error->is_string() ? error->get<std::string>() : error->dump();
}

}  // namespace

// The plain range test accepts ASCII digits only and, unlike isdigit, is well defined for negative
// char values. The result is empty when the text has no digits, so callers check its length.
std::string digits_only(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c >= '0' && c <= '9') out.push_back(c);
    return out;
}

WhatsAppConnector::WhatsAppConnector(Settings settings)
    : settings_(std::move(settings)), open_([](const std::string& address) {
          open_in_browser(address);
      }) {}

void WhatsAppConnector::set_open_address(OpenAddress open) { open_ = std::move(open); }
void WhatsAppConnector::set_protector(DataProtector protector) { protector_ = std::move(protector); }

// A missing, unreadable or non-object file gives an empty object, so the callers' lookups find
// empty strings and treat the connector as not connected instead of failing.
json WhatsAppConnector::config() const {
    try {
        const CredentialFile file(settings_.data_dir / WHATSAPP_CONFIG_FILE,
                                  protector_ ? *protector_ : DataProtector::for_current_user());
        auto value = file.load();
        if (value && value->is_object()) return *value;
    } catch (const std::exception& e) {
        logger()->warn("WhatsApp settings file unreadable: {}", e.what());
    }
    return json::object();
}

// Catches nothing, unlike config(): an exception while writing leaves connect() and so reaches the
// user.
void WhatsAppConnector::save(const json& value) const {
    CredentialFile(settings_.data_dir / WHATSAPP_CONFIG_FILE,
                   protector_ ? *protector_ : DataProtector::for_current_user())
        .save(value);
}

bool WhatsAppConnector::connected() const {
    const json stored = config();
    return !json_string_or(stored, "access_token").empty() &&
           !json_string_or(stored, "phone_number_id").empty();
}

json WhatsAppConnector::graph(const std::string& verb, const std::string& path,
                              const std::vector<std::pair<std::string, std::string>>& query,
                              const std::optional<json>& body, const std::string& token) const {
    // The token goes into a header, not the address, which matters because the address is quoted
    // in the error text below.
    HttpRequest request;
    request.method = verb;
    request.url = strip_trailing_slashes(settings_.whatsapp_graph_base_url) + "/" + path;
    request.timeout = std::chrono::seconds{30};
    request.header("Authorization", "Bearer " + token);
    for (const auto& [name, value] : query)
        request.param(name, value);
    if (body) request.json(*body);
    HttpResponse response;
    try {
        response = http_send(request);
    } catch (const HttpError& e) {
        throw WhatsAppError("WhatsApp could not be reached (" + url_for_message(request.url) +
                            "): " + e.what());
    }
    // An empty body must be handled before parsing, since it is not valid JSON. An empty 502
    // becomes {"error": "HTTP 502"}, which send() reports as "WhatsApp send failed: HTTP 502"; an
    // empty success becomes {}.
    if (trim(response.body).empty()) {
        if (!response.ok()) return json{{"error", "HTTP " + std::to_string(response.status)}};
        return json::object();
    }
    json answer;
    try {
        answer = response.json();
    } catch (const HttpError&) {
        throw WhatsAppError("WhatsApp answered with something that is not JSON (HTTP " +
                            std::to_string(response.status) + ").");
    }
    // Callers look members up by name, so an array or a bare value is turned into an error object
    // that failure_of() reads as "bad_json".
    if (!answer.is_object()) return json{{"error", {{"message", "bad_json"}}}};
    return answer;
}

// Verification is a GET on the phone number id itself, made with the token just given instead of
// one read back from the file. Blank input is refused before the file is touched.
std::string WhatsAppConnector::connect(const std::string& access_token,
                                       const std::string& phone_number_id,
                                       const std::string& display_phone) {
    const std::string token = trim(access_token);
    const std::string id = trim(phone_number_id);
    if (token.empty() || id.empty())
        throw WhatsAppError(
            "WhatsApp Cloud API needs an access token and phone number ID from Meta Business.");
    json stored = {{"access_token", token},
                   {"phone_number_id", id},
                   {"display_phone", trim(display_phone)}};
    save(stored);
    const json answer =
        graph("GET", url_encode(id), {{"fields", "display_phone_number,verified_name"}},
              std::nullopt, token);
    if (const std::string failure = failure_of(answer); !failure.empty())
        throw WhatsAppError("WhatsApp credentials could not be verified: " + failure);
    // The service's own spelling of the number replaces the one typed by the user and needs a
    // second save; without it in the answer, the typed one stays.
    if (const std::string phone = json_string_or(answer, "display_phone_number"); !phone.empty()) {
        stored["display_phone"] = phone;
        stored["verified_name"] = json_string_or(answer, "verified_name");
        save(stored);
    }
    logger()->info("WhatsApp Cloud API connected");
    return "WhatsApp Business Cloud API connected. Send with “whatsapp +15551234567 Hello from "
           "Tavrin”. Personal chats can still open via “open whatsapp to +1… about …”.";
}

// Makes no request: it tells whether both credentials are stored, not whether the service still
// accepts them.
std::string WhatsAppConnector::status() const {
    const json stored = config();
    if (json_string_or(stored, "access_token").empty() ||
        json_string_or(stored, "phone_number_id").empty())
        return "WhatsApp Business is not connected.\n"
               "Connect it with `tavrin whatsapp connect` in a terminal (Cloud API token + phone "
               "number ID).\n"
               "Personal WhatsApp: “open whatsapp to +1555… about follow up” opens a draft.";
    std::string phone = json_string_or(stored, "display_phone");
    if (phone.empty()) phone = json_string_or(stored, "phone_number_id");
    return "WhatsApp Business connected (" + phone + "). Ready to send.";
}

std::string WhatsAppConnector::send(const std::string& number, const std::string& text) {
    const json stored = config();
    const std::string token = json_string_or(stored, "access_token");
    const std::string id = json_string_or(stored, "phone_number_id");
    if (token.empty() || id.empty())
        throw WhatsAppError(WHATSAPP_NOT_CONNECTED);
    // The request and the confirmation both use the bare digits, so "+1 (555) 123-4567" goes out
    // as 15551234567.
    const std::string to = digits_only(number);
    if (to.size() < kShortestNumber)
        throw WhatsAppError("WhatsApp send needs a full phone number with country code.");
    const json body = {{"messaging_product", "whatsapp"},
                       {"to", to},
                       {"type", "text"},
                       {"text", {{"preview_url", false}, {"body", text}}}};
    // graph() puts the path into the address unchanged, so the id is encoded here while the slash
    // after it stays a separator.
    const json answer = graph("POST", url_encode(id) + "/messages", {}, body, token);
    if (const std::string failure = failure_of(answer); !failure.empty())
        throw WhatsAppError("WhatsApp send failed: " + failure);
    // The id only decorates the confirmation; an answer without a messages array still counts as
    // sent, and the sentence then ends in a full stop.
    std::string message_id;
    if (const json* messages = json_array(answer, "messages"); messages && !messages->empty())
        message_id = json_string_or(messages->front(), "id");
    return "WhatsApp message sent to +" + to + (message_id.empty() ? "." : " (" + message_id + ").");
}

std::string WhatsAppConnector::open_draft(const std::string& number, const std::string& text) {
    const std::string to = digits_only(number);
    if (to.size() < kShortestNumber) throw WhatsAppError("Need a phone number with country code.");
    std::string link = strip_trailing_slashes(settings_.whatsapp_chat_base_url) + "/" + to;
    // Blank text leaves the query off, so the link opens the chat without a draft text.
    if (const std::string said = trim(text); !said.empty()) {
        std::string encoded = url_encode(said);
        // Turns encoded slashes back into plain ones, which a query may contain: "a%2Fb" is
        // matched at 1, becomes "a/b", and the search resumes at 2.
        for (std::size_t at = encoded.find("%2F"); at != std::string::npos;
             at = encoded.find("%2F", at + 1))
            encoded.replace(at, 3, "/");
        link += "?text=" + encoded;
    }
    // The opener reports failure by throwing. An empty function set through set_open_address()
    // throws std::bad_function_call, which is caught here too and yields the link.
    try {
        open_(link);
    } catch (const std::exception& e) {
        // No browser to be had (a terminal over SSH): the link is the draft.
        logger()->warn("Could not open the browser: {}", e.what());
        return "Open this link to draft in WhatsApp to +" + to + ": " + link;
    }
    return "Opened WhatsApp draft to +" + to + ".";
}

}  // namespace tavrin
