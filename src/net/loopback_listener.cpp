#include "net/loopback_listener.hpp"

#include <httplib.h>

#include <stdexcept>
#include <thread>

namespace tavrin {

LoopbackListener::LoopbackListener(std::string path, Page page)
    : path_(std::move(path)), page_(std::move(page)), server_(std::make_unique<httplib::Server>()) {
    if (path_.empty() || path_.front() != '/') path_.insert(path_.begin(), '/');
    // One exchange per connection: the browser's request, then the connection closes.
    server_->set_keep_alive_max_count(1);
    server_->Get(path_, [this](const httplib::Request& req, httplib::Response& res) {
        QueryParams params;
        for (const auto& [name, value] : req.params)
            params.emplace(name, value);  // the first value of a repeated name stays
        {
            std::lock_guard lock(mutex_);
            if (taken_ || stopped_) {
                res.status = 404;
                return;
            }
            taken_ = true;  // a second request at the same moment is not the one awaited
        }
        std::string html;
        try {
            html = page_(params);
        } catch (const std::exception&) {
            html = "<!doctype html><title>Tavrin</title><p>You may close this window.</p>";
        }
        res.set_header("Cache-Control", "no-store");
        res.set_content(html, "text/html; charset=utf-8");
        {
            std::lock_guard lock(mutex_);
            received_ = std::move(params);
        }
        changed_.notify_all();
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        throw std::runtime_error("Cannot listen on the loopback address for the sign-in answer.");
    thread_ = std::thread([this] {
        server_->listen_after_bind();
        listening_over_ = true;
    });
}

LoopbackListener::~LoopbackListener() {
    close();
}

std::string LoopbackListener::address() const {
    return "http://127.0.0.1:" + std::to_string(port_) + path_;
}

std::optional<QueryParams> LoopbackListener::wait(std::chrono::milliseconds timeout) {
    std::optional<QueryParams> result;
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout,
                          [this] { return received_.has_value() || stopped_ || closed_; });
        if (received_ && !closed_) result = std::move(received_);
        stopped_ = true;  // later requests to the path get 404 until the server is down
    }
    close();
    return result;
}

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
        if (closed_) return;
        closed_ = true;
    }
    changed_.notify_all();
    // The server can only be stopped once its loop runs (or has given up).
    while (!server_->is_running() && !listening_over_)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Stopping lets the worker that answered the request finish writing its page first.
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

}  // namespace tavrin
