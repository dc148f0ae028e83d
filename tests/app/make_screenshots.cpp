// Renders the chat window and the compose window of the real program to chat.png and
// compose.png in the folder given as the first argument (default docs/screenshots). A Runtime in
// a temporary data folder, with a few events, a task and a list, answers every request through
// the router; no keys and no local model are configured, so the local command engine answers.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>

#include <QApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QThread>

#include "app/notifier.hpp"
#include "app/runtime.hpp"
#include "app/tray_app.hpp"
#include "db/store.hpp"
#include "support/fake_server.hpp"
#include "support/temp_dir.hpp"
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

bool save(QWidget* window, const std::filesystem::path& file) {
    settle();
    if (!window->grab().save(QString::fromStdString(file.string()), "PNG")) {
        std::cerr << "could not write " << file << "\n";
        return false;
    }
    std::cout << "wrote " << file << "\n";
    return true;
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
    settings.ollama_url = "http://127.0.0.1:" + std::to_string(tavrin::testing::closed_port());
    // Tomorrow's date, for appointments at readable times.
    const std::string tomorrow = tavrin::local_text(system_clock::now() + 24h).substr(0, 10);
    {
        tavrin::Store seed(settings.db_path());
        seed.set_setting("ui_locale", "en");
        seed.add_event("Standup with the design team", tomorrow + "T09:30:00", std::nullopt, "local", {},
                       "Zoom");
        seed.add_event("Lunch with Sam", tomorrow + "T12:30:00", std::nullopt, "local", {}, "Café Rio");
        seed.add_task("Send the proposal to Jordan", tomorrow + "T15:00:00");
    }
    auto runtime = std::make_shared<tavrin::Runtime>(std::move(settings));
    tavrin::TavrinApp app(runtime, tavrin::Notifier(QDBusConnection::connectToBus(
                                       QStringLiteral("unix:path=/nonexistent/tavrin-bus"), QStringLiteral("none"))));
    app.start();  // no notification area offscreen: the chat window opens
    tavrin::ChatView* view = app.chat().window();
    if (view == nullptr || !wait_for([&] { return !view->engines_text().isEmpty(); })) return 1;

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

    // A draft in the reply opens the compose window over the chat.
    if (!ask("draft email to Jordan about moving our review to Friday")) return 1;
    if (!wait_for([&] { return app.chat().compose() != nullptr && app.chat().compose()->window() != nullptr; }))
        return 1;
    if (!save(app.chat().compose()->window(), out / "compose.png")) return 1;
    app.quit();
    return 0;
}
