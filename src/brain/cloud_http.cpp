#include "brain/cloud_http.hpp"

#include "util/json.hpp"
#include "util/text.hpp"

namespace tavrin {
namespace {

constexpr std::size_t kDetailLength = 300;

// Ends a sentence unless the text already ends with punctuation.
std::string sentence(std::string text) {
    if (!text.empty() && text.back() != '.' && text.back() != '!' && text.back() != '?')
        text += '.';
    return text;
}

// The vendor's own explanation in an error answer, on one line, with `secret` cut out and then
// cut to a readable length. Redaction comes first: a key that crosses the cut would otherwise
// keep its first part in the message.
std::string error_detail(const std::string& body, std::string_view secret) {
    auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return {};
    const nlohmann::json* error = json_member(parsed, "error");
    const std::optional<std::string> candidates[] = {
        error && error->is_string() ? std::optional(error->get<std::string>()) : std::nullopt,
        error ? json_string(*error, "message") : std::nullopt,
        error ? json_string(*error, "detail") : std::nullopt,
        json_string(parsed, "message"),
        json_string(parsed, "detail"),
    };
    for (const std::optional<std::string>& c : candidates) {
        if (!c) continue;
        std::string text = trim(sanitize_utf8(*c));
        for (char& ch : text)
            if (ch == '\n' || ch == '\r' || ch == '\t') ch = ' ';
        text = redact(std::move(text), secret);
        if (utf8_length(text) > kDetailLength) text = utf8_prefix(text, kDetailLength) + "...";
        if (!text.empty()) return text;
    }
    return {};
}

}  // namespace

std::string api_base(std::string_view configured, std::string_view fallback) {
    std::string base = strip_trailing_slashes(trim(configured));
    return base.empty() ? strip_trailing_slashes(fallback) : base;
}

std::string redact(std::string text, std::string_view secret) {
    if (secret.empty()) return text;
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at)) {
        text.replace(at, secret.size(), "[redacted]");
        at += 10;
    }
    return text;
}

HttpResponse send_cloud_request(const CloudService& who, const HttpRequest& request) {
    // The address in messages carries no credentials or query; the texts that come from outside
    // (the transport's reason, the vendor's explanation) have the key cut out.
    const std::string where = url_for_message(request.url);
    const std::string service(who.service);
    HttpResponse response;
    try {
        response = http_send(request);
    } catch (const HttpResponseTooLarge& e) {
        throw CloudError(service + " sent an answer larger than " + megabytes_text(e.limit()) +
                         " (from " + where + ").");
    } catch (const HttpError& e) {
        throw CloudError(sentence("Could not reach " + service + " at " + where + ": " +
                                  redact(e.what(), who.key)));
    }
    if (response.status == 401 || response.status == 403) {
        throw CloudError(service + " refused the request (HTTP " + std::to_string(response.status) +
                         " from " + where + "); check " + std::string(who.key_name) + ".");
    }
    if (response.status >= 400) {
        std::string message =
            service + " answered HTTP " + std::to_string(response.status) + " from " + where;
        if (std::string detail = error_detail(response.body, who.key); !detail.empty())
            message += ": " + detail;
        throw CloudError(sentence(std::move(message)));
    }
    return response;
}

nlohmann::json cloud_json(const CloudService& who, const HttpResponse& response) {
    auto parsed = nlohmann::json::parse(response.body, nullptr, false);
    if (parsed.is_discarded()) {
        throw CloudError(std::string(who.service) + " sent an answer that is not JSON (from " +
                         url_for_message(response.url) + ").");
    }
    return parsed;
}

}  // namespace tavrin
