#include "microsoft/graph_http.hpp"

#include "util/json.hpp"
#include "util/text.hpp"

namespace tavrin {

namespace {

HttpRequest with_token(HttpRequest request, const std::string& token) {
    request.header("Authorization", "Bearer " + token);
    request.timeout_seconds(60);
    return request;
}

HttpResponse checked(HttpResponse response) {
    if (response.status >= 400) {
        nlohmann::json body = nlohmann::json::parse(response.body, nullptr, false);
        std::string message;
        if (!body.is_discarded()) {
            if (const nlohmann::json* error = json_object(body, "error")) {
                message = json_string_or(*error, "message", json_string_or(*error, "code"));
            }
        }
        std::string text = "Microsoft Graph error (HTTP " + std::to_string(response.status) + ")";
        if (!message.empty()) text += ": " + utf8_prefix(sanitize_utf8(message), 300);
        throw HttpStatusError(response.status, text);
    }
    return response;
}

}  // namespace

HttpResponse graph_send(HttpRequest request, const std::string& token) {
    return checked(http_send(with_token(std::move(request), token)));
}

HttpResponse graph_send(HttpSession& session, HttpRequest request, const std::string& token) {
    return checked(session.send(with_token(std::move(request), token)));
}

}  // namespace tavrin
