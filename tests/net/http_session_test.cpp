#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "net/http_client.hpp"
#include "net/http_session.hpp"
#include "support/fake_server.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_certificate.hpp"

namespace tavrin {
namespace {

using testing::FakeServer;
using testing::reply_json;
using namespace std::chrono_literals;

// Requests from `callers` threads at once, `each` one after another, through one session
// bounded to `bound` connections. Every request is held at the server until `bound` of them are
// inside together, so a session that serialised them, or opened fewer connections than it may,
// never gets past the first; one that opened more would be seen by the count.
TEST(HttpSession, ConnectionsAreReusedUpToTheBound) {
    struct Case {
        const char* name;
        std::size_t callers;
        std::size_t each;
        std::size_t bound;
    };
    const Case cases[] = {
        {"one after another", 1, 8, 4},
        {"in parallel", 8, 3, 3},
        {"bound of one", 4, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mutex mutex;
        std::condition_variable changed;
        std::size_t inside = 0;
        std::size_t peak = 0;
        const std::size_t gate = c.callers == 1 ? 1 : c.bound;
        FakeServer server;
        auto handler = [&](const httplib::Request& req, httplib::Response& res) {
            {
                std::unique_lock lock(mutex);
                peak = std::max(peak, ++inside);
                changed.notify_all();
                changed.wait_for(lock, 10s, [&] { return peak >= gate; });  // a hang guard only
                --inside;
            }
            reply_json(res, {{"method", req.method}, {"body", req.body}});
        };
        server.get("/item", handler).post("/item", handler);
        server.start();

        HttpSession session({c.bound, {}});
        std::vector<std::string> answers;
        std::mutex answers_mutex;
        auto call = [&](std::size_t caller) {
            for (std::size_t i = 0; i < c.each; ++i) {
                HttpRequest request;
                request.url = server.url() + "/item";
                if (i % 2 == 1) request.json({{"n", caller * 100 + i}});
                const HttpResponse response = session.send(request);
                std::lock_guard lock(answers_mutex);
                answers.push_back(response.json()["method"].get<std::string>() +
                                  response.json()["body"].get<std::string>());
            }
        };
        {
            std::vector<std::jthread> threads;
            for (std::size_t t = 1; t < c.callers; ++t) threads.emplace_back(call, t);
            call(0);
        }
        EXPECT_EQ(answers.size(), c.callers * c.each);
        EXPECT_EQ(std::count(answers.begin(), answers.end(), "GET"),
                  static_cast<long>(c.callers * ((c.each + 1) / 2)));
        EXPECT_EQ(peak, gate);
        EXPECT_EQ(server.connections(), gate);
    }
}

// http_send, for comparison, opens a connection per request: the count above is the session's.
TEST(HttpSession, PlainRequestsOpenAConnectionEach) {
    FakeServer server;
    server.reply("GET", "/", {{"ok", true}});
    server.start();
    for (int i = 0; i < 3; ++i) {
        HttpRequest request;
        request.url = server.url() + "/";
        EXPECT_EQ(http_send(request).status, 200);
    }
    EXPECT_EQ(server.connections(), 3u);
}

// A failure through the session is the one http_send gives for the same request, and the
// session goes on answering afterwards.
TEST(HttpSession, FailuresAreThoseOfASingleRequest) {
    constexpr std::size_t kLimit = 64 * 1024;
    FakeServer server;
    server.get("/big", [](const httplib::Request&, httplib::Response& res) {
        testing::reply_filler(res, 64 * kLimit, testing::Framing::chunked);
    });
    server.reply("GET", "/fine", {{"ok", true}});
    server.start();
    testing::SilentServer silent;
    const std::string refused = "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/";

    struct Case {
        const char* name;
        std::function<void(HttpRequest&)> make;
        const std::type_info& error;
        std::string text;  // part of the message
        bool same_text;    // false where the message tells a time
    };
    const Case cases[] = {
        {"refused", [&](HttpRequest& r) { r.url = refused; }, typeid(HttpError), "onnect", false},
        {"time-out",
         [&](HttpRequest& r) {
             r.url = silent.url() + "/";
             r.timeout = 300ms;
         },
         typeid(HttpError), "imed out", false},
        {"too large",
         [&](HttpRequest& r) {
             r.url = server.url() + "/big";
             r.max_response_bytes = kLimit;
         },
         typeid(HttpResponseTooLarge),
         "The answer from " + server.url() + "/big is larger than the limit of 0.0625 MB.", true},
        {"header",
         [&](HttpRequest& r) {
             r.url = server.url() + "/fine";
             r.header("X-Test", "a\r\nX-Evil: 1");
         },
         typeid(HttpError), "Invalid HTTP header X-Test", true},
        {"scheme", [&](HttpRequest& r) { r.url = "ftp://127.0.0.1/"; }, typeid(HttpError), "ftp", true},
    };
    HttpSession session;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest request;
        c.make(request);
        std::string messages[2];
        for (int way = 0; way < 2; ++way) {
            try {
                way == 0 ? http_send(request) : session.send(request);
                ADD_FAILURE() << "no failure";
            } catch (const HttpError& e) {
                EXPECT_EQ(typeid(e), c.error);
                EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
                messages[way] = e.what();
            }
        }
        if (c.same_text) {
            EXPECT_EQ(messages[0], messages[1]);
        }

        HttpRequest fine;
        fine.url = server.url() + "/fine";
        EXPECT_EQ(session.send(fine).status, 200);
    }
}

// Over TLS the certificate is checked: against the session's own authority when it names one,
// else against the system's, which does not know the test's certificate.
TEST(HttpSession, TlsIsVerifiedAgainstTheSessionsAuthority) {
    testing::TempDir dir;
    const testing::TlsCertificate tls = testing::make_tls_certificate(dir.path());
    FakeServer server(tls);
    server.reply("GET", "/", {{"ok", true}});
    server.start();
    HttpRequest request;
    request.url = server.url() + "/";
    ASSERT_EQ(request.url.rfind("https://", 0), 0u);

    HttpSession trusting({2, tls.certificate.string()});
    for (int i = 0; i < 4; ++i) EXPECT_EQ(trusting.send(request).json()["ok"], true);
    EXPECT_EQ(server.connections(), 1u);

    HttpSession system;
    for (const std::function<HttpResponse()>& send :
         {std::function<HttpResponse()>([&] { return system.send(request); }),
          std::function<HttpResponse()>([&] { return http_send(request); })}) {
        try {
            send();
            ADD_FAILURE() << "an unknown certificate was accepted";
        } catch (const HttpError& e) {
            EXPECT_NE(std::string(e.what()).find("certificate"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace tavrin
