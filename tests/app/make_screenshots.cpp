// Renders the windows of the real program to PNG files in the folder given as the first argument
// (default docs/screenshots):
//   chat.png               the chat window after two requests
//   chat-screen.png        the whole screen with the chat window on it
//   chat-long-address.png  a question and a reply that carry long web addresses
//   chat-markdown.png      a reply written in Markdown, rendered
//   compose.png            the compose window a drafted e-mail opens
//   calendars.png          the calendars window with a file, a subscription and Outlook desktop
// A Runtime in a temporary data folder, with a few events and a task, answers every request
// through the router; no keys are configured, so the local command engine answers, and a local
// model server on 127.0.0.1 (a canned one) answers the open questions. Run it under Xvfb with a
// laptop-sized screen (one command line):
//   QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1366x768x24"
//       build/tests/app/app_screenshots docs/screenshots
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>

#include <QApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QScreen>
#include <QThread>

#include "app/notifier.hpp"
#include "app/runtime_internals.hpp"
#include "app/tray_app.hpp"
#include "calendar/calendar_service.hpp"
#include "calendar/calendar_tables.hpp"
#include "db/store.hpp"
#include "services/task_table.hpp"
#include "support/fake_server.hpp"
#include "support/temp_dir.hpp"
#include "ui/calendar_window.hpp"
#include "ui/chat_window.hpp"
#include "ui/widgets.hpp"
#include "util/time_text.hpp"

namespace {

bool wait_for(const std::function<bool()>& done) {
    QDeadlineTimer deadline(20'000);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

void settle() {
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QThread::msleep(5);
    }
}

bool save_pixmap(const QPixmap& pixmap, const std::filesystem::path& file) {
    if (!pixmap.save(QString::fromStdString(file.string()), "PNG")) {
        std::cerr << "could not write " << file << "\n";
        return false;
    }
    std::cout << "wrote " << file << " (" << pixmap.width() << "x" << pixmap.height() << ")\n";
    return true;
}

bool save(QWidget* window, const std::filesystem::path& file) {
    settle();
    return save_pixmap(window->grab(), file);
}

// The whole screen the window is on, as the user sees it.
bool save_screen(QWidget* window, const std::filesystem::path& file) {
    settle();
    QScreen* screen = window->screen();
    return screen != nullptr && save_pixmap(screen->grabWindow(0), file);
}

constexpr const char* kAddressReply =
    "Your booking is confirmed. The details are at "
    "https://www.example-travel.com/bookings/confirmation/2026/03/14/"
    "reference-TVR-88213-ZX/details?lang=en&return=summary — keep the page handy.";

constexpr const char* kMarkdownReply =
    "**Tomorrow** is a busy one:\n\n"
    "1. **09:30** Standup with the design team (Zoom)\n"
    "2. **12:30** Lunch with Sam at *Café Rio*\n"
    "3. Send the proposal to Jordan by `15:00`\n\n"
    "Say `prep me` before the standup, or see [the team page](https://example.com/team).";

constexpr const char* kDraftReply =
    "Subject: Moving our review to Friday\n\n"
    "Hi Jordan,\n\n"
    "Could we move our review to Friday? The proposal will be with you by Thursday afternoon, "
    "so we would both have a day to read it first.\n\n"
    "Best regards";

// A local model server that answers the open questions with canned replies.
void serve_model(tavrin::testing::FakeServer& server) {
    server.get("/api/tags", [](const httplib::Request&, httplib::Response& res) {
        tavrin::testing::reply_json(res, {{"models", {{{"name", "llama3.2:latest"}}}}});
    });
    server.post("/api/chat", [](const httplib::Request& req, httplib::Response& res) {
        const std::string body = req.body;
        const char* reply = body.find("booking") != std::string::npos ? kAddressReply
                            : body.find("draft") != std::string::npos ? kDraftReply
                                                                      : kMarkdownReply;
        tavrin::testing::reply_json(res, {{"message", {{"role", "assistant"}, {"content", reply}}}});
    });
}

}  // namespace

int main(int argc, char** argv) {
    using namespace std::chrono;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication qt(argc, argv);
    const std::filesystem::path out = argc > 1 ? argv[1] : "docs/screenshots";
    std::filesystem::create_directories(out);

    tavrin::testing::TempDir dir;
    tavrin::Settings settings;
    settings.data_dir = dir / "data";
    settings.ensure_dirs();
    tavrin::testing::FakeServer model;
    serve_model(model);
    model.start();
    settings.ollama_url = model.url();
    // Tomorrow's date, for appointments at readable times.
    const std::string tomorrow = tavrin::local_text(system_clock::now() + 24h).substr(0, 10);
    {
        tavrin::Store seed(settings.db_path());
        seed.set_setting("ui_locale", "en");
        add_event(seed, "Standup with the design team", tomorrow + "T09:30:00", std::nullopt, "local", {},
                       "Zoom");
        add_event(seed, "Lunch with Sam", tomorrow + "T12:30:00", std::nullopt, "local", {}, "Café Rio");
        add_task(seed, "Send the proposal to Jordan", tomorrow + "T15:00:00");
    }
    auto runtime = std::make_shared<tavrin::Runtime>(std::move(settings));
    tavrin::TavrinApp app(tavrin::Runtime::desktop(runtime), tavrin::Notifier(QDBusConnection::connectToBus(
                                       QStringLiteral("unix:path=/nonexistent/tavrin-bus"), QStringLiteral("none"))));
    app.start();  // no notification area offscreen or under plain Xvfb: the chat window opens
    tavrin::ChatView* view = app.chat().window();
    if (view == nullptr || !wait_for([&] { return !view->engines_text().isEmpty(); })) return 1;

    // A fresh chat window, for a picture of one exchange.
    auto reopen = [&] {
        view->close();
        if (!wait_for([&] { return app.chat().window() == nullptr; })) return false;
        app.open_chat();
        view = app.chat().window();
        return view != nullptr && wait_for([&] { return !view->engines_text().isEmpty(); });
    };
    auto ask = [&](const char* request) {
        const auto before = view->bubbles()->messages().size();
        view->ask(request, false);
        return wait_for([&] {
            return view->thinking_chip() == nullptr && view->bubbles()->messages().size() == before + 2;
        });
    };
    for (const char* request : {"what's next", "add milk and eggs to the grocery list"}) {
        if (!ask(request)) return 1;
    }
    view->bubbles()->scroll_to_end();
    if (!save(view, out / "chat.png")) return 1;
    if (!save_screen(view, out / "chat-screen.png")) return 1;

    if (!reopen()) return 1;
    if (!ask("Where can I see my booking from "
             "https://www.example-travel.com/bookings/confirmation/2026/03/14/reference-TVR-88213-ZX ?"))
        return 1;
    view->bubbles()->scroll_to_end();
    if (!save(view, out / "chat-long-address.png")) return 1;

    if (!reopen()) return 1;
    if (!ask("How does tomorrow look? Give me a short overview.")) return 1;
    view->bubbles()->scroll_to_end();
    if (!save(view, out / "chat-markdown.png")) return 1;

    if (!reopen()) return 1;
    // A draft in the reply opens the compose window over the chat.
    if (!ask("draft email to Jordan about moving our review to Friday")) return 1;
    if (!wait_for([&] { return app.chat().compose() != nullptr && app.chat().compose()->window() != nullptr; }))
        return 1;
    if (!save(app.chat().compose()->window(), out / "compose.png")) return 1;

    // Three calendar sources through the real service: a file, a subscription served here, and
    // Outlook desktop (kept, though it cannot synchronise on this system).
    const std::string ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Example//Team//EN\r\n"
                            "BEGIN:VEVENT\r\nUID:weekly-review@example.com\r\nDTSTART:" +
                            tomorrow.substr(0, 4) + tomorrow.substr(5, 2) + tomorrow.substr(8, 2) +
                            "T140000\r\nDTEND:" + tomorrow.substr(0, 4) + tomorrow.substr(5, 2) +
                            tomorrow.substr(8, 2) +
                            "T150000\r\nRRULE:FREQ=WEEKLY\r\nSUMMARY:Weekly review\r\nEND:VEVENT\r\n"
                            "END:VCALENDAR\r\n";
    tavrin::testing::write_file(dir / "team.ics", ics);
    tavrin::testing::FakeServer feed;
    feed.get("/holidays.ics", [ics](const httplib::Request&, httplib::Response& res) {
        res.set_content(ics, "text/calendar; charset=utf-8");
    });
    feed.start();
    try {
        runtime->calendar().import_ics_file((dir / "team.ics").string(), "Team");
        runtime->calendar().add_ics_url(feed.url() + "/holidays.ics", "Public holidays");
        runtime->calendar().connect("outlook");
    } catch (const std::exception& e) {
        std::cout << "calendar source: " << e.what() << "\n";  // Outlook desktop, as expected
    }
    app.open_calendars();
    tavrin::CalendarView* calendars = app.calendars().window();
    if (calendars == nullptr) return 1;
    calendars->sync_all();
    if (!wait_for([&] { return calendars->status_text().startsWith("Sync all done"); })) return 1;
    if (!save(calendars, out / "calendars.png")) return 1;
    app.quit();
    return 0;
}
