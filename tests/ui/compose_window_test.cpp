/*
 * Drives the compose window through its widgets while a fake mail function stands in for the
 * service. A click on Send passes the trimmed fields to that function on a worker, and the
 * sentence it returns or throws comes back through the event loop as the status text. Tests
 * therefore wait with qWaitFor before they check a result. The fixture shares one fake, one set of
 * workers and one window, while the closing test builds its own window around a send it can hold
 * back.
 */
#include "ui/compose_window.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "qt_app.hpp"
#include "ui/workers.hpp"

namespace tavrin {
namespace {

struct Sent {
    std::string to, subject, body;
};

// A mail service that records what it is asked to send and answers with a fixed sentence, or
// fails with it.
struct FakeMail {
    // Guards sent, which a worker appends to while the test thread may be counting. Tests set
    // answer and fail before they click Send, so those two are read without a clash.
    std::mutex mutex;
    std::vector<Sent> sent;
    std::string answer = "Sent via Gmail (m-1).";
    bool fail = false;

    SendEmail function() {
        // The function keeps a pointer to this object, so the FakeMail must outlive every send
        // that uses it.
        return [this](const std::string& to, const std::string& subject, const std::string& body) {
            std::lock_guard lock(mutex);
            // The call is recorded before the throw, so a failing send still counts as one.
            sent.push_back({to, subject, body});
            if (fail) throw std::runtime_error(answer);
            return answer;
        };
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return sent.size();
    }
};

class ComposeTest : public ::testing::Test {
  protected:
    void SetUp() override { testing::qt_app(); }
    void TearDown() override {
        // A test may have closed the window already, and then window() is null.
        if (ComposeView* view = compose.window()) delete view;
    }

    ComposeView* open(const std::string& to, const std::string& subject, const std::string& body) {
        compose.open(to, subject, body);
        ComposeView* view = compose.window();
        // EXPECT is used because ASSERT returns without a value, which does not compile in a
        // function that returns a pointer.
        EXPECT_NE(view, nullptr);
        return view;
    }

    // The order matters: compose is destroyed first, then the workers, then the mail object that
    // their jobs point to.
    FakeMail mail;
    Workers workers;
    ComposeWindow compose{mail.function(), workers};
};

TEST_F(ComposeTest, OpensFilledWithTitleAndSize) {
    ComposeView* view = open("sam@example.com", "Lunch", "Are you free?");
    EXPECT_EQ(view->windowTitle(), QString::fromUtf8("Compose email — Tavrin"));
    EXPECT_EQ(view->size(), QSize(580, 540));
    EXPECT_EQ(view->minimumSize(), QSize(480, 420));
    EXPECT_EQ(view->to_field()->text(), "sam@example.com");
    EXPECT_EQ(view->subject_field()->text(), "Lunch");
    EXPECT_EQ(view->body_field()->toPlainText(), "Are you free?");
    EXPECT_EQ(view->status_text(), "Uses Gmail or Outlook when connected.");
}

// An empty argument means "leave this field alone". After the second open the typed address and
// "Old" remain and only the body changes; after the third the address and subject change and "new
// body" stays.
TEST_F(ComposeTest, OpeningAgainRefillsOnlyWhatIsGivenAndCreatesNothingNew) {
    ComposeView* view = open("", "Old", "old body");
    view->to_field()->setText("typed@example.com");
    compose.open("", "", "new body");
    // The same pointer shows that the open window was reused.
    EXPECT_EQ(compose.window(), view);
    EXPECT_EQ(view->to_field()->text(), "typed@example.com");
    EXPECT_EQ(view->subject_field()->text(), "Old");
    EXPECT_EQ(view->body_field()->toPlainText(), "new body");
    compose.open("to@example.com", "New", "");
    EXPECT_EQ(view->to_field()->text(), "to@example.com");
    EXPECT_EQ(view->subject_field()->text(), "New");
    EXPECT_EQ(view->body_field()->toPlainText(), "new body");
}

TEST_F(ComposeTest, CloseForgetsTheWindow) {
    ComposeView* view = open("a@b.c", "", "");
    QTest::mouseClick(view->close_button(), Qt::LeftButton);
    // The view may be deleted only once the event loop runs, so the test waits for window() to
    // turn null.
    ASSERT_TRUE(QTest::qWaitFor([&] { return compose.window() == nullptr; }));
    compose.open("x@y.z", "", "");
    ASSERT_NE(compose.window(), nullptr);
    EXPECT_EQ(compose.window()->to_field()->text(), "x@y.z");
}

// Three spaces count as no recipient. The box is looked up right after the click, so the warning
// must come up without blocking and without a worker.
TEST_F(ComposeTest, BlankRecipientWarnsAndSendsNothing) {
    ComposeView* view = open("   ", "Subject", "Body");
    QTest::mouseClick(view->send_button(), Qt::LeftButton);
    auto* box = view->findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Compose");
    EXPECT_EQ(box->text(), "Add a recipient address.");
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(view->status_text(), "Uses Gmail or Outlook when connected.");
    // Gives wrongly queued work a chance to run before the count is checked.
    QApplication::processEvents();
    EXPECT_EQ(mail.count(), 0u);
}

// One send: the fake returns answer, or throws it when fail is set, and the window must then show
// status. The two differ in the throwing case, where "Send failed: " is put in front.
struct SendCase {
    const char* name;
    std::string answer;
    bool fail;
    std::string status;
    bool info_box;
};

class ComposeSend : public ComposeTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(ComposeSend, ShowsTheMailServiceSentence) {
    const auto& c = GetParam();
    mail.answer = c.answer;
    mail.fail = c.fail;
    ComposeView* view = open("  dana@example.com ", " Budget ", "\n Numbers attached. \n");
    QTest::mouseClick(view->send_button(), Qt::LeftButton);
    // Checked straight after the click: starting a send leaves the button enabled.
    EXPECT_TRUE(view->send_button()->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return view->status_text() == QString::fromStdString(c.status);
    })) << view->status_text().toStdString();
    ASSERT_EQ(mail.count(), 1u);
    // The status shows the fake's answer, so its call has ended and sent can be read here without
    // the lock. All three values arrive trimmed, though the field itself keeps its spaces.
    EXPECT_EQ(mail.sent[0].to, "dana@example.com");
    EXPECT_EQ(mail.sent[0].subject, "Budget");
    EXPECT_EQ(mail.sent[0].body, "Numbers attached.");
    auto* box = view->findChild<QMessageBox*>();
    EXPECT_EQ(box != nullptr, c.info_box);
    if (box) {
        EXPECT_EQ(box->icon(), QMessageBox::Information);
        EXPECT_EQ(box->text(), QString::fromStdString(c.answer));
    }
    // The contents stay for a retry.
    EXPECT_EQ(view->to_field()->text(), "  dana@example.com ");
}

// The information box belongs to the plain success. "Sent, but failed to file a copy." also starts
// with "Sent", yet it appears in the status line alone, as do the unavailable and throwing cases.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComposeSend,
    ::testing::Values(SendCase{"gmail", "Sent via Gmail (m-1).", false, "Sent via Gmail (m-1).",
                               true},
                      SendCase{"sent_and_failed", "Sent, but failed to file a copy.", false,
                               "Sent, but failed to file a copy.", false},
                      SendCase{"unavailable", "Mail service unavailable.", false,
                               "Mail service unavailable.", false},
                      SendCase{"throws", "no mail account connected", true,
                               "Send failed: no mail account connected", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ComposeTest, ClosingWhileSendingDropsTheResult) {
    // A mail service that holds the send until the test lets it go. The worker shares it, so it
    // stays valid however long the send takes.
    struct Held {
        std::mutex mutex;
        std::condition_variable cv;
        // The two flags run in opposite directions: the worker sets sending to say it has begun,
        // and the test sets go to release it. Both are guarded by mutex.
        bool go = false;
        bool sending = false;
    };
    auto held = std::make_shared<Held>();
    // This local window borrows the fixture's workers. TearDown does not know about it, so the
    // test itself must see its view gone.
    ComposeWindow slow(
        [held](const std::string&, const std::string&, const std::string&) {
            std::unique_lock lock(held->mutex);
            held->sending = true;
            held->cv.notify_all();
            // Waiting releases the mutex, which lets the test thread read sending and set go. The
            // predicate also covers a go that was set before the wait began.
            held->cv.wait_for(lock, std::chrono::seconds(60),
                              [&] { return held->go; });  // hang guard
            return std::string("Sent via Gmail (late).");
        },
        workers);
    slow.open("a@b.c", "S", "B");
    ComposeView* slow_view = slow.window();
    ASSERT_NE(slow_view, nullptr);
    QTest::mouseClick(slow_view->send_button(), Qt::LeftButton);
    // The answer is still held back, so it cannot have replaced this text yet.
    EXPECT_EQ(slow_view->status_text(), QString::fromUtf8("Sending…"));
    // Closing before the worker has entered the send would not test a result that arrives late.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        std::lock_guard lock(held->mutex);
        return held->sending;
    }));
    slow_view->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return slow.window() == nullptr; }));
    {
        std::lock_guard lock(held->mutex);
        held->go = true;
    }
    held->cv.notify_all();
    // The worker posts its result to a window that is gone; nothing happens.
    ASSERT_TRUE(QTest::qWaitFor([&] { return workers.running() == 0; }));
    // Once no worker is running, any result it posted is already queued, and this delivers it
    // while the test can still notice a crash or a revived window.
    QApplication::processEvents();
    EXPECT_EQ(slow.window(), nullptr);
}

TEST_F(ComposeTest, CopyPutsSubjectAndTrimmedBodyOnTheClipboard) {
    ComposeView* view = open("a@b.c", " Lunch ", "\n\n  See you at noon.  \n");
    QTest::mouseClick(view->copy_button(), Qt::LeftButton);
    // The subject is copied as typed, so " Lunch " leaves two spaces after the colon and one at
    // the end, while the body loses its outer blank lines and spaces.
    EXPECT_EQ(QApplication::clipboard()->text(), "Subject:  Lunch \n\nSee you at noon.");
    EXPECT_EQ(view->status_text(), "Draft copied to clipboard.");
}

}  // namespace
}  // namespace tavrin
