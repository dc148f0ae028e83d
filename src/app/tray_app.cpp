#include "app/tray_app.hpp"

#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <utility>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>

#include "app/background_jobs.hpp"
#include "app/runtime.hpp"
#include "i18n/locale.hpp"
#include "platform/browser.hpp"
#include "services/reminders.hpp"
#include "ui/calendar_window.hpp"
#include "ui/chat_window.hpp"
#include "ui/first_frame.hpp"
#include "ui/theme.hpp"
#include "ui/workers.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace tavrin {
namespace fs = std::filesystem;

namespace {

constexpr int kIconSize = 64;
constexpr std::size_t kWhatsNextToastChars = 200;

std::shared_ptr<spdlog::logger> log() { return get_logger("tavrin.tray"); }

QString q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// The local model server is asked once at start. The chat window that opens at start (where the
// desktop has no notification area) shows that answer rather than asking the server again; a
// chat window opened later asks afresh.
struct StartupModelCheck {
    std::mutex mutex;
    std::shared_future<bool> for_first_chat;  // taken by the first chat's warm-up
};

namespace {

ChatBackend chat_backend(const DesktopBackend& desktop,
                         const std::shared_ptr<StartupModelCheck>& startup_check) {
    ChatBackend backend;
    // The workers hold the runtime (through the desktop's functions), so a request still running
    // at quit finds its services.
    backend.ask = desktop.ask;
    // The compose window's Send: the mail service's sentence, or its failure (shown as "Send
    // failed: …").
    backend.send_email = desktop.send_email;
    backend.check_local_model = [ready_now = desktop.local_model_ready, model = desktop.local_model,
                                 startup_check]() -> std::optional<std::string> {
        std::shared_future<bool> at_start;
        {
            std::lock_guard lock(startup_check->mutex);
            at_start = std::exchange(startup_check->for_first_chat, {});
        }
        const bool ready =
            at_start.valid() ? at_start.get() : ready_now();
        if (ready) return model();
        return std::nullopt;
    };
    backend.speak_replies = [setting = desktop.setting] { return setting("speak_replies", "1") == "1"; };
    backend.set_speak_replies = [set_setting = desktop.set_setting](bool on) {
        set_setting("speak_replies", on ? "1" : "0");
    };
    backend.wake_phrase_enabled = [setting = desktop.setting] {
        return setting("wake_phrase_enabled", "1") == "1";
    };
    return backend;
}

// SIGTERM and SIGINT end the event loop through a socket pair, so the handler itself only writes
// one byte.
int g_signal_fd = -1;

void on_quit_signal(int) {
    if (g_signal_fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] auto written = write(g_signal_fd, &byte, 1);
    }
}

class QuitOnSignals {
  public:
    explicit QuitOnSignals(std::function<void()> quit) {
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_) != 0) {
            log()->warn("cannot watch for SIGTERM/SIGINT: {}", std::strerror(errno));
            fds_[0] = fds_[1] = -1;
            return;
        }
        notifier_ = std::make_unique<QSocketNotifier>(fds_[0], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                         [this, quit = std::move(quit)] {
                             char byte = 0;
                             [[maybe_unused]] auto got = read(fds_[0], &byte, 1);
                             log()->info("quit signal received");
                             quit();
                         });
        g_signal_fd = fds_[1];
        struct sigaction action {};
        action.sa_handler = on_quit_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &action, &old_term_);
        sigaction(SIGINT, &action, &old_int_);
    }
    ~QuitOnSignals() {
        if (fds_[0] < 0) return;
        sigaction(SIGTERM, &old_term_, nullptr);
        sigaction(SIGINT, &old_int_, nullptr);
        g_signal_fd = -1;
        notifier_.reset();
        close(fds_[0]);
        close(fds_[1]);
    }
    QuitOnSignals(const QuitOnSignals&) = delete;
    QuitOnSignals& operator=(const QuitOnSignals&) = delete;

  private:
    int fds_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
    struct sigaction old_term_ {};
    struct sigaction old_int_ {};
};

}  // namespace

QImage draw_tray_icon() {
    QImage image(kIconSize, kIconSize, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // A ring of width 2 inscribed in the pixel box (a, a)–(b, b): the pen runs one pixel inside
    // the box's outer edge.
    auto ring = [&](int a, int b, int alpha) {
        QPen pen(QColor(61, 231, 255, alpha));
        pen.setWidthF(2.0);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(a + 1.0, a + 1.0, b - a - 1.0, b - a - 1.0));
    };
    ring(2, 62, 220);
    ring(10, 54, 160);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(61, 231, 255, 230));
    painter.drawEllipse(QRectF(24.0, 24.0, 17.0, 17.0));
    painter.end();
    return image;
}

QImage tray_icon_image(const fs::path& root) {
    std::error_code ec;
    for (const fs::path& file : {root / "brand" / "tavrin-logo.png", root / "launcher" / "tavrin.ico"}) {
        if (!fs::is_regular_file(file, ec)) continue;
        QImage image(QString::fromStdString(file.string()));
        if (image.isNull()) continue;  // unreadable: the next one
        return image.convertToFormat(QImage::Format_ARGB32)
            .scaled(kIconSize, kIconSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return draw_tray_icon();
}

namespace {

// The calendars window's view of the calendar service. Each function holds the runtime, so a
// worker that outlives the window still finds it.
CalendarActions calendar_actions(const DesktopBackend& desktop) {
    CalendarActions a;
    a.list_sources = [sources = desktop.calendar_sources] {
        std::vector<CalendarSourceLine> lines;
        for (const CalendarSourceView& s : sources()) lines.push_back({s.id, s.kind, s.label, s.last_sync_at});
        return lines;
    };
    a.import_file = desktop.import_calendar_file;
    a.add_url = desktop.add_calendar_url;
    a.connect_google = [connect = desktop.connect_calendar] { return std::to_string(connect("google")); };
    a.connect_outlook_desktop = [connect = desktop.connect_calendar] {
        return std::to_string(connect("outlook"));
    };
    a.connect_outlook_graph = [connect = desktop.connect_calendar] {
        return std::to_string(connect("outlook_graph"));
    };
    a.sync_all = desktop.sync_calendars;
    return a;
}

}  // namespace

TavrinApp::TavrinApp(DesktopBackend backend, Notifier notifier)
    : backend_(std::move(backend)),
      notifier_(std::move(notifier)),
      startup_check_(std::make_shared<StartupModelCheck>()),
      workers_(std::make_unique<Workers>()) {
    chat_ = std::make_unique<ChatWindow>(chat_backend(backend_, startup_check_), *workers_);
    calendars_ = std::make_unique<CalendarWindow>(calendar_actions(backend_), *workers_);
    // A Microsoft 365 sign-in needs the user to enter a code in a browser: the browser opens at
    // the address, and a toast and the calendars window's status line carry the code, whichever
    // window started the sign-in. The code never reaches the log; without a notification service
    // it goes to standard output.
    backend_.on_microsoft_sign_in_code(
        [notifier = notifier_, in_window = calendars_->notice_from_any_thread()](
            const std::string& message, const std::string& code, const std::string& address) {
            try {
                open_in_browser(address);
            } catch (const std::exception& e) {
                log()->warn("opening the Microsoft sign-in page failed: {}", e.what());
            }
            const std::string text =
                message.empty() ? "Open " + address + " and enter the code " + code : message;
            in_window(text);
            notifier.show(text, ToastDuration::long_toast, [text](const std::string&) {
                std::fprintf(stdout, "%s\n", printable_for_terminal(text).c_str());
                std::fflush(stdout);
            });
        });
    menu_ = std::make_unique<QMenu>();
    // The check mark follows the settings row each time the menu opens.
    QObject::connect(menu_.get(), &QMenu::aboutToShow, menu_.get(), [this] {
        if (wake_action_ != nullptr) wake_action_->setChecked(wake_enabled());
        refresh_tooltip();
    });
    // The tooltip tells how the background jobs went; it follows them once a minute.
    auto* tooltip_timer = new QTimer(menu_.get());
    QObject::connect(tooltip_timer, &QTimer::timeout, menu_.get(), [this] { refresh_tooltip(); });
    tooltip_timer->start(60'000);
    // Toasts for reminders, with their buttons (snooze, done, paid, taken); the notifier is
    // copied and the runtime held weakly, so a late firing or a late press never reaches a gone
    // app. What a button did is confirmed in a toast of its own.
    backend_.add_reminder_listener([notifier = notifier_, dismissed = backend_.reminder_dismissed,
                                    act = backend_.reminder_act](const ReminderFire& fire,
                                                                 const std::string& message) {
        if (!fire.toast) return;
        std::vector<ToastAction> actions;
        for (const ReminderAction& action : reminder_actions(fire))
            actions.push_back({action.key, action.label});
        notifier.show(message, ToastDuration::short_toast, std::move(actions),
                      [notifier, dismissed, act, fire](const std::string& key) {
                          if (key.empty()) {
                              dismissed(fire);
                              return;
                          }
                          const std::string done = act(fire, key);
                          if (done.empty()) return;  // the program is gone
                          log()->info("reminder {}: {}", key, fire.kind);
                          notifier.show(done, ToastDuration::short_toast);
                      });
    });
}

TavrinApp::~TavrinApp() { shutdown(); }

bool TavrinApp::wake_enabled() const {
    try {
        return backend_.setting("wake_phrase_enabled", "1") == "1";
    } catch (const std::exception& e) {
        log()->warn("reading wake_phrase_enabled failed: {}", e.what());
        return true;
    }
}

void TavrinApp::refresh_tooltip() {
    if (!tray_) return;
    std::string tip = t("app.name");
    try {
        for (const JobRun& run : backend_.job_runs())
            tip += "\n" + job_line(run);
    } catch (const std::exception& e) {
        log()->debug("reading the background jobs' last runs failed: {}", e.what());
    }
    tray_->setToolTip(q(tip));
}

void TavrinApp::refresh_menu() {
    try {
        menu_->clear();
        QAction* open = menu_->addAction(q(t("tray.open")), [this] { open_chat(); });
        menu_->setDefaultAction(open);
        menu_->addAction(q(t("tray.whats_next")), [this] { whats_next(); });
        menu_->addAction(q(t("tray.calendars")), [this] { open_calendars(); });
        menu_->addAction(q(t("tray.sync_calendars")), [this] { sync_calendars(); });
        menu_->addSeparator();
        wake_action_ = menu_->addAction(q(t("tray.wake_listen")), [this] { toggle_wake(); });
        wake_action_->setCheckable(true);
        wake_action_->setChecked(wake_enabled());
        menu_->addAction(q(t("tray.prepare_local_ai")), [this] { prepare_local_ai(); });
        menu_->addSeparator();
        menu_->addAction(q(t("tray.quit")), [this] { quit(); });
        if (tray_) tray_->setContextMenu(menu_.get());
        refresh_tooltip();
    } catch (const std::exception& e) {
        log()->warn("menu refresh failed: {}", e.what());
    }
}

void TavrinApp::start() {
    if (started_) return;
    started_ = true;
    refresh_menu();

    // The local model check's answer, found by the background work.
    model_check_ = std::make_shared<std::promise<bool>>();
    std::shared_future<bool> model_ready = model_check_->get_future().share();
    log()->info("wake phrase {}: voice is not available in this build, nothing listens",
                wake_enabled() ? "on" : "off");

    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        QApplication::setQuitOnLastWindowClosed(false);
        tray_ = std::make_unique<QSystemTrayIcon>(QIcon(QPixmap::fromImage(tray_icon_image(app_root()))));
        QObject::connect(tray_.get(), &QSystemTrayIcon::activated, tray_.get(),
                         [this](QSystemTrayIcon::ActivationReason reason) {
                             if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                                 open_chat();
                         });
        refresh_menu();
        tray_->show();
        start_background_work();
    } else {
        // Without a notification area the chat window is the program: it opens now, and closing
        // the last window quits.
        log()->warn("the desktop has no system tray; opening the chat window instead");
        QApplication::setQuitOnLastWindowClosed(true);
        {
            std::lock_guard lock(startup_check_->mutex);
            startup_check_->for_first_chat = model_ready;
        }
        open_chat();
        // The window's first frame comes first: the background work (a model check that loads
        // the network library, the loops' first reads of the store) starts once it is on
        // screen, or after a second should it never be drawn.
        auto begin = [this, alive = QPointer<QMenu>(menu_.get())] {
            if (alive) start_background_work();
        };
        after_first_frame(begin);
        QTimer::singleShot(1000, menu_.get(), begin);
    }
    log()->info("Tavrin running (data={} locale={})", backend_.data_dir.string(), backend_.locale);
}

void TavrinApp::start_background_work() {
    if (background_started_ || stopped_) return;
    background_started_ = true;
    // Is the local model server there? Only a check; nothing is downloaded.
    workers_->start([ready_now = backend_.local_model_ready, model = backend_.local_model,
                     checked = model_check_](const WorkerLink&) {
        bool ready = false;
        try {
            ready = ready_now();
            log()->info("local model: {}", ready ? model() : std::string("not available"));
        } catch (const std::exception& e) {
            log()->warn("local model check failed: {}", e.what());
        }
        checked->set_value(ready);
    });
    backend_.start_jobs();
}

int TavrinApp::run() {
    start();
    const int status = QApplication::exec();
    shutdown();
    return status;
}

void TavrinApp::open_chat() { chat_->open(); }

void TavrinApp::open_calendars() { calendars_->open(); }

void TavrinApp::whats_next() {
    std::string text;
    try {
        text = backend_.whats_next();
    } catch (const std::exception& e) {
        log()->warn("what's next failed: {}", e.what());
        return;
    }
    notifier_.show(utf8_prefix(text, kWhatsNextToastChars), ToastDuration::long_toast,
                   [text](const std::string&) { log()->info("what's next: {}", text); });
}

void TavrinApp::sync_calendars() {
    workers_->start([sync = backend_.sync_calendars](const WorkerLink&) {
        try {
            log()->info("calendar sync: {}", sync());
        } catch (const std::exception& e) {
            log()->warn("calendar sync failed: {}", e.what());
        }
    });
}

void TavrinApp::toggle_wake() {
    const bool on = !wake_enabled();
    try {
        backend_.set_setting("wake_phrase_enabled", on ? "1" : "0");
    } catch (const std::exception& e) {
        log()->warn("saving wake_phrase_enabled failed: {}", e.what());
        return;
    }
    if (wake_action_ != nullptr) wake_action_->setChecked(on);
    log()->info("Hey Tavrin wake listen: {}", on ? "True" : "False");
    log()->info("voice is not available in this build; the wake phrase takes effect once it is");
    notifier_.show(t(on ? "toast.wake_on" : "toast.wake_off"), ToastDuration::short_toast);
}

void TavrinApp::prepare_local_ai() {
    workers_->start([prepare = backend_.prepare_local_model, model = backend_.local_model,
                     notifier = notifier_](const WorkerLink& link) {
        std::string message;
        try {
            if (prepare())
                message = t("toast.local_ai_ready", {{"model", model()}});
            else
                message = t("toast.ollama_unavailable");
        } catch (const std::exception& e) {
            log()->warn("preparing the local model failed: {}", e.what());
            message = t("toast.ollama_unavailable");
        }
        log()->info("{}", message);
        link.post([notifier, message] { notifier.show(message, ToastDuration::short_toast); });
    });
}

void TavrinApp::quit() {
    shutdown();
    QCoreApplication::quit();
}

void TavrinApp::shutdown() {
    if (stopped_) return;
    stopped_ = true;
    // A chat window still waiting for the start-up model check gets its answer: none was made.
    if (model_check_ && !background_started_) model_check_->set_value(false);
    background_started_ = true;
    backend_.stop_jobs();
    // No request result reaches a window or the application object from here on; requests
    // still running hold the runtime themselves and find the store closed.
    requests_left_running_ = workers_->close(QUIT_WAIT_FOR_REQUESTS);
    if (tray_) tray_->hide();
    chat_.reset();  // closes the chat and compose windows
    backend_.close();
    log()->info("Tavrin stopped");
}

int run_tray_app(int& argc, char** argv, Settings settings) {
    // The program's threads mostly sleep; two malloc arenas serve them all, rather than one
    // more per thread that touches the heap.
    mallopt(M_ARENA_MAX, 2);
    // The runtime (database, services) needs no Qt: it is built while Qt connects to the display
    // and loads its plugins. Its failures come out of get() below, as before.
    std::future<std::shared_ptr<Runtime>> building = std::async(
        std::launch::async, [&settings] { return std::make_shared<Runtime>(std::move(settings)); });
    QApplication qt(argc, argv);
    // Start-up leaves freed memory behind (the schema check, style sheets, the first layout);
    // it goes back to the system once the first window is on screen. Installed before the
    // first-frame marker, so it runs after the marker.
    after_first_frame([] { malloc_trim(0); });
    report_first_frame_when_asked();
    QApplication::setApplicationName(QStringLiteral("Tavrin"));
    QApplication::setApplicationVersion(QString::fromLatin1(kAppVersion));
    TavrinApp app(Runtime::desktop(building.get()));
    QuitOnSignals quit_on_signals([&app] { app.quit(); });
    // With a notification area no window opens at start: the memory goes back once the loop runs.
    QTimer::singleShot(0, &qt, [&app] {
        if (app.has_tray()) malloc_trim(0);
    });
    const int status = app.run();
    if (app.requests_left_running() > 0) {
        // A request (a model call may take minutes) is still running on a worker. The store is
        // closed and nothing is left to save; end here rather than destroy the objects the
        // worker may still use.
        spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

}  // namespace tavrin
