// Requests to one service over connections kept open between them. http_send opens a connection
// (TCP and, for https, TLS) for every request and closes it after; a client that talks to the
// same host again and again, or many requests at once, keeps an HttpSession and sends through it
// instead. The session holds a connection cache, bounded per host, that every request draws on:
// - a finished request leaves its connection open, and the next one to that host reuses it;
// - requests running at the same time open connections up to the bound, then wait for one;
// - over HTTP/2 (offered by a server during the TLS handshake) they share one connection;
// - a new connection to a host seen before resumes its TLS session rather than starting anew.
// The requests run on a thread of the session's own, started on the first request; the caller's
// thread waits for its answer. Requests, answers and errors are exactly http_send's.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "net/http_client.hpp"

namespace tavrin {

struct HttpSessionOptions {
    // Connections open at the same time to one host (at least 1); a request beyond them waits
    // for one to be free. HTTP/2 carries them all on one.
    std::size_t max_connections = 4;
    // PEM certificates that https answers are verified against instead of the system's bundle,
    // for a service with a private authority. Empty: the system's.
    std::string ca_file;
};

class HttpSession {
  public:
    explicit HttpSession(HttpSessionOptions options = {});
    // Waits for the requests still running, then closes every connection.
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // As http_send, over the session's connections. Any thread may call, several at once.
    HttpResponse send(const HttpRequest& request);

  private:
    class Engine;

    Engine& engine();

    HttpSessionOptions options_;
    // Made by the first request: until then the session costs neither libcurl nor a thread.
    std::once_flag started_;
    std::unique_ptr<Engine> engine_;
};

}  // namespace tavrin
