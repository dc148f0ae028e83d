// The running desktop program: an icon with a menu in the notification area, the chat window it
// opens, toasts, and the background loops. Where the desktop has no notification area, the chat
// window opens at start instead and closing the last window quits.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <future>
#include <memory>

#include <QImage>

#include "app/front_ends.hpp"
#include "app/notifier.hpp"
#include "config/settings.hpp"

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace tavrin {

class ChatWindow;
class CalendarWindow;
struct StartupModelCheck;
class Workers;

// How long quit waits for running requests before it leaves them to finish on their own.
inline constexpr std::chrono::milliseconds QUIT_WAIT_FOR_REQUESTS{2000};

// The tray icon's image: brand/tavrin-logo.png, then launcher/tavrin.ico under `root` (the first
// that loads, as RGBA scaled to 64 × 64), else the drawn mark: on transparency, a ring of width 2
// in the box (2, 2)–(62, 62) in #3DE7FF at alpha 220, a second in (10, 10)–(54, 54) at alpha
// 160, and a disc in (24, 24)–(40, 40) at alpha 230.
QImage tray_icon_image(const std::filesystem::path& root);
QImage draw_tray_icon();

class TavrinApp {
  public:
    // Needs a QApplication. Builds the chat window object (not shown) and the menu; nothing runs
    // until start().
    explicit TavrinApp(DesktopBackend backend, Notifier notifier = Notifier{});
    ~TavrinApp();  // quits when still running
    TavrinApp(const TavrinApp&) = delete;
    TavrinApp& operator=(const TavrinApp&) = delete;

    // The start-up sequence without the event loop: refreshes the menu, shows the tray icon (or,
    // without a notification area, the chat window, whose warm-up shows the local-model check's
    // answer instead of asking again) and logs "Tavrin running (…)". The background work (that
    // check, the reminder loop and the calendars' background synchronisation) starts with the
    // tray icon, or once the chat window's first frame is on screen. Once only.
    void start();
    // start(), then the event loop until quit; returns the loop's exit status.
    int run();

    // Rebuilds the menu with texts looked up afresh and sets the icon's tooltip again.
    // The application name and each background job's last run.
    void refresh_tooltip();
    void refresh_menu();

    // The menu's actions.
    void open_chat();
    void open_calendars();
    void whats_next();
    // Synchronises every calendar source on a worker and logs the result.
    void sync_calendars();
    void toggle_wake();
    void prepare_local_ai();
    // Stops the loops and the request workers (waiting up to QUIT_WAIT_FOR_REQUESTS for running
    // ones), closes the windows and the store, and ends the event loop. Idempotent.
    void quit();

    // The settings row wake_phrase_enabled ("1" or absent means on).
    bool wake_enabled() const;
    bool has_tray() const { return tray_ != nullptr; }
    QSystemTrayIcon* tray_icon() const { return tray_.get(); }
    QMenu* menu() const { return menu_.get(); }
    ChatWindow& chat() const { return *chat_; }
    CalendarWindow& calendars() const { return *calendars_; }
    // The request workers of the tray, the chat and the compose windows.
    Workers& workers() const { return *workers_; }
    // How many requests were still running when quit stopped waiting for them.
    std::size_t requests_left_running() const { return requests_left_running_; }

  private:
    void shutdown();
    // The local-model check, the reminder loop and the calendar loop. Once only; never after
    // shutdown.
    void start_background_work();

    DesktopBackend backend_;
    Notifier notifier_;
    std::shared_ptr<StartupModelCheck> startup_check_;  // shared with the chat's backend
    std::unique_ptr<Workers> workers_;  // before the windows, which start work on it
    std::unique_ptr<ChatWindow> chat_;
    std::unique_ptr<CalendarWindow> calendars_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    QAction* wake_action_ = nullptr;
    std::shared_ptr<std::promise<bool>> model_check_;  // the start-up check's answer
    bool started_ = false;
    bool background_started_ = false;
    bool stopped_ = false;
    std::size_t requests_left_running_ = 0;
};

// The `tavrin` desktop start: a QApplication, one Runtime from `settings` and a TavrinApp run
// until Quit, SIGTERM or SIGINT. Runtime failures propagate. When requests are still running at
// quit, the process ends at once after the store has closed and the logs are flushed, so that
// no worker runs while the program's static objects are destroyed.
int run_tray_app(int& argc, char** argv, Settings settings);

}  // namespace tavrin
