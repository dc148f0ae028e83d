// The compose window's Send through the real mail service, against a fake Gmail.

// GLib's headers first: Qt's "signals" keyword would break them.
#include "../mail/mime_reader.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "db/store.hpp"
#include "mail/mail_service.hpp"
#include "qt_app.hpp"
#include "support/fake_server.hpp"
#include "support/temp_dir.hpp"
#include "ui/compose_window.hpp"
#include "ui/workers.hpp"

namespace tavrin {
namespace {

using nlohmann::json;

// The fixture joins a real MailService to a ComposeWindow and points the service at a local
// server, so a click on Send ends in an HTTP request the test can read back. Members are destroyed
// in reverse order of declaration: the window first, then the workers, and then the service,
// server and store that a running send may still use.
class ComposeGmailTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::qt_app();
        // The handler reads refuse when a request arrives, so a test can choose the 403 answer
        // after SetUp has already registered the route.
        server.post("/gmail/v1/users/me/messages/send", [this](const httplib::Request&,
                                                               httplib::Response& res) {
            if (refuse)
                return testing::reply_json(
                    res, {{"error", {{"code", 403}, {"message", "Insufficient Permission"}}}}, 403);
            testing::reply_json(res, {{"id", "18f-compose-1"}, {"labelIds", {"SENT"}}});
        });
        server.start();
        Settings settings;
        settings.data_dir = dir / "data";
        settings.gmail_base_url = server.url() + "/gmail/v1";
        // Nothing listens on this port, so a send that tried the Graph route would fail on this
        // machine and not reach a real service.
        settings.graph_base_url = "http://127.0.0.1:" + std::to_string(testing::closed_port());
        MailProviders providers;
        // The token has a distinctive part that the refusal test searches for in the status text.
        providers.google = []() -> std::optional<std::string> { return "ya29.COMPOSE-SECRET"; };
        mail = std::make_unique<MailService>(*store, settings, std::move(providers));
        // The lambda looks up mail through this at the time of the send, so mail must stay alive
        // until the workers are done.
        compose = std::make_unique<ComposeWindow>(
            [this](const std::string& to, const std::string& subject, const std::string& body) {
                return mail->send_email(to, subject, body);
            },
            workers);
    }
    void TearDown() override {
        // The view can already be gone, in which case there is nothing to delete.
        if (ComposeView* view = compose->window()) delete view;
    }

    testing::TempDir dir;
    std::unique_ptr<Store> store = std::make_unique<Store>(dir / "tavrin.db");
    testing::FakeServer server;
    std::atomic<bool> refuse{false};
    std::unique_ptr<MailService> mail;
    Workers workers;  // after the service: joined first
    std::unique_ptr<ComposeWindow> compose;
};

TEST_F(ComposeGmailTest, SendReachesGmailAndShowsTheSentence) {
    // The spaces around the address check trimming, and the tick in the subject checks that a
    // non-ASCII header survives encoding.
    compose->open(" dana@example.com ", "Budget ✓", "Numbers attached.\nDana");
    ComposeView* view = compose->window();
    ASSERT_NE(view, nullptr);
    QTest::mouseClick(view->send_button(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view->status_text() == "Sent via Gmail (18f-compose-1)."; }, 60000))
        << view->status_text().toStdString();
    auto* box = view->findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->icon(), QMessageBox::Information);

    const auto request = server.last("/gmail/v1/users/me/messages/send");
    EXPECT_EQ(request.header("Authorization"), "Bearer ya29.COMPOSE-SECRET");
    // The raw field is a whole mail message in base64url, so it is unwrapped twice before the
    // parts can be compared.
    const auto sent = testing::decode_mail(testing::base64url_decode(request.json().at("raw")));
    EXPECT_EQ(sent.to_address, "dana@example.com");
    EXPECT_EQ(sent.subject, "Budget ✓");
    EXPECT_EQ(sent.body, "Numbers attached.\nDana");
}

TEST_F(ComposeGmailTest, ARefusalShowsSendFailedAndKeepsTheDraft) {
    // Set before the click, so the first request already meets the refusal.
    refuse = true;
    compose->open("dana@example.com", "Budget", "Numbers attached.");
    ComposeView* view = compose->window();
    ASSERT_NE(view, nullptr);
    QTest::mouseClick(view->send_button(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view->status_text().startsWith("Send failed: Could not send email — "); },
        60000))
        << view->status_text().toStdString();
    EXPECT_TRUE(view->status_text().contains("403")) << view->status_text().toStdString();
    // An error sentence must not carry the access token into the window.
    EXPECT_FALSE(view->status_text().contains("COMPOSE-SECRET"));
    EXPECT_EQ(view->findChild<QMessageBox*>(), nullptr);
    EXPECT_EQ(view->to_field()->text(), "dana@example.com");
    EXPECT_EQ(view->body_field()->toPlainText(), "Numbers attached.");
}

}  // namespace
}  // namespace tavrin
