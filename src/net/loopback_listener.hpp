// A one-request HTTP listener on the loopback address, for sign-in redirects: it listens on
// 127.0.0.1 on a port the system chooses, takes the first request to one path whose query it
// accepts (the sign-in's `state`), answers it with a page made from that query, and hands the
// query back. Requests to other paths (a browser's favicon, for one) get 404, requests whose
// query it does not accept get 400 with a page saying so, and the wait goes on either way. The
// listener closes when the wait ends, whichever way it ends. It speaks just enough HTTP/1.1 for
// a browser's GET of one address (one request per connection, bounded in size and in total
// time, several connections at once so that a slow one holds up no other), on plain sockets,
// so that programs that use it load no HTTP server library.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tavrin {

using QueryParams = std::map<std::string, std::string>;  // the first value of each name

class LoopbackListener {
  public:
    // The HTML page answered to the awaited request, made from its query.
    using Page = std::function<std::string(const QueryParams&)>;
    // Whether a request to the path is the awaited one; empty accepts every one.
    using Accept = std::function<bool(const QueryParams&)>;

    // How long one connection may take to send its whole request.
    static constexpr std::chrono::milliseconds REQUEST_TIME{5000};

    // Binds 127.0.0.1 on `port` (0: one the system chooses) and starts listening for requests
    // to `path` (which starts with "/"). Throws std::runtime_error naming the address and the
    // reason when it cannot be bound (another program holding the port, for one).
    LoopbackListener(std::string path, Page page, Accept accept = {},
                     std::chrono::milliseconds request_time = REQUEST_TIME, int port = 0);
    // Closes the listener if the wait has not.
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int port() const { return port_; }
    // http://127.0.0.1:{port}{path}
    std::string address() const;

    // Waits for the request up to `timeout` and closes the listener. Absent after the time-out
    // or stop(); a second call finds the listener closed and gives absent at once.
    std::optional<QueryParams> wait(std::chrono::milliseconds timeout);
    // Ends a wait from another thread (and any wait that starts later).
    void stop();

  private:
    void serve();
    // Answers one whole request and says whether it was the awaited one.
    bool answer(int client, const std::string& request);
    void close();

    std::string path_;
    Page page_;
    Accept accept_;
    std::chrono::milliseconds request_time_;
    int listen_fd_ = -1;
    int wake_read_ = -1;  // serve() returns when a byte arrives here
    int wake_write_ = -1;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<QueryParams> received_;
    bool taken_ = false;
    bool stopped_ = false;
    bool closed_ = false;
};

}  // namespace tavrin
