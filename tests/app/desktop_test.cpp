// The desktop program on a real X display: a private Xvfb per test program, the xcb platform,
// and the real Runtime in a temporary data folder. Plain Xvfb has no notification area, so the
// chat window opens by itself, as it does on such desktops.
#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QListWidget>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>

#include "app/notifier.hpp"
#include "app/runtime_internals.hpp"
#include "app/tray_app.hpp"
#include "brain/chat_history.hpp"
#include "brain/local_llm.hpp"
#include "db/store.hpp"
#include "life/life_tables.hpp"
#include "life/list_table.hpp"
#include "services/reminders.hpp"
#include "services/task_table.hpp"
#include "support/fake_server.hpp"
#include "support/desktop_environment.hpp"
#include "support/log_capture.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/tray_host.hpp"
#include "support/xvfb.hpp"
#include "ui/calendar_window.hpp"
#include "ui/chat_window.hpp"
#include "ui/widgets.hpp"
#include "ui/workers.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
namespace fs = std::filesystem;

constexpr const char* kClearDay = "Your day looks clear — no upcoming meetings or open tasks.";

testing::Xvfb& xvfb() {
    static testing::Xvfb server;
    return server;
}

// The one QApplication of this program, on the xcb platform of the private X server.
bool desktop_ready() {
    if (!xvfb().available()) return false;
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("DISPLAY", xvfb().display().c_str(), 1);
        // No session bus: nothing reaches the developer's desktop, and libdbus never forks
        // dbus-launch from this many-threaded process (a child forked so can hang in the
        // sanitizer's allocator).
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tavrin-bus", 1);
        static int argc = 1;
        static char name[] = "desktop_tests";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return app != nullptr;
}

#define REQUIRE_DESKTOP() \
    if (!desktop_ready()) GTEST_SKIP() << xvfb().skip_reason()

// A bus connection that never connects: toasts are dropped, as on a desktop without a
// notification service, and nothing reaches the developer's own desktop.
Notifier no_bus_notifier() {
    return Notifier(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/tavrin-bus"),
                                                  QStringLiteral("tavrin-no-bus")));
}

std::shared_ptr<Runtime> make_runtime(const TempDir& dir, std::string ollama_url = {}) {
    Settings settings;
    settings.data_dir = dir / "data";
    settings.ensure_dirs();
    settings.ollama_url = ollama_url.empty()
                              ? "http://127.0.0.1:" + std::to_string(testing::closed_port())
                              : std::move(ollama_url);
    {
        Store seed(settings.db_path());
        seed.set_setting("ui_locale", "en");
    }
    return std::make_shared<Runtime>(std::move(settings));
}

std::vector<std::string> assistant_texts(ChatView* view) {
    std::vector<std::string> texts;
    for (QWidget* m : view->bubbles()->messages())
        if (auto* card = qobject_cast<MessageCard*>(m)) texts.push_back(card->text().toStdString());
    return texts;
}

bool has_text(const std::vector<std::string>& texts, const std::string& wanted) {
    return std::find(texts.begin(), texts.end(), wanted) != texts.end();
}

TEST(DesktopTray, WithoutATrayTheChatWindowOpensAndAnswersWhatsNext) {
    REQUIRE_DESKTOP();
    TempDir dir;
    auto runtime = make_runtime(dir);
    TavrinApp app(Runtime::desktop(runtime), no_bus_notifier());
    app.start();
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "plain Xvfb has no notification area";
    EXPECT_FALSE(app.has_tray());
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());

    ChatView* view = app.chat().window();
    ASSERT_NE(view, nullptr) << "the chat window opens by itself without a tray";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view, 10'000));
    EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // 1280 × 1024 has room for the full size; the window lies inside the screen.
    EXPECT_EQ(view->size(), QSize(740, 820));
    EXPECT_TRUE(view->screen()->availableGeometry().contains(view->geometry()));

    // Type the request and press Send, as a user would.
    view->activateWindow();
    QTest::keyClicks(view->entry(), QStringLiteral("what's next"));
    EXPECT_EQ(view->entry()->value(), "what's next");
    QTest::mouseClick(view->send_button(), Qt::LeftButton);
    EXPECT_TRUE(view->entry()->value().empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return has_text(assistant_texts(view), kClearDay); }, 20'000))
        << "no reply bubble; status: " << view->status_text().toStdString();
    EXPECT_TRUE(has_text(assistant_texts(view), "what's next"));  // the user's bubble
    EXPECT_EQ(view->thinking_chip(), nullptr);
    EXPECT_TRUE(view->send_button()->is_enabled());

    // The request went through the router: both turns are in the chat history.
    const auto history = recent_chat(RuntimeInternals::store(*runtime), 2);
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].role, "user");
    EXPECT_EQ(history[0].content, "what's next");
    EXPECT_EQ(history[1].role, "assistant");
    EXPECT_EQ(history[1].content, kClearDay);
    app.quit();
    EXPECT_TRUE(RuntimeInternals::store(*runtime).is_closed());
}

// Without a tray the chat window opens at start, and its status shows the answer of the one
// start-up check: the model server is asked once, not once more for the window.
TEST(DesktopTray, TheChatOpenedAtStartShowsTheStartupModelCheck) {
    REQUIRE_DESKTOP();
    const std::string model = Settings{}.local_llm_model;
    testing::FakeServer ollama;
    ollama.reply("GET", "/api/tags", {{"models", {{{"name", model}}}}});
    ollama.start();
    TempDir dir;
    auto runtime = make_runtime(dir, ollama.url());
    ASSERT_EQ(RuntimeInternals::local_llm(*runtime).model(), model);
    testing::LogCapture log("tavrin.tray", spdlog::level::info);
    TavrinApp app(Runtime::desktop(runtime), no_bus_notifier());
    app.start();
    ASSERT_FALSE(app.has_tray());
    ChatView* view = app.chat().window();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view->engines_text().toStdString() == "Voice limited · LLM " + model; },
        30'000))
        << view->engines_text().toStdString();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return log.text().find("local model: " + model) != std::string::npos; }, 30'000))
        << log.text();
    // One check: is the server up, and which models does it hold.
    EXPECT_EQ(ollama.requests().size(), 2u);

    // A later opening asks afresh.
    view->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.chat().window() == nullptr; }, 10'000));
    app.open_chat();
    ASSERT_NE(app.chat().window(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ollama.requests().size() == 4u; }, 30'000))
        << ollama.requests().size();
    app.quit();
}

TEST(DesktopTray, AGroceryRequestLandsOnTheListThroughTheRealRouter) {
    REQUIRE_DESKTOP();
    TempDir dir;
    auto runtime = make_runtime(dir);
    TavrinApp app(Runtime::desktop(runtime), no_bus_notifier());
    app.start();
    ChatView* view = app.chat().window();
    ASSERT_NE(view, nullptr);
    QTest::keyClicks(view->entry(), QStringLiteral("add milk and eggs to the grocery list"));
    QTest::keyClick(view->entry(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->thinking_chip() == nullptr && assistant_texts(view).size() >= 3; },
                                20'000));
    const std::string reply = assistant_texts(view).back();
    EXPECT_NE(reply.find("milk"), std::string::npos) << reply;
    EXPECT_NE(reply.find("eggs"), std::string::npos) << reply;
    std::vector<std::string> items;
    for (const auto& item : list_open_items(RuntimeInternals::store(*runtime), "grocery")) items.push_back(item.body);
    EXPECT_EQ(items, (std::vector<std::string>{"milk", "eggs"}));
    app.quit();
}

TEST(DesktopTray, MenuEntriesAndTheWakeToggle) {
    REQUIRE_DESKTOP();
    TempDir dir;
    auto runtime = make_runtime(dir);
    testing::LogCapture log("tavrin.tray", spdlog::level::info);
    TavrinApp app(Runtime::desktop(runtime), no_bus_notifier());
    app.start();

    std::vector<std::string> entries;
    for (QAction* action : app.menu()->actions())
        entries.push_back(action->isSeparator() ? "—" : action->text().toStdString());
    EXPECT_EQ(entries, (std::vector<std::string>{"Open Tavrin", "What's next?", "Calendars…", "Sync calendars now", "—",
                                                 "Listen for “Hey Tavrin”", "Prepare local AI…", "—", "Quit"}));
    ASSERT_NE(app.menu()->defaultAction(), nullptr);
    EXPECT_EQ(app.menu()->defaultAction()->text().toStdString(), "Open Tavrin");

    // A fresh data folder: the wake entry is ticked although the row is absent.
    QAction* wake = app.menu()->actions()[5];
    EXPECT_TRUE(wake->isCheckable());
    EXPECT_TRUE(wake->isChecked());
    wake->trigger();
    EXPECT_EQ(RuntimeInternals::store(*runtime).get_setting("wake_phrase_enabled", ""), "0");
    EXPECT_FALSE(wake->isChecked());
    app.toggle_wake();
    EXPECT_EQ(RuntimeInternals::store(*runtime).get_setting("wake_phrase_enabled", ""), "1");
    EXPECT_TRUE(wake->isChecked());
    // Changed behind the menu's back: the mark follows when the menu opens.
    RuntimeInternals::store(*runtime).set_setting("wake_phrase_enabled", "0");
    emit app.menu()->aboutToShow();
    EXPECT_FALSE(wake->isChecked());

    // What's next without a notification service: the text goes to the log instead.
    app.menu()->actions()[1]->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return log.text().find("what's next: ") != std::string::npos; }, 10'000));
    EXPECT_NE(log.text().find(std::string("what's next: ") + kClearDay), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("Tavrin running (data=" + (dir / "data").string() + " locale=en)"), std::string::npos)
        << log.text();

    // Calendars… opens the calendars window, once.
    app.menu()->actions()[2]->trigger();
    ASSERT_NE(app.calendars().window(), nullptr);
    CalendarView* calendars = app.calendars().window();
    app.menu()->actions()[2]->trigger();
    EXPECT_EQ(app.calendars().window(), calendars);
    EXPECT_EQ(calendars->list()->item(0)->text().toStdString(), "(none yet — import ICS or connect Google/Outlook)");

    // Sync calendars now, with no source: the empty result is logged.
    app.menu()->actions()[3]->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return log.text().find("calendar sync: {}") != std::string::npos; }, 10'000))
        << log.text();

    // A second "Open Tavrin" raises the shown window rather than building another.
    ChatView* first = app.chat().window();
    app.menu()->actions()[0]->trigger();
    EXPECT_EQ(app.chat().window(), first);

    // Quit, from the menu: the store closes and a second quit changes nothing.
    app.menu()->actions().back()->trigger();
    EXPECT_TRUE(RuntimeInternals::store(*runtime).is_closed());
    app.quit();
}

TEST(DesktopTray, PrepareLocalAiReportsAMissingOllama) {
    REQUIRE_DESKTOP();
    TempDir dir;
    auto runtime = make_runtime(dir);
    testing::LogCapture log("tavrin.tray", spdlog::level::info);
    TavrinApp app(Runtime::desktop(runtime), no_bus_notifier());
    app.prepare_local_ai();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return log.text().find("Ollama not available — install/start Ollama, then try again.") != std::string::npos; },
        30'000))
        << log.text();
    app.quit();
}

// A model server that holds every chat request until it is let go, as a slow model does.
struct SlowModel {
    std::mutex mutex;
    std::condition_variable cv;
    int chats = 0;
    bool go = false;

    void serve(testing::FakeServer& server, const std::shared_ptr<SlowModel>& self) {
        server.get("/api/tags", [](const httplib::Request&, httplib::Response& res) {
            testing::reply_json(res, {{"models", {{{"name", "llama3.2:latest"}}}}});
        });
        server.post("/api/chat", [self](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(self->mutex);
            ++self->chats;
            self->cv.notify_all();
            self->cv.wait_for(lock, 60s, [&] { return self->go; });  // hang guard only
            testing::reply_json(res, {{"message", {{"role", "assistant"}, {"content", "Once upon a time."}}}});
        });
    }
    int chat_count() {
        std::lock_guard lock(mutex);
        return chats;
    }
    void let_go() {
        {
            std::lock_guard lock(mutex);
            go = true;
        }
        cv.notify_all();
    }
};

// Quit while a model call is running: quit comes back without waiting for the model, closes
// the store and the windows, and the late answer reaches none of them.
TEST(DesktopTray, QuitDoesNotWaitForASlowModelAndItsLateAnswerIsDropped) {
    REQUIRE_DESKTOP();
    auto model = std::make_shared<SlowModel>();
    testing::FakeServer ollama;
    model->serve(ollama, model);
    ollama.start();
    TempDir dir;
    auto runtime = make_runtime(dir, ollama.url());
    TavrinApp app(Runtime::desktop(runtime), no_bus_notifier());
    app.start();
    ChatView* view = app.chat().window();
    ASSERT_NE(view, nullptr);
    view->ask("tell me a story about a lighthouse", false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->chat_count() == 1; }, 30'000))
        << "the request never reached the model";

    app.quit();
    EXPECT_EQ(app.requests_left_running(), 1u);
    EXPECT_TRUE(app.workers().is_closed());
    EXPECT_TRUE(RuntimeInternals::store(*runtime).is_closed());

    // The model answers after quit; the worker finds the store closed and its window gone, and
    // drops the answer (the sanitizer builds check that it touches nothing destroyed).
    model->let_go();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.workers().running() == 0; }, 30'000));
    QApplication::processEvents();
    EXPECT_EQ(model->chat_count(), 1);
}

TEST(TrayIcon, DrawnWhenNoImageFileServes) {
    REQUIRE_DESKTOP();
    TempDir dir;
    testing::write_file(dir / "brand" / "tavrin-logo.png", "not an image");  // skipped
    const QImage icon = tray_icon_image(dir.path());
    ASSERT_EQ(icon.size(), QSize(64, 64));
    EXPECT_EQ(icon, draw_tray_icon());
    auto at = [&](int x, int y) { return icon.pixelColor(x, y); };
    EXPECT_EQ(at(0, 0).alpha(), 0);                      // transparent corner
    EXPECT_EQ(at(32, 32), QColor(61, 231, 255, 230));    // the centre disc
    EXPECT_GT(at(32, 3).alpha(), 150);                   // the outer ring
    EXPECT_GT(at(32, 11).alpha(), 100);                  // the inner ring
    EXPECT_EQ(at(32, 7).alpha(), 0);                     // between the rings
    EXPECT_EQ(at(32, 20).alpha(), 0);                    // between the inner ring and the disc
    EXPECT_EQ(at(32, 3).red(), 61);
}

TEST(TrayIcon, ImageFilesComeFirstScaledTo64) {
    REQUIRE_DESKTOP();
    TempDir dir;
    fs::create_directories(dir / "launcher");
    QImage blue(16, 16, QImage::Format_ARGB32);
    blue.fill(QColor(0, 0, 255));
    ASSERT_TRUE(blue.save(QString::fromStdString((dir / "launcher" / "tavrin.ico").string()), "ICO"));
    QImage from_ico = tray_icon_image(dir.path());
    EXPECT_EQ(from_ico.size(), QSize(64, 64));
    EXPECT_EQ(from_ico.pixelColor(32, 32), QColor(0, 0, 255));

    fs::create_directories(dir / "brand");
    QImage red(100, 50, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    ASSERT_TRUE(red.save(QString::fromStdString((dir / "brand" / "tavrin-logo.png").string()), "PNG"));
    QImage from_png = tray_icon_image(dir.path());
    EXPECT_EQ(from_png.size(), QSize(64, 64));
    EXPECT_EQ(from_png.format(), QImage::Format_ARGB32);
    EXPECT_EQ(from_png.pixelColor(5, 60), QColor(255, 0, 0));
}

TEST(Notifier, DropsTheToastWhenNoBusAnswers) {
    REQUIRE_DESKTOP();
    Notifier notifier = no_bus_notifier();
    std::string reason;
    notifier.show("Follow-up due: Send proposal", ToastDuration::short_toast,
                  [&](const std::string& why) { reason = why; });
    EXPECT_EQ(reason, "no session bus");

    // From another thread the toast is handed to the GUI thread, and dropped there.
    std::string from_worker;
    std::thread([&] {
        notifier.show("In 15 minutes: Standup", ToastDuration::long_toast,
                      [&](const std::string& why) { from_worker = why; });
    }).join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !from_worker.empty(); }, 5'000));
    EXPECT_EQ(from_worker, "no session bus");
}

// The program itself: `tavrin` in a graphical session becomes the desktop program in the same
// process, runs until SIGTERM or SIGINT and then closes cleanly.
TEST(DesktopProgram, RunsUnderXvfbAndEndsCleanlyOnSignals) {
    if (!xvfb().available()) GTEST_SKIP() << xvfb().skip_reason();
    for (int signal : {SIGTERM, SIGINT}) {
        TempDir dir;
        testing::ChildProcess tavrin({TAVRIN_EXE, "--data-dir", (dir / "data").string()},
                                     testing::desktop_environment(xvfb().display(), dir));
        ASSERT_TRUE(tavrin.wait_for_output("Tavrin running (data=" + (dir / "data").string(), 60s))
            << tavrin.output();
        EXPECT_NE(tavrin.output().find("no system tray"), std::string::npos) << tavrin.output();
        EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(tavrin.pid()) + "/exe"),
                  fs::path(TAVRIN_DESKTOP_EXE));
        tavrin.send_signal(signal);
        const auto status = tavrin.wait(60s);
        ASSERT_TRUE(status.has_value()) << "still running after signal " << signal << ":\n" << tavrin.output();
        EXPECT_EQ(*status, 0) << tavrin.output();
        EXPECT_NE(tavrin.output().find("Tavrin stopped"), std::string::npos) << tavrin.output();
        EXPECT_TRUE(fs::exists(dir / "data" / "tavrin.db"));
        EXPECT_TRUE(fs::exists(dir / "data" / "logs" / "tavrin.log"));
    }
}


// A notification service of our own on a private bus: it records every toast (its text and its
// buttons) and answers with an id, as a desktop's would.
class RecordingNotifications : public QDBusVirtualObject {
  public:
    struct Toast {
        uint id = 0;
        std::string body;
        std::vector<std::string> actions;  // key, label, key, label…
    };
    std::vector<Toast> toasts;

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QStringLiteral("Notify") || message.arguments().size() < 8) return false;
        Toast toast{static_cast<uint>(toasts.size() + 1), message.arguments()[4].toString().toStdString(), {}};
        for (const QString& part : message.arguments()[5].toStringList())
            toast.actions.push_back(part.toStdString());
        toasts.push_back(toast);
        connection.send(message.createReply(QVariant::fromValue(toast.id)));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

    const Toast* find(const std::string& body) const {
        for (const Toast& toast : toasts)
            if (toast.body == body) return &toast;
        return nullptr;
    }
};

// A round trip to the bus: everything this connection sent before has been routed, and all it
// was sent before has arrived.
void round_trip(QDBusConnection& connection) {
    connection.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                   QStringLiteral("/org/freedesktop/DBus"),
                                                   QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
}

// The toasts' answers have reached the app's connection and its GUI thread.
void settle(QDBusConnection& service, QDBusConnection app) {
    round_trip(service);
    round_trip(app);
    QCoreApplication::processEvents();
}

// A user presses a toast's button: the service says so on the bus.
void press(QDBusConnection& from, uint id, const char* key) {
    QDBusMessage pressed = QDBusMessage::createSignal(QString::fromLatin1(Notifier::PATH),
                                                      QString::fromLatin1(Notifier::INTERFACE),
                                                      QStringLiteral("ActionInvoked"));
    pressed << id << QString::fromLatin1(key);
    from.send(pressed);
    round_trip(from);
}

TEST(ReminderToasts, CarryTheirButtonsAndSnoozeAndPaidDoWhatTheySay) {
    REQUIRE_DESKTOP();
    TempDir dir;
    const std::string address = "unix:path=" + (dir / "bus").string();
    if (!fs::exists("/usr/bin/dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
    testing::ChildProcess bus({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address",
                               "--address=" + address});
    ASSERT_TRUE(bus.wait_for_output("unix:path=", 10s)) << "dbus-daemon did not start: " << bus.output();

    QDBusConnection service_bus = QDBusConnection::connectToBus(QString::fromStdString(address), "toast-service");
    ASSERT_TRUE(service_bus.isConnected());
    RecordingNotifications notifications;
    ASSERT_TRUE(service_bus.registerVirtualObject(QString::fromLatin1(Notifier::PATH), &notifications));
    ASSERT_TRUE(service_bus.registerService(QString::fromLatin1(Notifier::SERVICE)));

    auto runtime = make_runtime(dir);
    TavrinApp app(Runtime::desktop(runtime), Notifier(QDBusConnection::connectToBus(QString::fromStdString(address), "tavrin-app")));
    // A task due a minute ago and a bill due in two days, reminded of at 10:00 today.
    const auto now = std::chrono::floor<std::chrono::minutes>(local_now());
    const auto ten = std::chrono::floor<std::chrono::days>(now) + std::chrono::hours{10};
    add_task(RuntimeInternals::store(*runtime), "Send proposal", format_local(ten - std::chrono::minutes{1}));
    add_bill(RuntimeInternals::store(*runtime), "Netflix", 15.99, format_local(std::chrono::floor<std::chrono::days>(now) + std::chrono::days{2}));
    ASSERT_EQ(RuntimeInternals::reminders(*runtime).tick(ten).size(), 2u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifications.toasts.size() == 2; }, 10'000));
    const auto* task = notifications.find("Follow-up due: Send proposal");
    const auto* bill = notifications.find("Bill due in 2 days: Netflix — $15.99");
    ASSERT_TRUE(task != nullptr && bill != nullptr);
    EXPECT_EQ(task->actions, (std::vector<std::string>{"snooze", "Snooze 10 minutes", "done", "Done"}));
    EXPECT_EQ(bill->actions, (std::vector<std::string>{"snooze", "Snooze 10 minutes", "paid", "Paid"}));
    settle(service_bus, QDBusConnection(QStringLiteral("tavrin-app")));

    // Another program on the bus cannot press the buttons.
    QDBusConnection intruder = QDBusConnection::connectToBus(QString::fromStdString(address), "intruder");
    press(intruder, bill->id, "paid");

    // Snooze: confirmed in a toast, and the reminder comes back once, ten minutes later.
    const uint task_id = task->id, bill_id = bill->id;
    press(service_bus, task_id, "snooze");
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifications.toasts.size() == 3; }, 10'000));
    EXPECT_TRUE(notifications.toasts[2].body.starts_with("Snoozed: Send proposal — I’ll remind you again "))
        << notifications.toasts[2].body;
    EXPECT_EQ(list_bills(RuntimeInternals::store(*runtime), true).size(), 1u) << "the intruder's press was taken";
    EXPECT_EQ(due_snoozes(RuntimeInternals::store(*runtime), format_local(now + std::chrono::minutes{9})).size(), 0u);
    EXPECT_EQ(due_snoozes(RuntimeInternals::store(*runtime), format_local(now + std::chrono::minutes{10})).size(), 1u);
    RuntimeInternals::reminders(*runtime).tick(now + std::chrono::minutes{10});
    RuntimeInternals::reminders(*runtime).tick(now + std::chrono::minutes{11});
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifications.toasts.size() == 4; }, 10'000));
    EXPECT_EQ(notifications.toasts[3].body, "Reminder: Send proposal");
    EXPECT_EQ(notifications.toasts[3].actions, (std::vector<std::string>{"snooze", "Snooze 10 minutes", "done", "Done"}));
    settle(service_bus, QDBusConnection(QStringLiteral("tavrin-app")));

    // Paid: the bill is marked paid, and the toast says so.
    press(service_bus, bill_id, "paid");
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifications.toasts.size() == 5; }, 10'000));
    EXPECT_EQ(notifications.toasts[4].body, "Marked paid: Netflix.");
    EXPECT_TRUE(list_bills(RuntimeInternals::store(*runtime), true).empty());
    // A second press of the same toast does nothing more.
    press(service_bus, bill_id, "paid");
    press(service_bus, notifications.toasts[3].id, "done");
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifications.toasts.size() == 6; }, 10'000));
    EXPECT_EQ(notifications.toasts[5].body, "Marked done: Send proposal");
    QDBusConnection::disconnectFromBus("intruder");
    QDBusConnection::disconnectFromBus("tavrin-app");
    service_bus.unregisterService(QString::fromLatin1(Notifier::SERVICE));
    QDBusConnection::disconnectFromBus("toast-service");
}

// With a notification area the program starts there: its icon docks and is drawn, no window
// opens, and on SIGTERM the icon leaves the tray before the program ends cleanly.
TEST(DesktopProgram, WithANotificationAreaItLivesInTheTray) {
    if (!xvfb().available()) GTEST_SKIP() << xvfb().skip_reason();
    testing::TrayHost tray(xvfb().display());
    TempDir dir;
    auto environment = testing::desktop_environment(xvfb().display(), dir);
    environment["TAVRIN_REPORT_FIRST_FRAME"] = "1";
    testing::ChildProcess tavrin({TAVRIN_EXE, "--data-dir", (dir / "data").string()}, environment);
    ASSERT_TRUE(tavrin.wait_for_output("Tavrin running (data=", 60s)) << tavrin.output();
    ASSERT_TRUE(tray.wait_for_docked(1, 30s)) << tavrin.output();
    // The icon's own paint is the program's first frame.
    ASSERT_TRUE(tavrin.wait_for_output("first frame", 30s)) << tavrin.output();
    EXPECT_TRUE(QTest::qWaitFor([&] { return tray.icon_drawn(); }, 10'000));
    EXPECT_EQ(tavrin.output().find("no system tray"), std::string::npos) << tavrin.output();
    tavrin.send_signal(SIGTERM);
    const auto status = tavrin.wait(60s);
    ASSERT_TRUE(status.has_value()) << tavrin.output();
    EXPECT_EQ(*status, 0) << tavrin.output();
    EXPECT_TRUE(tray.wait_for_docked(0, 10s));
}

}  // namespace
}  // namespace tavrin
