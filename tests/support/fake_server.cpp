#include "support/fake_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace tavrin::testing {
namespace {

// Port 0 lets the kernel pick a free port, and getsockname reads the choice back into the same
// struct. Returned in host byte order.
int bind_loopback(int fd) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("bind failed");
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

// A server of httplib's with its listening socket within reach (a protected member).
template <class Base>
class Listening : public Base {
  public:
    using Base::Base;
    int listening_socket() const { return this->svr_sock_; }
};

// httplib hands every accepted connection to its task queue, which serves it on a worker until
// it closes: what passes through is the count of connections.
class CountingPool : public httplib::TaskQueue {
  public:
    CountingPool(std::size_t workers, std::shared_ptr<std::atomic<std::size_t>> count)
        : pool_(workers), count_(std::move(count)) {}
    void enqueue(std::function<void()> serve) override {
        count_->fetch_add(1);
        pool_.enqueue(std::move(serve));
    }
    void shutdown() override { pool_.shutdown(); }

  private:
    httplib::ThreadPool pool_;
    std::shared_ptr<std::atomic<std::size_t>> count_;
};

// Connections waiting to be accepted. Debian's httplib is built listening with a queue of 5
// (CPPHTTPLIB_LISTEN_BACKLOG, fixed in the library, not in its header): a client opening more at
// once has the rest of its handshakes dropped, and retried by its kernel a second later.
constexpr int kBacklog = 128;

}  // namespace

std::string RecordedRequest::header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

FakeServer::FakeServer() {
    auto server = std::make_unique<Listening<httplib::Server>>();
    listening_socket_ = [s = server.get()] { return s->listening_socket(); };
    server_ = std::move(server);
    configure();
}

FakeServer::FakeServer(const TlsCertificate& tls) : tls_(true) {
    auto server = std::make_unique<Listening<httplib::SSLServer>>(tls.certificate.c_str(),
                                                                   tls.key.c_str());
    if (!server->is_valid()) throw std::runtime_error("the fake server refused its certificate");
    listening_socket_ = [s = server.get()] { return s->listening_socket(); };
    server_ = std::move(server);
    configure();
}

void FakeServer::configure() {
    server_->new_task_queue = [this] { return new CountingPool(workers_, connections_); };
    // Kept open for many requests, as the real services do; an idle one is closed after a
    // second, which is also the longest a server waits for such a connection when it stops.
    server_->set_keep_alive_max_count(1000);
    server_->set_keep_alive_timeout(1);
    // An answer goes out in several writes; on a connection kept open, Nagle's algorithm would
    // hold the later ones until the client's delayed acknowledgement, some 40 ms a request.
    server_->set_tcp_nodelay(true);
}

FakeServer::~FakeServer() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

FakeServer& FakeServer::route(const std::string& method, const std::string& path, Handler inner) {
    // Requests are recorded before the handler answers, so a test that reads them after its
    // call returned always finds them.
    auto handler = [this, inner = std::move(inner)](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(mutex_);
            requests_.push_back({req.method, req.path, {req.params.begin(), req.params.end()}, req.headers, req.body});
        }
        inner(req, res);
    };
    if (method == "GET") {
        server_->Get(path, handler);
    } else if (method == "POST") {
        server_->Post(path, handler);
    } else if (method == "PUT") {
        server_->Put(path, handler);
    } else if (method == "PATCH") {
        server_->Patch(path, handler);
    } else if (method == "DELETE") {
        server_->Delete(path, handler);
    } else {
        throw std::invalid_argument("unsupported method " + method);
    }
    return *this;
}

FakeServer& FakeServer::reply(const std::string& method, const std::string& path, const nlohmann::json& body,
                              int status) {
    return route(method, path, [body, status](const httplib::Request&, httplib::Response& res) {
        reply_json(res, body, status);
    });
}

FakeServer& FakeServer::set_worker_threads(std::size_t count) {
    workers_ = count;
    return *this;
}

void FakeServer::start() {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("the fake server could not bind");
    // Listening again on a listening socket only resizes its queue.
    if (::listen(listening_socket_(), kBacklog) != 0)
        throw std::runtime_error("the fake server could not widen its backlog");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::vector<RecordedRequest> FakeServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

RecordedRequest FakeServer::last() const {
    std::lock_guard lock(mutex_);
    if (requests_.empty()) throw std::runtime_error("the fake server received no request");
    return requests_.back();
}

RecordedRequest FakeServer::last(const std::string& path) const {
    std::lock_guard lock(mutex_);
    // Searched from the newest backwards, so the first match is the latest.
    for (auto it = requests_.rbegin(); it != requests_.rend(); ++it)
        if (it->path == path) return *it;
    throw std::runtime_error("the fake server received no request for " + path);
}

SilentServer::SilentServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    port_ = bind_loopback(fd_);
    listen(fd_, 16);  // the kernel completes connections; nobody ever reads or writes
}

SilentServer::~SilentServer() { close(fd_); }

int closed_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int port = bind_loopback(fd);
    close(fd);
    return port;
}

void reply_json(httplib::Response& res, const nlohmann::json& body, int status) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void reply_filler(httplib::Response& res, std::size_t total, Framing framing,
                  std::shared_ptr<std::atomic<std::size_t>> sent, const std::string& content_type) {
    // Static because the providers run after this function has returned.
    static const std::string piece(64 * 1024, 'x');
    // Writes the next piece from `offset`; false once the client is gone.
    auto write_from = [total, sent](std::size_t offset, httplib::DataSink& sink) {
        // The last piece is cut to fit: a total of 150000 goes out as 65536, 65536 and 18928
        // bytes.
        const std::size_t n = std::min(piece.size(), total - offset);
        if (!sink.write(piece.data(), n)) return false;
        if (sent) *sent += n;
        return true;
    };
    if (framing == Framing::sized) {
        res.set_content_provider(
            total, content_type,
            [write_from](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                // The length httplib offers can be ignored, since write_from already stops at
                // `total`.
                return write_from(offset, sink);
            });
    } else {
        res.set_chunked_content_provider(
            content_type, [write_from, total](std::size_t offset, httplib::DataSink& sink) {
                // A chunked body has no announced length, so done() has to mark its end.
                if (offset >= total) {
                    sink.done();
                    return true;
                }
                return write_from(offset, sink);
            });
    }
}

}  // namespace tavrin::testing
