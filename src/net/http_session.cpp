#include "net/http_session.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "net/curl_library.hpp"
#include "net/http_transfer.hpp"
#include "util/text.hpp"

namespace tavrin {
namespace {

// Idle connections are kept for this many hosts at the bound each: a session mostly talks to
// one service, now and then to the host of a link or a sign-in.
constexpr long kHostsKept = 4;
// The longest the session's thread waits on its sockets before looking again; curl wakes it
// sooner for its own timers, and a new request wakes it at once.
constexpr int kPollMs = 1000;

struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_library().multi_cleanup(multi); }
};
struct ShareDeleter {
    void operator()(CURLSH* share) const { curl_library().share_cleanup(share); }
};

CURLcode from_multi(CURLMcode code) {
    return code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
}

}  // namespace

// The multi handle (the connection cache and its bound) and the one thread that drives it:
// curl lets only one thread at a time use a multi handle and the easy handles added to it. A
// caller sets its easy handle up, hands it over and waits; the thread adds it, runs it with the
// others and hands it back when curl is done with it.
class HttpSession::Engine {
  public:
    explicit Engine(const HttpSessionOptions& options);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Runs `easy` over the session's connections; curl's verdict once it is done.
    CURLcode run(CURL* easy);

    // TLS sessions, shared by every request so that a new connection to a host can resume.
    CURLSH* share() const { return share_.get(); }

  private:
    // One request handed over; it lives on the waiting caller's stack. Each has a condition of
    // its own: a finished request wakes its caller alone, not every caller waiting.
    struct Job {
        CURL* easy;
        CURLcode result = CURLE_OK;
        bool done = false;
        std::condition_variable finished;
    };

    void loop();
    void complete(Job* job, CURLcode result);

    // The share is touched on the callers' threads as well (a handle joining and leaving it).
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
    static void unlock(CURL*, curl_lock_data data, void* self);

    const CurlLibrary& curl_;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> shared_data_;
    // The share outlives the multi handle, whose connections may still refer to it as they close.
    std::unique_ptr<CURLSH, ShareDeleter> share_;
    std::unique_ptr<CURLM, MultiDeleter> multi_;

    std::mutex mutex_;
    std::condition_variable arrived_or_stopping_;
    std::vector<Job*> arrived_;  // handed over, not yet added to the multi handle
    bool stopping_ = false;
    std::thread thread_;  // last: it starts once everything above exists
};

HttpSession::Engine::Engine(const HttpSessionOptions& options) : curl_(curl_library()) {
    share_.reset(curl_.share_init());
    multi_.reset(curl_.multi_init());
    if (!share_ || !multi_) throw HttpError("The HTTP client could not be started.");

    curl_lock_function lock_function = &Engine::lock;
    curl_unlock_function unlock_function = &Engine::unlock;
    curl_.share_setopt(share_.get(), CURLSHOPT_LOCKFUNC, lock_function);
    curl_.share_setopt(share_.get(), CURLSHOPT_UNLOCKFUNC, unlock_function);
    curl_.share_setopt(share_.get(), CURLSHOPT_USERDATA, static_cast<void*>(this));
    curl_.share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);

    const long per_host = static_cast<long>(std::max<std::size_t>(options.max_connections, 1));
    curl_.multi_setopt(multi_.get(), CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
    curl_.multi_setopt(multi_.get(), CURLMOPT_MAX_HOST_CONNECTIONS, per_host);
    curl_.multi_setopt(multi_.get(), CURLMOPT_MAXCONNECTS, per_host * kHostsKept);

    try {
        thread_ = std::thread([this] { loop(); });
    } catch (const std::system_error&) {
        throw HttpError("The HTTP client could not be started.");
    }
}

HttpSession::Engine::~Engine() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    arrived_or_stopping_.notify_one();
    curl_.multi_wakeup(multi_.get());
    thread_.join();
}

CURLcode HttpSession::Engine::run(CURL* easy) {
    Job job{easy};
    std::unique_lock lock(mutex_);
    arrived_.push_back(&job);
    arrived_or_stopping_.notify_one();
    // The thread may be waiting on sockets for other requests rather than on the condition.
    curl_.multi_wakeup(multi_.get());
    job.finished.wait(lock, [&] { return job.done; });
    return job.result;
}

void HttpSession::Engine::complete(Job* job, CURLcode result) {
    // Notified under the lock: the caller, and with it `job`, is gone as soon as it can see
    // `done`, which is only once the lock is let go.
    std::lock_guard lock(mutex_);
    job->result = result;
    job->done = true;
    job->finished.notify_one();
}

void HttpSession::Engine::loop() {
    std::vector<Job*> running;
    for (;;) {
        std::vector<Job*> arrived;
        {
            std::unique_lock lock(mutex_);
            if (running.empty()) {
                arrived_or_stopping_.wait(lock, [&] { return !arrived_.empty() || stopping_; });
                if (arrived_.empty()) return;  // stopping, and nothing left to finish
            }
            arrived.swap(arrived_);
        }
        for (Job* job : arrived) {
            const CURLMcode added = curl_.multi_add_handle(multi_.get(), job->easy);
            if (added == CURLM_OK)
                running.push_back(job);
            else
                complete(job, from_multi(added));
        }

        int still_running = 0;
        const CURLMcode performed = curl_.multi_perform(multi_.get(), &still_running);
        int queued = 0;
        while (CURLMsg* message = curl_.multi_info_read(multi_.get(), &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            // The message belongs to the handle: read it before the handle leaves.
            CURL* easy = message->easy_handle;
            const CURLcode result = message->data.result;
            curl_.multi_remove_handle(multi_.get(), easy);
            auto it = std::find_if(running.begin(), running.end(),
                                   [easy](const Job* job) { return job->easy == easy; });
            if (it == running.end()) continue;
            Job* job = *it;
            running.erase(it);
            complete(job, result);
        }
        if (performed != CURLM_OK) {
            // Only a broken multi handle (out of memory) gets here: nothing in it can go on.
            for (Job* job : running) {
                curl_.multi_remove_handle(multi_.get(), job->easy);
                complete(job, from_multi(performed));
            }
            running.clear();
        }
        if (!running.empty()) curl_.multi_poll(multi_.get(), nullptr, 0, kPollMs, nullptr);
    }
}

void HttpSession::Engine::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Engine*>(self)->shared_data_.at(static_cast<std::size_t>(data)).lock();
}

void HttpSession::Engine::unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Engine*>(self)->shared_data_.at(static_cast<std::size_t>(data)).unlock();
}

HttpSession::HttpSession(HttpSessionOptions options) : options_(std::move(options)) {}

HttpSession::~HttpSession() = default;

HttpSession::Engine& HttpSession::engine() {
    // A start that throws (libcurl missing) is tried again by the next request.
    std::call_once(started_, [this] { engine_ = std::make_unique<Engine>(options_); });
    return *engine_;
}

HttpResponse HttpSession::send(const HttpRequest& request) {
    HttpTransfer transfer(request);
    Engine& session = engine();
    const CurlLibrary& curl = curl_library();
    CURL* c = transfer.handle();
    curl.easy_setopt(c, CURLOPT_SHARE, session.share());
    // Over TLS the server says during the handshake whether it speaks HTTP/2: a request that
    // finds a connection still in its handshake waits to share it rather than opening another.
    // Plain http only learns that from the first answer, too late to be worth the wait.
    const std::string_view scheme = std::string_view(request.url).substr(0, 6);
    if (iequals(scheme, "https:")) curl.easy_setopt(c, CURLOPT_PIPEWAIT, 1L);
    // Keeps an idle connection known to the network in between (NAT and firewall tables).
    curl.easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
    if (!options_.ca_file.empty()) curl.easy_setopt(c, CURLOPT_CAINFO, options_.ca_file.c_str());
    return transfer.finish(session.run(c));
}

}  // namespace tavrin
