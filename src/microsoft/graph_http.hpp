// One way to call Microsoft Graph: the bearer token, a 60-second limit, and an error status
// raised as HttpStatusError "Microsoft Graph error (HTTP {status}): {Graph's message}" (never
// the token).
#pragma once

#include <string>

#include "net/http_client.hpp"
#include "net/http_session.hpp"

namespace tavrin {

HttpResponse graph_send(HttpRequest request, const std::string& token);
// The same over a session's kept-open connections.
HttpResponse graph_send(HttpSession& session, HttpRequest request, const std::string& token);

}  // namespace tavrin
