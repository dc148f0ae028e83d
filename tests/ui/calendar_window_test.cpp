/*
 * Clicks through the calendar window as a user would, with a calendar service held in memory
 * behind it. A click first asks a prompt where the action needs a file or an address, then runs
 * the action on a worker thread; the outcome returns to the window's thread, which sets the status
 * line and refills the list. The tests therefore click, run the event loop until the expected
 * status appears, and look at the list, the recorded calls and the message box after that.
 */
#include "ui/calendar_window.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <QApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "qt_app.hpp"
#include "ui/workers.hpp"

namespace tavrin {
namespace {

// A calendar service kept in memory: a list of sources, and actions that record their calls and
// add a source or fail.
struct FakeCalendars {
    // Guards the fields below while actions run on worker threads. Tests touch them directly
    // before an action starts or once its outcome shows in the status.
    std::mutex mutex;
    std::vector<CalendarSourceLine> sources;
    std::vector<std::string> calls;
    std::string google_error;

    // The functions hold a plain pointer to this object, so it has to outlive the window and the
    // workers that call them. Actions not assigned here stay empty, which one test relies on.
    CalendarActions actions() {
        CalendarActions a;
        a.list_sources = [this] {
            std::lock_guard lock(mutex);
            return sources;
        };
        a.import_file = [this](const std::string& path) {
            std::lock_guard lock(mutex);
            calls.push_back("import " + path);
            sources.push_back({static_cast<std::int64_t>(sources.size() + 1), "ics_file",
                               "work.ics", "2026-03-11T13:37:00+00:00"});
            // The new source's id as text: 1 for the first import, which the status then shows
            // after "done:".
            return std::to_string(sources.size());
        };
        a.add_url = [this](const std::string& url) -> std::string {
            std::lock_guard lock(mutex);
            calls.push_back("url " + url);
            // The source is added before the throw, so a failed call still leaves a new row by
            // which a test can tell that the list was refilled.
            sources.push_back({static_cast<std::int64_t>(sources.size() + 1), "ics_url",
                               "ICS calendar", std::nullopt});
            throw std::runtime_error("HTTP 404");
        };
        a.connect_google = [this]() -> std::string {
            std::lock_guard lock(mutex);
            calls.push_back("google");
            throw std::runtime_error(google_error);
        };
        a.sync_all = [this] {
            std::lock_guard lock(mutex);
            calls.push_back("sync");
            return std::string("{'ics_file:1': 3}");
        };
        return a;
    }
    std::size_t call_count() {
        std::lock_guard lock(mutex);
        return calls.size();
    }
};

class CalendarWindowTest : public ::testing::Test {
  protected:
    void SetUp() override { testing::qt_app(); }
    void TearDown() override {
        // A view still open is deleted while the objects it works with exist. After a test has
        // closed its view, window() is null and there is nothing to delete.
        if (CalendarView* view = window.window()) delete view;
    }

    CalendarView* open() {
        window.open();
        CalendarView* view = window.window();
        EXPECT_NE(view, nullptr);
        return view;
    }
    static QStringList lines(CalendarView* view) {
        QStringList out;
        for (int i = 0; i < view->list()->count(); ++i)
            out << view->list()->item(i)->text();
        return out;
    }
    // ASSERT_TRUE needs a void function, and a failure leaves just this helper: the calling test
    // goes on. The message shows the status that was there instead.
    void wait_for_status(CalendarView* view, const char* expected) {
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return view->status_text() == QString::fromUtf8(expected);
        })) << view->status_text().toStdString();
    }

    // Members are destroyed in reverse order: the window first, then the workers, then the prompt
    // answers and the fake service that their functions point to.
    FakeCalendars calendars;
    // The prompts below return these in place of opening dialogs; no value means the user
    // cancelled.
    std::optional<std::string> chosen_file;
    std::optional<std::string> typed_url;
    Workers workers;
    CalendarWindow window{calendars.actions(), workers,
                          CalendarPrompts{[this](QWidget*) { return chosen_file; },
                                          [this](QWidget*) { return typed_url; }}};
};

TEST_F(CalendarWindowTest, BuildsWithItsTextsAndListsSourcesOrTheEmptyLine) {
    CalendarView* view = open();
    EXPECT_EQ(view->windowTitle(), QString::fromUtf8("Tavrin · Calendars"));
    EXPECT_EQ(view->size(), QSize(560, 460));
    // With no sources the list still has one item, the placeholder line.
    EXPECT_EQ(lines(view),
              QStringList{QString::fromUtf8("(none yet — import ICS or connect Google/Outlook)")});
    QStringList texts;
    for (int i = 0; i < 6; ++i)
        texts << view->button(i)->text();
    EXPECT_EQ(texts, (QStringList{"Import .ics file", "Add ICS URL", "Google", "Outlook desktop",
                                  "Outlook 365 (Graph)", "Sync all"}));
    EXPECT_EQ(view->status_text(), "");

    // Set without the lock, as no action has been started in this test.
    calendars.sources = {{1, "ics_file", "work.ics", "2026-03-11T13:37:00+00:00"},
                         {2, "google", "Google Calendar", std::nullopt},
                         {3, "ics_url", "ICS calendar", ""}};
    // Opening again keeps the same view but reads the sources anew. A missing and an empty sync
    // time both show as "never".
    window.open();
    EXPECT_EQ(window.window(), view);
    EXPECT_EQ(lines(view),
              (QStringList{
                  QString::fromUtf8("#1 ics_file — work.ics · last sync 2026-03-11T13:37:00+00:00"),
                  QString::fromUtf8("#2 google — Google Calendar · last sync never"),
                  QString::fromUtf8("#3 ics_url — ICS calendar · last sync never")}));
}

TEST_F(CalendarWindowTest, ImportReportsTheNewSourceAndRefillsTheList) {
    CalendarView* view = open();
    chosen_file = "/home/me/work.ics";
    QTest::mouseClick(view->button(0), Qt::LeftButton);
    // The event loop has not run since the click, so the worker's outcome cannot have reached the
    // window and the running text is still there.
    EXPECT_EQ(view->status_text(), QString::fromUtf8("Import ICS…"));
    wait_for_status(view, "Import ICS done: 1");
    EXPECT_EQ(calendars.calls, std::vector<std::string>{"import /home/me/work.ics"});
    EXPECT_EQ(view->list()->count(), 1);
    EXPECT_TRUE(view->list()->item(0)->text().startsWith("#1 ics_file"));
    EXPECT_EQ(view->findChild<QMessageBox*>(), nullptr);
}

// Three ways to give nothing: no file, an empty address, and no address. None may reach the
// service or change the status.
TEST_F(CalendarWindowTest, CancelledPromptsStartNothing) {
    CalendarView* view = open();
    QTest::mouseClick(view->button(0), Qt::LeftButton);
    typed_url = "";
    QTest::mouseClick(view->button(1), Qt::LeftButton);
    typed_url.reset();
    QTest::mouseClick(view->button(1), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(view->status_text(), "");
    EXPECT_EQ(calendars.call_count(), 0u);
}

TEST_F(CalendarWindowTest, AFailureShowsInTheStatusAndABoxAndTheListStillRefills) {
    CalendarView* view = open();
    typed_url = "https://example.com/missing.ics";
    QTest::mouseClick(view->button(1), Qt::LeftButton);
    wait_for_status(view, "Add ICS URL failed: HTTP 404");
    // The row stored before the exception is listed, so the refill also follows a failure.
    EXPECT_EQ(view->list()->count(), 1);
    EXPECT_TRUE(view->list()->item(0)->text().endsWith("last sync never"));
    // The box is a child of the view and does not hold up the click that caused it, so the test
    // can go on to a second failure while it is shown.
    auto* box = view->findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Tavrin");
    EXPECT_EQ(box->text(), "Add ICS URL failed: HTTP 404");

    calendars.google_error = "Set GOOGLE_CLIENT_ID and GOOGLE_CLIENT_SECRET";
    QTest::mouseClick(view->button(2), Qt::LeftButton);
    wait_for_status(view, "Google connect failed: Set GOOGLE_CLIENT_ID and GOOGLE_CLIENT_SECRET");
}

TEST_F(CalendarWindowTest, SyncAllShowsTheMapAndAMissingActionFailsClearly) {
    CalendarView* view = open();
    QTest::mouseClick(view->button(5), Qt::LeftButton);
    // The text returned by the action is shown unchanged after "done:".
    wait_for_status(view, "Sync all done: {'ics_file:1': 3}");
    QTest::mouseClick(view->button(3), Qt::LeftButton);  // no desktop action given
    wait_for_status(view, "Outlook desktop failed: calendar service unavailable");
}

TEST_F(CalendarWindowTest, AResultForAClosedWindowIsDropped) {
    CalendarView* view = open();
    chosen_file = "/tmp/a.ics";
    QTest::mouseClick(view->button(0), Qt::LeftButton);
    view->close();
    // The view is destroyed from the event loop, not within close(), hence the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.window() == nullptr; }));
    // The worker posts its result to a window that is gone; nothing happens.
    ASSERT_TRUE(QTest::qWaitFor([&] { return workers.running() == 0; }));
    // The worker count can reach zero while its result is still queued; this delivers the result
    // with no window there to take it.
    QApplication::processEvents();
    // Closing the window did not cancel the import itself.
    EXPECT_EQ(calendars.call_count(), 1u);
    EXPECT_EQ(window.window(), nullptr);
}

TEST_F(CalendarWindowTest, ASignInCodeFromAnotherThreadShowsInTheOpenWindowOnly) {
    // Obtained before any window exists and used throughout, so it must look for the current
    // window each time a notice is delivered.
    const auto notice = window.notice_from_any_thread();
    // Closed: nothing to show it in, and nothing breaks.
    std::thread([&] { notice("early code"); }).join();
    QApplication::processEvents();

    CalendarView* view = open();
    // The early notice was not kept for the window opened later.
    EXPECT_EQ(view->status_text(), "");
    std::thread([&] { notice("Open https://microsoft.com/devicelogin and enter the code WDJB-MJHT"); })
        .join();
    wait_for_status(view, "Open https://microsoft.com/devicelogin and enter the code WDJB-MJHT");

    // Once the workers have closed (the program quits), a late notice goes nowhere.
    workers.close(std::chrono::milliseconds(0));
    std::thread([&] { notice("late code"); }).join();
    QApplication::processEvents();
    // The view is still open here, so the unchanged text shows that closing the workers alone
    // stops later notices.
    EXPECT_EQ(view->status_text(),
              QString::fromUtf8("Open https://microsoft.com/devicelogin and enter the code WDJB-MJHT"));
}

}  // namespace
}  // namespace tavrin
