/*
 * Sends requests with http_send to a local fake server and checks both the answer and what the
 * server received. Handlers are registered before the server starts, and most then echo what they
 * got, so encoding is checked by a full round trip. An HTTP error status comes back as an ordinary
 * response until raise_for_status is called, while a failed connection, a timeout, a bad URL, a
 * refused header or an oversized answer makes http_send throw. Error texts name the address
 * without its query, which may hold a key.
 */
#include <gtest/gtest.h>

#include "net/http_client.hpp"
#include "support/fake_server.hpp"

namespace tavrin {
namespace {

using testing::FakeServer;
using testing::reply_json;
using namespace std::chrono_literals;

TEST(HttpClient, JsonRequestAndAnswer) {
    FakeServer server;
    server.post("/v1/echo", [](const httplib::Request& req, httplib::Response& res) {
        auto body = nlohmann::json::parse(req.body);
        res.set_header("X-Reply", "yes");
        // The handler returns the parsed values, so a mistake in escaping the body or the query
        // shows up as a changed text.
        reply_json(res, {{"got", body["text"]}, {"q", req.get_param_value("q")}}, 201);
    });
    server.start();

    HttpRequest request;
    request.url = server.url() + "/v1/echo";
    // Left unescaped, the ampersand would split the parameter into q = "a b" and c = "d". The
    // request names no method; attaching a JSON body makes it a POST, as checked below.
    request.json({{"text", "héllo"}}).header("Authorization", "Bearer secret").param("q", "a b&c=d");
    HttpResponse response = http_send(request);
    EXPECT_EQ(response.status, 201);
    EXPECT_TRUE(response.ok());
    // Header names are matched without regard to case: the server sent X-Reply.
    EXPECT_EQ(response.header("x-reply"), "yes");
    EXPECT_EQ(response.json()["got"], "héllo");
    EXPECT_EQ(response.json()["q"], "a b&c=d");

    auto seen = server.last();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.header("Content-Type"), "application/json");
    EXPECT_EQ(seen.header("authorization"), "Bearer secret");
}

TEST(HttpClient, FormAndMultipartBodies) {
    FakeServer server;
    server.post("/form", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.get_param_value("code") + "|" + req.get_param_value("redirect_uri"), "text/plain");
    });
    server.post("/upload", [](const httplib::Request& req, httplib::Response& res) {
        auto file = req.get_file_value("file");
        auto model = req.get_file_value("model");
        res.set_content(file.filename + "|" + file.content_type + "|" + std::to_string(file.content.size()) + "|" +
                            model.content,
                        "text/plain");
    });
    server.start();

    HttpRequest form;
    form.url = server.url() + "/form";
    // A bare plus sign in a form body is read as a space, so "a+b/c" survives only if it is
    // percent-encoded. The redirect address tests the same for the colon, slash, question mark and
    // equals sign.
    form.form({{"code", "a+b/c"}, {"redirect_uri", "http://127.0.0.1:8766/cb?x=1"}});
    EXPECT_EQ(http_send(form).body, "a+b/c|http://127.0.0.1:8766/cb?x=1");

    // Three thousand zero bytes: code that took the content for a C string would send none of
    // them, so the size in the answer shows that the length is kept.
    std::string wav(3000, '\0');
    HttpRequest upload;
    // The method is set by hand here because the parts are assigned straight to the field, with no
    // call such as form() that could choose it.
    upload.method = "POST";
    upload.url = server.url() + "/upload";
    upload.multipart = {{"file", wav, "speech.wav", "audio/wav"}, {"model", "whisper-1", "", ""}};
    EXPECT_EQ(http_send(upload).body, "speech.wav|audio/wav|3000|whisper-1");
}

TEST(HttpClient, ErrorStatusIsReturnedUntilRaised) {
    FakeServer server;
    server.reply("GET", "/missing", {{"error", "nope"}}, 404);
    server.get("/text", [](const httplib::Request&, httplib::Response& res) { res.set_content("<html>", "text/html"); });
    server.start();

    HttpRequest request;
    request.url = server.url() + "/missing?token=very-secret";
    HttpResponse response = http_send(request);
    EXPECT_EQ(response.status, 404);
    try {
        response.raise_for_status();
        FAIL();
    } catch (const HttpStatusError& e) {
        EXPECT_EQ(e.status(), 404);
        EXPECT_EQ(std::string(e.what()), "HTTP 404 from " + server.url() + "/missing");  // no query in messages
    }
    request.url = server.url() + "/text";
    // The page arrives with success, but its body is not JSON. The parse error has to surface as
    // HttpError, so callers need not catch the JSON library's own exceptions.
    EXPECT_THROW(http_send(request).json(), HttpError);
}

TEST(HttpClient, RedirectsOnlyOnRequest) {
    FakeServer server;
    server.get("/old", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/new"); });
    server.get("/new", [](const httplib::Request&, httplib::Response& res) { res.set_content("moved", "text/plain"); });
    server.start();

    HttpRequest request;
    request.url = server.url() + "/old";
    auto plain = http_send(request);
    // By default the redirect itself is the answer, and the caller sees the 302.
    EXPECT_EQ(plain.status, 302);
    request.follow_redirects = true;
    auto followed = http_send(request);
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(followed.body, "moved");
    // After a redirect, url holds the address that finally answered, not the one asked for.
    EXPECT_EQ(followed.url, server.url() + "/new");
}

TEST(HttpClient, TransportFailuresCarryTheReason) {
    HttpRequest refused;
    refused.url = "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/";
    try {
        http_send(refused);
        FAIL();
    } catch (const HttpError& e) {
        // The first letter is left out so that the match holds for "Connect" and "connect" alike;
        // "imed out" below does the same.
        EXPECT_NE(std::string(e.what()).find("onnect"), std::string::npos) << e.what();
    }

    testing::SilentServer silent;
    HttpRequest slow;
    slow.url = silent.url() + "/";
    // Keeps the test short: the request has to give up by itself after 300 ms.
    slow.timeout = 300ms;
    try {
        http_send(slow);
        FAIL();
    } catch (const HttpError& e) {
        EXPECT_NE(std::string(e.what()).find("imed out"), std::string::npos) << e.what();
    }

    // Other schemes are refused as well as malformed text. On Linux /etc/passwd exists, so the
    // error there comes from refusing file addresses and not from a missing file.
    for (const char* bad : {"not a url", "file:///etc/passwd", "ftp://127.0.0.1/"}) {
        HttpRequest r;
        r.url = bad;
        EXPECT_THROW(http_send(r), HttpError) << bad;
    }
}

// A refused header stops the request before anything is sent, and whatever was built for it is
// freed (the sanitizer build reports a leak otherwise), also with a form attached.
TEST(HttpClient, RefusedHeadersStopTheRequest) {
    FakeServer server;
    server.post("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("sent", "text/plain");
    });
    server.start();
    // A line break in a value would start a header line of its own, here X-Evil, and a colon in a
    // name would shift where the value begins. Two rows put good headers ahead of the bad one, so
    // the refusal comes when part of the list may already be built.
    const HttpHeaders refused[] = {
        {{"X-Test", "a\r\nX-Evil: 1"}},
        {{"X-Fine", "1"}, {"Authorization", "Bearer x"}, {"X-Test", "a\nb"}},
        {{"X-Fine", "1"}, {"X-Bad:Name", "v"}},
    };
    for (const HttpHeaders& headers : refused) {
        for (bool with_form : {false, true}) {
            HttpRequest request;
            request.url = server.url() + "/";
            request.headers = headers;
            if (with_form)
                request.multipart = {{"file", "data", "a.txt", "text/plain"}};
            else
                request.json({{"a", 1}});
            // The bad header is the last in each row, so back() names it when the check fails.
            EXPECT_THROW(http_send(request), HttpError) << headers.back().first;
        }
    }
    EXPECT_TRUE(server.requests().empty());
}

// A server that answers without end (or announces a huge answer) must cost at most the
// request's limit: the transfer stops once the limit is passed, with an error naming the limit.
TEST(HttpClient, AnswersLargerThanTheLimitAreRefused) {
    constexpr std::size_t kLimit = 1024 * 1024;
    constexpr std::size_t kEndless = 256 * kLimit;  // far beyond what any socket buffer holds
    const std::string binary = "application/octet-stream";
    const std::string packed =
        "text/plain";  // compressed on the way: the limit counts unpacked bytes
    struct Case {
        const char* path;
        std::size_t size;
        testing::Framing framing;
        std::string content_type;
        bool fits;
    };
    // The exact and one-over rows fix the boundary: 1,048,576 bytes pass and 1,048,577 do not. A
    // sized answer announces its length up front, while a chunked one does not, so its bytes must
    // be counted as they arrive.
    const Case cases[] = {
        {"/chunked-endless", kEndless, testing::Framing::chunked, binary, false},
        {"/sized-endless", kEndless, testing::Framing::sized, binary, false},
        {"/chunked-one-over", kLimit + 1, testing::Framing::chunked, binary, false},
        {"/sized-one-over", kLimit + 1, testing::Framing::sized, binary, false},
        {"/packed-endless", kEndless, testing::Framing::chunked, packed, false},
        {"/chunked-exact", kLimit, testing::Framing::chunked, binary, true},
        {"/sized-exact", kLimit, testing::Framing::sized, binary, true},
        {"/packed-exact", kLimit, testing::Framing::chunked, packed, true},
    };
    FakeServer server;
    // Counts what the server has sent. It is atomic because the server's threads add to it while
    // this thread reads it, and the handlers share its ownership through their captured copies.
    auto sent = std::make_shared<std::atomic<std::size_t>>(0);
    for (const Case& c : cases) {
        server.get(c.path, [c, sent](const httplib::Request&, httplib::Response& res) {
            testing::reply_filler(res, c.size, c.framing, sent, c.content_type);
        });
    }
    server.start();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        *sent = 0;
        HttpRequest request;
        // The query holds a secret that must be absent from the error text compared below.
        request.url = server.url() + c.path + "?key=secret-in-query";
        request.max_response_bytes = kLimit;
        request.timeout = 60s;  // a hang guard only
        if (c.fits) {
            EXPECT_EQ(http_send(request).body.size(), c.size);
            continue;
        }
        try {
            http_send(request);
            ADD_FAILURE() << "no failure";
        } catch (const HttpResponseTooLarge& e) {
            EXPECT_EQ(std::string(e.what()), "The answer from " + server.url() + c.path +
                                                 " is larger than the limit of 1 MB.");
            EXPECT_EQ(e.limit(), kLimit);
        }
        EXPECT_LT(sent->load(), kEndless);  // the client hung up instead of draining the answer
    }
}

TEST(HttpClient, UrlHelpers) {
    // The letter ü is two bytes in UTF-8, C3 and BC, and each is escaped. A space becomes %20 and
    // not a plus sign, and a slash is escaped too, so the result fits into a single path segment.
    EXPECT_EQ(url_encode("a b/ü"), "a%20b%2F%C3%BC");
    // User name, password, query and fragment are dropped; scheme, host, port and path remain.
    EXPECT_EQ(url_for_message("https://user:pw@api.example.com:8443/v1/x?key=s#f"), "https://api.example.com:8443/v1/x");
    EXPECT_EQ(strip_trailing_slashes("http://127.0.0.1:11434///"), "http://127.0.0.1:11434");
    EXPECT_EQ(megabytes_text(8 * 1024 * 1024), "8 MB");
    // Half of 1,048,576 bytes gives 0.5, while whole numbers of megabytes are written without a
    // decimal part.
    EXPECT_EQ(megabytes_text(512 * 1024), "0.5 MB");
}

}  // namespace
}  // namespace tavrin
