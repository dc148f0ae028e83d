/*
 * Sends requests to Google and turns an answer with an error status into an exception. The bearer
 * overloads add the header and hand on to google_send, which sets the time limit, sends with or
 * without a session and passes the answer through checked(), so an answer that reaches the caller
 * has a status below 400.
 */
#include "google/google_http.hpp"

#include <fmt/format.h>

#include "util/json.hpp"

namespace tavrin {

std::string google_error_message(const std::string& body) {
    auto value = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    // A body that is not JSON, such as a proxy's HTML page, yields no message, and the exception
    // text then ends after the status.
    if (value.is_discarded() || !value.is_object()) return {};
    // The APIs put an object here; the token endpoint puts a string, which falls through:
    // {"error":"invalid_grant","error_description":"Expired"} becomes "invalid_grant: Expired".
    if (const auto* error = json_object(value, "error")) return json_string_or(*error, "message");
    auto code = json_string_or(value, "error");
    auto description = json_string_or(value, "error_description");
    if (code.empty()) return description;
    return description.empty() ? code : code + ": " + description;
}

namespace {

HttpResponse checked(HttpResponse response, std::string_view what) {
    if (response.status >= 400) {
        std::string message = google_error_message(response.body);
        throw HttpStatusError(response.status,
                              fmt::format("{} failed: HTTP {}{}", what, response.status,
                                          message.empty() ? "" : " — " + message));
    }
    return response;
}

}  // namespace

HttpResponse google_send(HttpRequest request, std::string_view what) {
    request.timeout = GOOGLE_REQUEST_TIMEOUT;
    return checked(http_send(request), what);
}

HttpResponse google_api_send(HttpRequest request, const std::string& access_token,
                             std::string_view what) {
    request.header("Authorization", "Bearer " + access_token);
    return google_send(std::move(request), what);
}

HttpResponse google_send(HttpSession& session, HttpRequest request, std::string_view what) {
    request.timeout = GOOGLE_REQUEST_TIMEOUT;
    return checked(session.send(request), what);
}

HttpResponse google_api_send(HttpSession& session, HttpRequest request,
                             const std::string& access_token, std::string_view what) {
    request.header("Authorization", "Bearer " + access_token);
    return google_send(session, std::move(request), what);
}

}  // namespace tavrin
