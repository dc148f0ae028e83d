// One way to call Google: every request with a 60-second limit, and an error status raised as
// HttpStatusError whose text names the status and Google's own message (never a token).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "net/http_client.hpp"
#include "net/http_session.hpp"

namespace tavrin {

inline constexpr std::chrono::seconds GOOGLE_REQUEST_TIMEOUT{60};

// Google's message in an error answer: "error.message" of the APIs, or "error" and
// "error_description" of the token endpoint; empty when the body holds neither.
std::string google_error_message(const std::string& body);

// Sends `request` (its time-out set to GOOGLE_REQUEST_TIMEOUT) and returns the answer; a status
// of 400 or more throws HttpStatusError "{what} failed: HTTP {status} — {message}".
HttpResponse google_send(HttpRequest request, std::string_view what);

// The same with "Authorization: Bearer {access_token}".
HttpResponse google_api_send(HttpRequest request, const std::string& access_token,
                             std::string_view what);

// Both again over a session's kept-open connections.
HttpResponse google_send(HttpSession& session, HttpRequest request, std::string_view what);
HttpResponse google_api_send(HttpSession& session, HttpRequest request,
                             const std::string& access_token, std::string_view what);

}  // namespace tavrin
