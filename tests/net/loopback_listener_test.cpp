#include "net/loopback_listener.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

// A hang guard only: every wait below ends on its condition long before.
constexpr auto kGuard = 30s;

// The page echoes the query so the test sees what the listener handed to it.
LoopbackListener::Page echo_page() {
    return [](const QueryParams& q) {
        std::string text = "<p>done";
        for (const auto& [k, v] : q)
            text += " " + k + "=" + v;
        return text + "</p>";
    };
}

// A plain TCP connection to the listener (-1 when it is refused).
int connect_to(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(LoopbackListener, AnswersTheAwaitedPathOnceAndHandsBackItsQuery) {
    LoopbackListener listener("/callback", echo_page());
    ASSERT_GT(listener.port(), 0);
    EXPECT_EQ(listener.address(),
              "http://127.0.0.1:" + std::to_string(listener.port()) + "/callback");

    httplib::Client browser("127.0.0.1", listener.port());
    auto other = browser.Get("/favicon.ico");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 404);

    auto answer = browser.Get("/callback?code=4%2F0abc&state=xyz&state=second");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "<p>done code=4/0abc state=xyz</p>");
    EXPECT_NE(answer->get_header_value("Content-Type").find("text/html"), std::string::npos);

    auto query = listener.wait(kGuard);
    ASSERT_TRUE(query.has_value());
    EXPECT_EQ(*query, (QueryParams{{"code", "4/0abc"}, {"state", "xyz"}}));

    // Closed after the wait: nothing answers any more.
    httplib::Client late("127.0.0.1", listener.port());
    EXPECT_FALSE(late.Get("/callback?code=again"));
    EXPECT_EQ(listener.wait(kGuard), std::nullopt);
}

// Whatever reaches the port need not be a browser: garbage and oversized requests are answered
// or dropped, and the awaited request still gets through afterwards.
TEST(LoopbackListener, BadRequestsDoNotStopTheWait) {
    LoopbackListener listener("/cb", echo_page());
    auto raw = [&](const std::string& bytes) {
        const int fd = connect_to(listener.port());
        EXPECT_GE(fd, 0);
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        std::string answer;
        char buffer[256];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, static_cast<std::size_t>(n));
        ::close(fd);
        return answer;
    };
    EXPECT_EQ(raw("garbage\r\n\r\n").rfind("HTTP/1.1 400", 0), 0u);
    EXPECT_EQ(raw("POST /cb?code=x HTTP/1.1\r\n\r\n").rfind("HTTP/1.1 404", 0), 0u);
    EXPECT_EQ(raw(std::string(40'000, 'A')).rfind("HTTP/1.1 400", 0), 0u);  // no end of headers
    const std::string ok = raw("GET /cb?code=%zz+ok%21&&=&state HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(ok.rfind("HTTP/1.1 200", 0), 0u) << ok;
    auto query = listener.wait(kGuard);
    ASSERT_TRUE(query.has_value());
    EXPECT_EQ(*query, (QueryParams{{"", ""}, {"code", "%zz ok!"}, {"state", ""}}));
}

// Only an accepted answer ends the wait; others get a page saying so.
TEST(LoopbackListener, AnswersItDoesNotAcceptAreRefusedAndTheWaitGoesOn) {
    LoopbackListener listener("/cb", echo_page(),
                              [](const QueryParams& q) { return q.contains("state") && q.at("state") == "right"; });
    httplib::Client browser("127.0.0.1", listener.port());
    for (const char* stray : {"/cb?code=x", "/cb?code=x&state=wrong"}) {
        auto refused = browser.Get(stray);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 400);
        EXPECT_NE(refused->body.find("does not belong to the sign-in"), std::string::npos);
    }
    auto answer = browser.Get("/cb?code=y&state=right");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(listener.wait(kGuard), (QueryParams{{"code", "y"}, {"state", "right"}}));
}

// A client that sends a byte now and then is cut off when its time is up, and holds up no other
// connection meanwhile.
TEST(LoopbackListener, ASlowClientHoldsUpNobodyAndIsCutOff) {
    LoopbackListener listener("/cb", echo_page(), {}, 300ms);
    const int slow = connect_to(listener.port());
    ASSERT_GE(slow, 0);
    ::send(slow, "G", 1, MSG_NOSIGNAL);

    httplib::Client browser("127.0.0.1", listener.port());
    auto answer = browser.Get("/cb?code=fast");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(listener.wait(kGuard), (QueryParams{{"code", "fast"}}));
    ::close(slow);

    // Alone, the slow client is closed once its time is up, however it trickles.
    LoopbackListener second("/cb", echo_page(), {}, 300ms);
    const int trickle = connect_to(second.port());
    ASSERT_GE(trickle, 0);
    char byte = 0;
    ssize_t got = 1;
    for (int i = 0; i < 100 && got != 0; ++i) {  // at most 10 s; the cut comes after 0.3 s
        ::send(trickle, "G", 1, MSG_NOSIGNAL);
        pollfd readable{trickle, POLLIN, 0};
        if (::poll(&readable, 1, 100) > 0) got = ::recv(trickle, &byte, 1, 0);
    }
    EXPECT_EQ(got, 0) << "the listener closed the connection";
    ::close(trickle);
}

TEST(LoopbackListener, TimesOutEmptyAndCloses) {
    LoopbackListener listener("/", echo_page());
    const int port = listener.port();
    EXPECT_EQ(listener.wait(20ms), std::nullopt);
    httplib::Client browser("127.0.0.1", port);
    EXPECT_FALSE(browser.Get("/?code=late"));
}

TEST(LoopbackListener, StopFromAnotherThreadEndsTheWait) {
    LoopbackListener listener("/", echo_page());
    std::thread stopper([&] { listener.stop(); });
    EXPECT_EQ(listener.wait(kGuard), std::nullopt);
    stopper.join();
}

TEST(LoopbackListener, ClosingWithoutWaitingIsClean) {
    int port = 0;
    {
        LoopbackListener listener("/", echo_page());
        port = listener.port();
    }
    httplib::Client browser("127.0.0.1", port);
    EXPECT_FALSE(browser.Get("/"));
}

}  // namespace
}  // namespace tavrin
