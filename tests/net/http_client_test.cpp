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
        reply_json(res, {{"got", body["text"]}, {"q", req.get_param_value("q")}}, 201);
    });
    server.start();

    HttpRequest request;
    request.url = server.url() + "/v1/echo";
    request.json({{"text", "héllo"}}).header("Authorization", "Bearer secret").param("q", "a b&c=d");
    HttpResponse response = http_send(request);
    EXPECT_EQ(response.status, 201);
    EXPECT_TRUE(response.ok());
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
    form.form({{"code", "a+b/c"}, {"redirect_uri", "http://127.0.0.1:8766/cb?x=1"}});
    EXPECT_EQ(http_send(form).body, "a+b/c|http://127.0.0.1:8766/cb?x=1");

    std::string wav(3000, '\0');
    HttpRequest upload;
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
    EXPECT_EQ(plain.status, 302);
    request.follow_redirects = true;
    auto followed = http_send(request);
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(followed.body, "moved");
    EXPECT_EQ(followed.url, server.url() + "/new");
}

TEST(HttpClient, TransportFailuresCarryTheReason) {
    HttpRequest refused;
    refused.url = "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/";
    try {
        http_send(refused);
        FAIL();
    } catch (const HttpError& e) {
        EXPECT_NE(std::string(e.what()).find("onnect"), std::string::npos) << e.what();
    }

    testing::SilentServer silent;
    HttpRequest slow;
    slow.url = silent.url() + "/";
    slow.timeout = 300ms;
    try {
        http_send(slow);
        FAIL();
    } catch (const HttpError& e) {
        EXPECT_NE(std::string(e.what()).find("imed out"), std::string::npos) << e.what();
    }

    for (const char* bad : {"not a url", "file:///etc/passwd", "ftp://127.0.0.1/"}) {
        HttpRequest r;
        r.url = bad;
        EXPECT_THROW(http_send(r), HttpError) << bad;
    }
    HttpRequest injected;
    injected.url = "http://127.0.0.1:1/";
    injected.header("X-Test", "a\r\nX-Evil: 1");
    EXPECT_THROW(http_send(injected), HttpError);
}

TEST(HttpClient, UrlHelpers) {
    EXPECT_EQ(url_encode("a b/ü"), "a%20b%2F%C3%BC");
    EXPECT_EQ(url_for_message("https://user:pw@api.example.com:8443/v1/x?key=s#f"), "https://api.example.com:8443/v1/x");
    EXPECT_EQ(strip_trailing_slashes("http://127.0.0.1:11434///"), "http://127.0.0.1:11434");
}

}  // namespace
}  // namespace tavrin
