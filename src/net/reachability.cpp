/*
 * Tells whether a TCP connection to a URL's host and port is refused, without resolving a name.
 * connection_refused gives up with false when a proxy variable is set; otherwise it splits the
 * URL, turns the host into numeric socket addresses and tries a non-blocking connect to them in
 * turn. False means "not known to be refused" throughout, so doubt at a step ends in false, and
 * only a list refused from end to end gives true. No state is kept between calls.
 */
#include "net/reachability.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "util/text.hpp"

namespace tavrin {
namespace {

struct Target {
    std::string host;  // without brackets
    int port = 0;
};

std::optional<Target> read_target(std::string_view url) {
    const std::string lower = to_lower(url);
    int port = 0;
    std::size_t start = 0;
    if (lower.rfind("http://", 0) == 0) {
        port = 80;
        start = 7;
    } else if (lower.rfind("https://", 0) == 0) {
        port = 443;
        start = 8;
    } else {
        return std::nullopt;
    }
    std::string_view rest = url.substr(start);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    // The path is already cut off, so an "@" inside it cannot be taken for the end of the user
    // part.
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
    Target target;
    std::string_view port_text;
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        target.host = std::string(rest.substr(1, close - 1));
        rest = rest.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            port_text = rest.substr(1);
        }
    } else {
        const auto colon = rest.find(':');
        target.host = std::string(rest.substr(0, colon));
        if (colon != std::string_view::npos) port_text = rest.substr(colon + 1);
    }
    if (!port_text.empty()) {
        if (port_text.size() > 5) return std::nullopt;
        port = 0;
        for (char c : port_text) {
            if (c < '0' || c > '9') return std::nullopt;
            port = port * 10 + (c - '0');
        }
        if (port < 1 || port > 65535) return std::nullopt;
    }
    if (target.host.empty()) return std::nullopt;
    target.port = port;
    return target;
}

// Whether a request would go through a proxy named in the environment (libcurl's variables).
bool proxy_configured() {
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

// The socket addresses of a numeric host, or of "localhost" (both loopback addresses); the
// name service is never asked.
std::vector<sockaddr_storage> addresses(const Target& target) {
    std::vector<sockaddr_storage> out;
    const std::string port = std::to_string(target.port);
    auto add = [&](const std::string& host) {
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        // With AI_NUMERICHOST a name such as "example.com" makes getaddrinfo fail instead of
        // starting a lookup, and the list stays empty.
        hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
        addrinfo* found = nullptr;
        if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return;
        for (const addrinfo* a = found; a; a = a->ai_next) {
            sockaddr_storage address{};
            std::memcpy(&address, a->ai_addr, a->ai_addrlen);
            out.push_back(address);
        }
        ::freeaddrinfo(found);
    };
    if (iequals(target.host, "localhost")) {
        add("127.0.0.1");
        add("::1");
    } else {
        add(target.host);
    }
    return out;
}

// True when connecting to the address is refused within the time-out.
bool refused(const sockaddr_storage& address, std::chrono::milliseconds timeout) {
    const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        // No IPv6 on this machine: nothing can listen there either.
        return errno == EAFNOSUPPORT;
    }
    const socklen_t size =
        address.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    bool result = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
        if (errno == ECONNREFUSED || errno == EADDRNOTAVAIL) {
            result = true;
        } else if (errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int ready;
            do {
                ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
            } while (ready < 0 && errno == EINTR);
            // POLLOUT arrives whether the connect succeeded or failed, so SO_ERROR has to tell
            // which; a time-out (ready is 0) leaves the result false.
            if (ready == 1) {
                int error = 0;
                socklen_t length = sizeof error;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0)
                    result = error == ECONNREFUSED;
            }
        }
    }
    ::close(fd);
    return result;
}

}  // namespace

bool connection_refused(std::string_view url, std::chrono::milliseconds timeout) {
    if (proxy_configured()) return false;
    const std::optional<Target> target = read_target(url);
    if (!target) return false;
    const std::vector<sockaddr_storage> list = addresses(*target);
    // Without this check an empty list would fall through the loop and be reported as refused.
    if (list.empty()) return false;
    // The time-out applies to each address, so "localhost" with 500 ms can take nearly a second.
    for (const sockaddr_storage& address : list)
        if (!refused(address, timeout)) return false;
    return true;
}

}  // namespace tavrin
