// What the cloud clients (model vendors, web search) share: their error type and one request
// helper that turns every failure into a sentence naming the service, never holding the key.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "net/http_client.hpp"

namespace tavrin {

// A cloud request that did not produce an answer: missing key, network failure, time-out,
// error status or an answer without the expected fields. what() is the sentence for the user.
class CloudError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The largest answer accepted from a vendor or the search service: their answers are JSON
// texts of a few kilobytes.
inline constexpr std::size_t CLOUD_RESPONSE_LIMIT = 8 * 1024 * 1024;

// The configured API root with trailing slashes removed, or `fallback` when none is configured.
std::string api_base(std::string_view configured, std::string_view fallback);

// `text` with every occurrence of `secret` replaced by "[redacted]".
std::string redact(std::string text, std::string_view secret);

// Who is called and with which key: `service` names the vendor in messages ("OpenAI"),
// `key_name` the setting to check ("OPENAI_API_KEY"), `key` is kept out of every message.
struct CloudService {
    std::string_view service;
    std::string_view key_name;
    std::string_view key;
};

// Sends the request. A transport failure, an answer over the request's size limit or an HTTP
// status of 400 or more throws CloudError.
HttpResponse send_cloud_request(const CloudService& who, const HttpRequest& request);

// The body parsed as JSON; throws CloudError when it is not JSON.
nlohmann::json cloud_json(const CloudService& who, const HttpResponse& response);

}  // namespace tavrin
