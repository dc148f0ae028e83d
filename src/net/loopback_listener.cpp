/*
 * Waits on the loopback address for one browser request to a given path and hands its query
 * parameters to the caller. The constructor opens the socket and starts a thread in serve(), which
 * polls the connections and passes each finished request to answer(). An accepted request is
 * stored under the mutex and wakes wait(), which then shuts the listener down through close(). The
 * flags `taken_`, `stopped_` and `closed_` share that mutex and decide whether a request still
 * counts. A byte written to a pipe brings the thread out of its poll.
 */
#include "net/loopback_listener.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <vector>
#include <stdexcept>

namespace tavrin {
namespace {

// A browser's request line and headers fit easily; anything larger is not a sign-in redirect.
constexpr std::size_t kMaxRequest = 16 * 1024;
// Connections served at once; a further one closes the oldest.
constexpr std::size_t kMaxClients = 16;

// Sent when the accept callback turns a request down; the listener goes on waiting afterwards.
const char* const kRefusedPage =
    "<!doctype html><meta charset=\"utf-8\"><title>Tavrin</title><p>This answer does not belong "
    "to the sign-in Tavrin is waiting for, so it was ignored. Finish the sign-in in the browser "
    "window Tavrin opened.</p>";

// Returns -1 for anything but a hex digit, which decode() uses to recognise a malformed escape.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Form decoding of one query part: "+" is a blank, %XX a byte; a malformed escape stays as is.
std::string decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
                   hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Splits before decoding, so an escaped "&" or "=" stays part of its name or value. "a=1&&b"
// yields a with "1" and b with an empty value; the empty part between the separators is skipped.
QueryParams parse_query(std::string_view query) {
    QueryParams params;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view part = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (part.empty()) continue;
        const std::size_t eq = part.find('=');
        params.emplace(decode(part.substr(0, eq)),
                       eq == std::string_view::npos ? std::string() : decode(part.substr(eq + 1)));
    }
    return params;
}

void send_all(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        // A send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed
        // connection into an error return instead of a SIGPIPE, which would by default end the
        // process.
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd writable{fd, POLLOUT, 0};
            if (::poll(&writable, 1, 1000) > 0) continue;
            return;  // a browser that reads nothing for a second gets no more
        }
        if (n <= 0) return;  // the browser went away; nothing to tell it
        sent += static_cast<std::size_t>(n);
    }
}

// An empty `type` leaves the Content-Type line out. The length counts bytes, not characters, and
// every answer announces that the connection closes.
std::string response(const char* status, const std::string& type, const std::string& body) {
    std::string head = std::string("HTTP/1.1 ") + status + "\r\n";
    if (!type.empty()) head += "Content-Type: " + type + "\r\n";
    head += "Cache-Control: no-store\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n";
    return head + body;
}

// Resets the caller's variable, so a second call does nothing and cannot close a number the system
// has since given to something else.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

LoopbackListener::LoopbackListener(std::string path, Page page, Accept accept,
                                   std::chrono::milliseconds request_time, int port)
    : path_(std::move(path)),
      page_(std::move(page)),
      accept_(std::move(accept)),
      request_time_(request_time) {
    // The path is compared with the request target, which starts with a slash: "callback" becomes
    // "/callback" and an empty path becomes "/".
    if (path_.empty() || path_.front() != '/') path_.insert(path_.begin(), '/');
    int wake[2];
    // The pipe's only use is to wake the serving thread.
    if (::pipe2(wake, O_CLOEXEC) != 0)
        throw std::runtime_error("Cannot listen on the loopback address for the sign-in answer.");
    wake_read_ = wake[0];
    wake_write_ = wake[1];
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));  // 0: the system chooses
    socklen_t length = sizeof address;
    // A fixed port stays usable while an earlier sign-in's connections linger in TIME_WAIT;
    // another program listening on it still makes the bind fail.
    const int reuse = 1;
    if (listen_fd_ >= 0 && port != 0)
        ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    // The chain stops at the first call that fails, so errno belongs to that call. getsockname()
    // overwrites `address` with the port really bound.
    if (listen_fd_ < 0 ||
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 8) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // Read before the descriptors are closed, because close() may change errno. They are
        // closed by hand since the destructor does not run when a constructor throws.
        const std::string reason = std::strerror(errno);
        close_fd(listen_fd_);
        close_fd(wake_read_);
        close_fd(wake_write_);
        throw std::runtime_error(
            (port != 0 ? "Cannot listen on 127.0.0.1:" + std::to_string(port)
                       : std::string("Cannot listen on the loopback address")) +
            " for the sign-in answer: " + reason +
            (port != 0 ? ". Close the program using that port and try again." : ""));
    }
    port_ = ntohs(address.sin_port);
    // Started last, because the thread uses the descriptors and callbacks set up above.
    thread_ = std::thread([this] { serve(); });
}

// Destroying a thread object that is still joinable would terminate the program, so the thread is
// ended and joined first.
LoopbackListener::~LoopbackListener() {
    close();
}

// Uses the port read back after binding, so it is correct even when the system chose the port.
std::string LoopbackListener::address() const {
    return "http://127.0.0.1:" + std::to_string(port_) + path_;
}

// Runs on the listener's own thread and is the only code that touches the client connections. It
// ends when the awaited request has been answered, when the pipe wakes it or when poll fails, and
// closes the remaining clients each time.
void LoopbackListener::serve() {
    using Clock = std::chrono::steady_clock;
    struct Client {
        int fd;
        std::string request;
        // Fixed when the connection is accepted; bytes that arrive later do not extend it.
        Clock::time_point deadline;
    };
    std::vector<Client> clients;
    auto drop = [&](std::size_t i) {
        ::close(clients[i].fd);
        // Erasing shifts only the later entries, so loops that drop clients count downwards and
        // still reach each remaining one.
        clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
    };
    auto drop_all = [&] {
        while (!clients.empty()) drop(clients.size() - 1);
    };
    for (;;) {
        // Rebuilt in each round: the pipe is entry 0, the listening socket entry 1, and client i
        // is entry i + 2.
        std::vector<pollfd> watched = {{wake_read_, POLLIN, 0}, {listen_fd_, POLLIN, 0}};
        // With no clients there is no deadline, and -1 lets poll wait without limit.
        int timeout = -1;
        const Clock::time_point now = Clock::now();
        for (const Client& client : clients) {
            watched.push_back({client.fd, POLLIN, 0});
            // Rounded up, so that 0.4 ms left waits 1 ms; rounding down would give 0 and keep the
            // loop spinning until the deadline.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(client.deadline - now).count();
            const int wait = static_cast<int>(std::max<long long>(left, 0));
            timeout = timeout < 0 ? wait : std::min(timeout, wait);
        }
        const int ready = ::poll(watched.data(), watched.size(), timeout);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || watched[0].revents != 0) {
            drop_all();
            return;
        }
        // Requests that arrived, oldest connection first; a whole one is answered at once.
        for (std::size_t i = clients.size(); i-- > 0;) {
            if (watched[i + 2].revents == 0) continue;
            Client& client = clients[i];
            char buffer[4096];
            // Reads at most one buffer per round. A client with more to send is reported by the
            // next poll, so one connection cannot hold up the others.
            const ssize_t n = ::recv(client.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            // Zero means the browser closed its side before the request was complete; a negative
            // value here is a real error.
            if (n <= 0) {
                drop(i);
                continue;
            }
            client.request.append(buffer, static_cast<std::size_t>(n));
            // The header block may arrive in pieces, so the search covers everything collected so
            // far. A request that reaches the size limit without its end goes on to answer(),
            // which refuses it.
            if (client.request.find("\r\n\r\n") == std::string::npos &&
                client.request.size() < kMaxRequest)
                continue;
            const bool awaited = answer(client.fd, client.request);
            drop(i);
            if (awaited) {
                drop_all();
                return;  // one request only; later ones find the port closed soon
            }
        }
        // Connections out of time are closed: a slow sender holds nothing up.
        const Clock::time_point after = Clock::now();
        for (std::size_t i = clients.size(); i-- > 0;)
            if (clients[i].deadline <= after) drop(i);
        if (watched[1].revents != 0) {
            // Accepted after the clients were handled, so that the new entry does not upset the
            // match between `clients` and `watched`. The non-blocking socket lets send_all() limit
            // how long it waits for a slow reader.
            const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                // New clients are added at the back, so index 0 is the oldest.
                if (clients.size() >= kMaxClients) drop(0);
                clients.push_back({fd, {}, after + request_time_});
            }
        }
    }
}

// Returns true only for the request that completes the wait; every false leaves serve() listening
// for another.
bool LoopbackListener::answer(int client, const std::string& request) {
    // The request line: METHOD SP target SP version.
    const std::string line = request.substr(0, request.find("\r\n"));
    const std::size_t first = line.find(' ');
    // In "GET /x HTTP/1.1" the blanks are at 3 and 6, so the target is the 2 characters from
    // position 4.
    const std::size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second == std::string::npos) {
        send_all(client, response("400 Bad Request", "", ""));
        return false;
    }
    if (request.find("\r\n\r\n") == std::string::npos) {  // too large to be a redirect
        send_all(client, response("400 Bad Request", "", ""));
        return false;
    }
    const std::string method = line.substr(0, first);
    const std::string target = line.substr(first + 1, second - first - 1);
    const std::size_t mark = target.find('?');
    const std::string path = target.substr(0, mark);
    // The path must match exactly and is compared without its query. Other requests a browser
    // makes, such as one for an icon, end here without using up the wait.
    if (method != "GET" || path != path_) {
        send_all(client, response("404 Not Found", "", ""));
        return false;
    }
    QueryParams params = parse_query(
        mark == std::string::npos ? std::string_view{} : std::string_view(target).substr(mark + 1));
    bool accepted = true;
    try {
        // Without a callback any parameters are accepted; a callback that throws counts as a
        // refusal.
        accepted = !accept_ || accept_(params);
    } catch (const std::exception&) {
        accepted = false;
    }
    if (!accepted) {
        send_all(client, response("400 Bad Request", "text/html; charset=utf-8", kRefusedPage));
        return false;
    }
    {
        // Testing and setting happen under one lock, so a request cannot be taken after wait() or
        // stop() has set `stopped_`. The lock is released before the page is built and sent, which
        // may take time.
        std::lock_guard lock(mutex_);
        if (taken_ || stopped_) {
            send_all(client, response("404 Not Found", "", ""));
            return false;
        }
        taken_ = true;
    }
    std::string html;
    try {
        // An exception must not leave the thread, as that would terminate the program, so a plain
        // page stands in.
        html = page_(params);
    } catch (const std::exception&) {
        html = "<!doctype html><title>Tavrin</title><p>You may close this window.</p>";
    }
    send_all(client, response("200 OK", "text/html; charset=utf-8", html));
    {
        std::lock_guard lock(mutex_);
        // Stored only after the page was sent, so wait() does not wake before the browser has its
        // answer. The parameters are moved last because page_ still needed them.
        received_ = std::move(params);
    }
    changed_.notify_all();
    return true;
}

// Returns nothing on a time-out, after stop() or once the listener is closed. It always closes the
// listener, so it can deliver an answer only once.
std::optional<QueryParams> LoopbackListener::wait(std::chrono::milliseconds timeout) {
    std::optional<QueryParams> result;
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout,
                          [this] { return received_.has_value() || stopped_ || closed_; });
        if (received_ && !closed_) result = std::move(received_);
        stopped_ = true;  // later requests to the path get 404 until the listener is down
    }
    // Called after the lock is released: close() takes the same mutex, and the thread it joins may
    // need it to finish.
    close();
    return result;
}

// Only sets the flag and wakes wait(), which does the closing.
void LoopbackListener::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
}

void LoopbackListener::close() {
    {
        std::lock_guard lock(mutex_);
        // Makes repeated calls harmless, such as the destructor's after wait() has already closed.
        if (closed_) return;
        closed_ = true;
    }
    changed_.notify_all();
    const char byte = 0;
    [[maybe_unused]] const ssize_t woke = ::write(wake_write_, &byte, 1);
    // The descriptors are closed only after the join, since until then the thread may still be
    // polling them.
    if (thread_.joinable()) thread_.join();
    close_fd(listen_fd_);
    close_fd(wake_read_);
    close_fd(wake_write_);
}

}  // namespace tavrin
