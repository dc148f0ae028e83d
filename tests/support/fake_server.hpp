// Fake network peers for client tests, all on 127.0.0.1 with ephemeral ports:
//  - FakeServer: a real HTTP or HTTPS server (cpp-httplib) with handlers per route, recording
//    requests and counting the connections it accepted;
//  - SilentServer: accepts connections and never answers (for time-outs);
//  - closed_port(): a port nothing listens on (for refused connections).
#pragma once

#include <httplib.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/tls_certificate.hpp"

namespace tavrin::testing {

struct RecordedRequest {
    std::string method;
    std::string path;
    std::multimap<std::string, std::string> params;
    httplib::Headers headers;  // names compared without regard to case
    std::string body;

    std::string header(const std::string& name) const;
    nlohmann::json json() const { return nlohmann::json::parse(body); }
};

class FakeServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    FakeServer();
    // Answers https with this key and certificate.
    explicit FakeServer(const TlsCertificate& tls);
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    // Routes are registered before start(); unknown routes answer 404 and are not recorded.
    FakeServer& route(const std::string& method, const std::string& path, Handler handler);
    FakeServer& get(const std::string& path, Handler handler) { return route("GET", path, std::move(handler)); }
    FakeServer& post(const std::string& path, Handler handler) { return route("POST", path, std::move(handler)); }
    // A route that always answers this JSON with this status.
    FakeServer& reply(const std::string& method, const std::string& path, const nlohmann::json& body,
                      int status = 200);

    // How many connections the server serves at once (before start()). Each takes a worker for
    // as long as it stays open, idle between requests too; the default is more than any client
    // here opens at once.
    FakeServer& set_worker_threads(std::size_t count);

    void start();
    int port() const { return port_; }
    std::string url() const {
        return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
    }
    // The connections accepted so far.
    std::size_t connections() const { return connections_->load(); }

    std::vector<RecordedRequest> requests() const;
    RecordedRequest last() const;
    // The latest request to this path.
    RecordedRequest last(const std::string& path) const;

private:
    void configure();

    bool tls_ = false;
    std::unique_ptr<httplib::Server> server_;
    std::function<int()> listening_socket_;
    std::size_t workers_ = 32;
    std::shared_ptr<std::atomic<std::size_t>> connections_ =
        std::make_shared<std::atomic<std::size_t>>(0);
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<RecordedRequest> requests_;
};

// Accepts TCP connections and never sends a byte.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A loopback port with nothing listening: connections to it are refused.
int closed_port();

void reply_json(httplib::Response& res, const nlohmann::json& body, int status = 200);

// An answer of `total` filler bytes made on the fly, never held whole: chunked without a
// Content-Length, or with the length announced. `sent`, when given, counts the bytes the server
// managed to hand over. The server compresses a text type (such as "text/plain") for a client
// that accepts it, so a small transfer then unpacks to `total` bytes.
enum class Framing { chunked, sized };
void reply_filler(httplib::Response& res, std::size_t total, Framing framing,
                  std::shared_ptr<std::atomic<std::size_t>> sent = nullptr,
                  const std::string& content_type = "application/octet-stream");

}  // namespace tavrin::testing
