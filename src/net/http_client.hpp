// HTTP(S) over libcurl: one easy handle and one connection per request, blocking; run it on a
// worker thread for asynchronous use. A client that sends many requests to one service keeps an
// HttpSession (http_session.hpp) instead, whose connections stay open between them. Transport failures (no connection, time-out, TLS, malformed URL) throw
// HttpError carrying curl's reason; an answer body larger than the request's limit throws
// HttpResponseTooLarge as soon as the limit is passed; an HTTP error status is returned, not
// thrown, unless the caller asks for it with raise_for_status().
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavrin {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// A failure to complete the exchange, or (HttpStatusError) an error status the caller refused.
class HttpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class HttpStatusError : public HttpError {
public:
    HttpStatusError(long status, const std::string& message) : HttpError(message), status_(status) {}
    long status() const { return status_; }

private:
    long status_;
};

// An answer body larger than the request allowed; the transfer was stopped at the limit.
class HttpResponseTooLarge : public HttpError {
  public:
    HttpResponseTooLarge(std::size_t limit, const std::string& message)
        : HttpError(message), limit_(limit) {}
    std::size_t limit() const { return limit_; }

  private:
    std::size_t limit_;
};

// The body limit of a request that names none. Each client states its own.
inline constexpr std::size_t DEFAULT_RESPONSE_LIMIT = 4 * 1024 * 1024;

struct MultipartField {
    std::string name;
    std::string data;
    std::string filename;      // set for a file part
    std::string content_type;  // optional
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    HttpHeaders query;  // appended to the URL, percent-encoded
    std::string body;
    std::vector<MultipartField> multipart;  // when non-empty, sent as multipart/form-data
    std::chrono::milliseconds connect_timeout{10'000};
    std::chrono::milliseconds timeout{30'000};  // the whole exchange
    bool follow_redirects = false;
    std::size_t max_response_bytes = DEFAULT_RESPONSE_LIMIT;  // of the answer body, decoded

    // Builders for the common bodies; each sets the method (when still GET) and Content-Type.
    HttpRequest& json(const nlohmann::json& value);
    HttpRequest& form(const HttpHeaders& fields);
    HttpRequest& header(std::string name, std::string value);
    HttpRequest& param(std::string name, std::string value);
    HttpRequest& timeout_seconds(double seconds);
};

struct HttpResponse {
    long status = 0;
    HttpHeaders headers;  // of the final response, names as sent
    std::string body;
    std::string url;      // the final address, after redirects

    bool ok() const { return status >= 200 && status < 300; }
    // First header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
    // The body parsed as JSON; throws HttpError when it is not JSON.
    nlohmann::json json() const;
    // Throws HttpStatusError for a status of 400 or more.
    const HttpResponse& raise_for_status() const;
};

HttpResponse http_send(const HttpRequest& request);

// A byte count in megabytes (MiB) for messages: "8 MB", "0.5 MB".
std::string megabytes_text(std::size_t bytes);

// Percent-encoding of one query or form component.
std::string url_encode(std::string_view text);
// scheme://host[:port]/path of a URL: the form used in messages, without query or credentials.
std::string url_for_message(std::string_view url);
// The address with every trailing "/" removed.
std::string strip_trailing_slashes(std::string_view url);

}  // namespace tavrin
