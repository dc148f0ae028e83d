#include "net/http_client.hpp"

#include <fmt/format.h>

#include <cstring>
#include <memory>

#include "net/curl_library.hpp"
#include "net/http_transfer.hpp"
#include "util/text.hpp"

namespace tavrin {
namespace {

// Where the body goes: at most `limit` bytes; `over` tells that more came and the transfer
// was stopped.
struct BodySink {
    // Refers to the response's own string, which must stay alive until the transfer has ended.
    std::string& body;
    std::size_t limit;
    // Tells a stop at the limit from a failed append, since both make write_body return 0.
    bool over = false;
};

// Returning less than was offered makes curl stop the transfer. Nothing may throw through curl.
size_t write_body(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    const size_t n = size * count;
    // The subtraction cannot wrap, because nothing is appended that would take the body past the
    // limit. With a limit of 10 and 8 bytes stored, a block of 3 exceeds the remaining 2 and is
    // refused whole.
    if (n > sink->limit - sink->body.size()) {
        sink->over = true;
        return 0;
    }
    try {
        sink->body.append(data, n);
    } catch (const std::exception&) {
        return 0;
    }
    return n;
}

// Curl hands over one header line per call. The split is at the first colon, so a value such as a
// Location address keeps its own colons, and the blank line that ends a block has none and is
// passed over. Returning less than the offered size aborts the transfer.
size_t write_header(char* data, size_t size, size_t count, void* user) {
    auto* headers = static_cast<HttpHeaders*>(user);
    std::string_view line(data, size * count);
    try {
        // A new status line (after a redirect or a 100 Continue) starts a fresh header block.
        if (line.substr(0, 5) == "HTTP/") {
            headers->clear();
        } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
            headers->emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
        }
    } catch (const std::exception&) {
        return 0;
    }
    return size * count;
}

// The deleters go through the loaded function table like every other curl call here; unique_ptr
// does not invoke them for a null pointer.
struct CurlDeleter {
    void operator()(CURL* c) const { curl_library().easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_library().slist_free_all(l); }
};
struct MimeDeleter {
    void operator()(curl_mime* m) const { curl_library().mime_free(m); }
};

// What one request holds from curl, freed on every way out. The easy handle is declared last,
// so it is cleaned up first, while the header list and the form it points to still exist.
struct CurlHandles {
    // Curl keeps the pointer to this list instead of copying it, so the list has to outlive the
    // perform call.
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    std::unique_ptr<curl_mime, MimeDeleter> mime;
    // Starts zeroed, so a length of 0 after a failure means that curl wrote no explanation.
    char error[CURL_ERROR_SIZE] = {};
    std::unique_ptr<CURL, CurlDeleter> easy;

    // Curl copies the text of the line, so a temporary string is enough.
    void add_header(const std::string& line) {
        curl_slist* grown = curl_library().slist_append(headers.get(), line.c_str());
        // When the append fails the old list is unchanged and still owned by `headers`, which
        // frees it as the exception unwinds.
        if (grown == nullptr) throw HttpError("The HTTP client ran out of memory.");
        (void)headers.release();  // the list grew in place or was just made: `grown` owns it all
        // Without the release above, reset() would free the old list, whose head is usually the
        // same node as `grown`.
        headers.reset(grown);
    }
};

// Thrown when building the multipart form fails.
void check_form(bool ok) {
    if (!ok) throw HttpError("The HTTP client could not build the form.");
}

// Keeps the order of the pairs and any repeated keys: ("a", "1 2") and ("b", "") give
// "a=1%202&b=". Even an empty first pair writes "=", so testing `out` for emptiness is enough to
// place the separators.
std::string encode_pairs(const HttpHeaders& pairs) {
    std::string out;
    for (const auto& [key, value] : pairs) {
        if (!out.empty()) out += '&';
        out += url_encode(key) + "=" + url_encode(value);
    }
    return out;
}

bool has_header(const HttpHeaders& headers, std::string_view name) {
    for (const auto& h : headers)
        if (iequals(h.first, name)) return true;
    return false;
}

}  // namespace

// A method other than GET, such as PUT, is kept. A Content-Type of the caller's own has to be
// added before this call, because header() appends without looking for an existing one. dump()
// throws nlohmann's own exception, not HttpError, for strings that are not valid UTF-8.
HttpRequest& HttpRequest::json(const nlohmann::json& value) {
    if (method == "GET") method = "POST";
    body = value.dump();
    if (!has_header(headers, "Content-Type")) headers.emplace_back("Content-Type", "application/json");
    return *this;
}

// Replaces any earlier body with the encoded pairs; the method and Content-Type follow the same
// rules as in json().
HttpRequest& HttpRequest::form(const HttpHeaders& fields) {
    if (method == "GET") method = "POST";
    body = encode_pairs(fields);
    if (!has_header(headers, "Content-Type"))
        headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    return *this;
}

HttpRequest& HttpRequest::header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

// Takes the raw text: http_send() does the percent-encoding, so a value encoded beforehand would
// be encoded twice.
HttpRequest& HttpRequest::param(std::string name, std::string value) {
    query.emplace_back(std::move(name), std::move(value));
    return *this;
}

// Fractions of a millisecond are cut off: 1.5 becomes 1500 ms, while 0.0004 becomes 0, which curl
// takes as no time limit.
HttpRequest& HttpRequest::timeout_seconds(double seconds) {
    timeout = std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
    return *this;
}

// Returns a copy. For a header sent several times, such as Set-Cookie, the later values have to be
// read from `headers`.
std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (iequals(key, name)) return value;
    return std::nullopt;
}

nlohmann::json HttpResponse::json() const {
    // The last argument turns parser exceptions off, so bad input, an empty body included, comes
    // back as a discarded value and can be reported as HttpError.
    auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_discarded()) throw HttpError("The answer from " + url_for_message(url) + " is not JSON.");
    return parsed;
}

// Redirect statuses pass, although ok() is false for them. Returning the response lets a call to
// json() follow directly.
const HttpResponse& HttpResponse::raise_for_status() const {
    if (status >= 400) {
        throw HttpStatusError(status, "HTTP " + std::to_string(status) + " from " + url_for_message(url));
    }
    return *this;
}

std::string url_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    // The unsigned type matters: as a signed char, a byte above 0x7F would give a negative index
    // into kHex. The UTF-8 bytes C3 A9 become "%C3%A9", and a blank becomes "%20", not "+".
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xf]);
        }
    }
    return out;
}

std::string url_for_message(std::string_view url) {
    // The query and fragment go first, so that a "://" or "/" inside them cannot be mistaken for
    // part of the address.
    std::string_view rest = url.substr(0, url.find_first_of("?#"));
    auto scheme_end = rest.find("://");
    if (scheme_end == std::string_view::npos) return std::string(rest);
    auto host_start = scheme_end + 3;
    auto path_start = rest.find('/', host_start);
    std::string_view authority = rest.substr(host_start, path_start == std::string_view::npos ? std::string_view::npos
                                                                                              : path_start - host_start);
    // Searching from the right removes the whole user part even when a password contains "@". The
    // authority ends at the first slash, so an "@" in the path stays.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string out(rest.substr(0, host_start));
    out += authority;
    if (path_start != std::string_view::npos) out += rest.substr(path_start);
    return out;
}

// Text made up only of slashes becomes empty.
std::string strip_trailing_slashes(std::string_view url) {
    while (!url.empty() && url.back() == '/') url.remove_suffix(1);
    return std::string(url);
}

// Where the curl callbacks write: stays in place while the handle lives.
struct HttpTransfer::State {
    CurlHandles curl;
    std::string url;
    std::size_t limit;
    HttpResponse response;
    BodySink body{response.body, limit};

    State(std::string url, std::size_t limit) : url(std::move(url)), limit(limit) {}
};

HttpTransfer::HttpTransfer(const HttpRequest& request) {
    // Header values must not smuggle in further lines; checked before anything is allocated.
    for (const auto& [name, value] : request.headers) {
        if (name.find_first_of("\r\n:") != std::string::npos ||
            value.find_first_of("\r\n") != std::string::npos)
            throw HttpError("Invalid HTTP header " + name);
    }

    const CurlLibrary& curl = curl_library();
    std::string url = request.url;
    if (!request.query.empty()) url += (url.find('?') == std::string::npos ? "?" : "&") + encode_pairs(request.query);
    state_ = std::make_unique<State>(std::move(url), request.max_response_bytes);
    CurlHandles& transfer = state_->curl;
    transfer.easy.reset(curl.easy_init());
    if (!transfer.easy) throw HttpError("The HTTP client could not be started.");
    CURL* c = transfer.easy.get();

    curl.easy_setopt(c, CURLOPT_URL, state_->url.c_str());
    curl.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl.easy_setopt(c, CURLOPT_ERRORBUFFER, transfer.error);
    curl.easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(request.connect_timeout.count()));
    curl.easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl.easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
    curl.easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl.easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl.easy_setopt(c, CURLOPT_USERAGENT, "Tavrin/0.1.0");
    // An announced size over the limit stops the transfer before the body; the body sink stops
    // any answer that does not announce its size (or lies about it) once it passes the limit.
    curl.easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(request.max_response_bytes));
    curl.easy_setopt(c, CURLOPT_WRITEFUNCTION, write_body);
    curl.easy_setopt(c, CURLOPT_WRITEDATA, &state_->body);
    curl.easy_setopt(c, CURLOPT_HEADERFUNCTION, write_header);
    curl.easy_setopt(c, CURLOPT_HEADERDATA, &state_->response.headers);

    for (const auto& [name, value] : request.headers)
        transfer.add_header(name + ": " + value);
    // Stop curl from sending "Expect: 100-continue" on larger bodies.
    transfer.add_header("Expect:");
    curl.easy_setopt(c, CURLOPT_HTTPHEADER, transfer.headers.get());

    if (!request.multipart.empty()) {
        transfer.mime.reset(curl.mime_init(c));
        check_form(transfer.mime != nullptr);
        for (const MultipartField& field : request.multipart) {
            curl_mimepart* part = curl.mime_addpart(transfer.mime.get());
            check_form(part != nullptr);
            check_form(curl.mime_name(part, field.name.c_str()) == CURLE_OK);
            check_form(curl.mime_data(part, field.data.data(), field.data.size()) == CURLE_OK);
            if (!field.filename.empty())
                check_form(curl.mime_filename(part, field.filename.c_str()) == CURLE_OK);
            if (!field.content_type.empty())
                check_form(curl.mime_type(part, field.content_type.c_str()) == CURLE_OK);
        }
        curl.easy_setopt(c, CURLOPT_MIMEPOST, transfer.mime.get());
        if (request.method != "POST")
            curl.easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method == "GET") {
        curl.easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl.easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else {
        curl.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        curl.easy_setopt(c, CURLOPT_POSTFIELDS, request.body.c_str());
        if (request.method != "POST")
            curl.easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
}

HttpTransfer::~HttpTransfer() = default;

CURL* HttpTransfer::handle() const {
    return state_->curl.easy.get();
}

HttpResponse HttpTransfer::finish(CURLcode rc) {
    const CurlLibrary& curl = curl_library();
    State& state = *state_;
    if (state.body.over || rc == CURLE_FILESIZE_EXCEEDED) {
        throw HttpResponseTooLarge(state.limit, "The answer from " + url_for_message(state.url) +
                                                    " is larger than the limit of " +
                                                    megabytes_text(state.limit) + ".");
    }
    if (rc != CURLE_OK) {
        // curl cuts its explanation to the size of the buffer; a cut text could end inside
        // something a caller would otherwise recognise and remove, so curl's fixed wording for
        // the code stands in for it.
        const char* error = state.curl.error;
        const std::size_t length = strnlen(error, CURL_ERROR_SIZE);
        std::string reason = length > 0 && length < CURL_ERROR_SIZE - 1
                                 ? std::string(error, length)
                                 : curl.easy_strerror(rc);
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
        throw HttpError(reason);
    }
    CURL* c = handle();
    curl.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &state.response.status);
    char* effective = nullptr;
    curl.easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective);
    state.response.url = effective ? effective : state.url;
    return std::move(state.response);
}

HttpResponse http_send(const HttpRequest& request) {
    HttpTransfer transfer(request);
    return transfer.finish(curl_library().easy_perform(transfer.handle()));
}

std::string megabytes_text(std::size_t bytes) {
    // The format keeps at most six significant digits and drops trailing zeros: 1572864 bytes give
    // "1.5 MB" and 4194304 give "4 MB".
    return fmt::format("{:g} MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
}

}  // namespace tavrin
