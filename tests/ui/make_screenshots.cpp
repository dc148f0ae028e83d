// Renders the chat window (with a short conversation) and the compose window (with a draft) to
// chat.png and compose.png in the folder given as the first argument (default docs/screenshots).
// The assistant here is a scripted stand-in, so the pictures do not depend on any service.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>

#include <QApplication>
#include <QDeadlineTimer>
#include <QPixmap>
#include <QThread>

#include "db/store.hpp"
#include "support/temp_dir.hpp"
#include "ui/chat_window.hpp"
#include "ui/widgets.hpp"

namespace {

// Runs the event loop until done() holds, or gives up after ten seconds and returns false. The
// condition is tested before the deadline, so one that already holds succeeds at once.
bool wait_for(const std::function<bool()>& done) {
    QDeadlineTimer deadline(10'000);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents returns as soon as nothing is pending, so the short sleep keeps the loop
        // from using a full core.
        QThread::msleep(5);
    }
    return true;
}

// Has no condition to wait for: twenty rounds of at least 5 ms give layout and repaints about a
// tenth of a second to finish.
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
    // Must come before QApplication, which reads the variable when it starts. The final 0 keeps a
    // platform the caller has already set.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const std::filesystem::path out = argc > 1 ? argv[1] : "docs/screenshots";
    std::filesystem::create_directories(out);

    // Declared before the store, so the folder outlives the database file in it.
    tavrin::testing::TempDir dir;
    tavrin::Store store(dir / "tavrin.db");
    // The keys must match the requests below exactly, or the picture shows the fallback sentence.
    const std::map<std::string, std::string> replies{
        {"what's next",
         "Next up today:\n• 09:30 Standup (Zoom)\n• 12:00 Lunch with Sam — Café Rio\n"
         "• 15:00 Follow-up: send the proposal"},
        {"add milk and eggs to the grocery list",
         "Added to Grocery: milk, eggs. (4 items on the list)"},
    };
    tavrin::ChatBackend backend;
    backend.ask = [replies](const std::string& text, const std::optional<std::string>&) {
        auto it = replies.find(text);
        return it != replies.end() ? it->second : std::string("I'm not sure about that one yet.");
    };
    backend.send_email = [](const std::string&, const std::string&, const std::string&) {
        return std::string("Mail service unavailable.");
    };
    backend.check_local_model = [] { return std::optional<std::string>("llama3.2:latest"); };
    // The backend holds a plain pointer. The store is declared before the chat window and so is
    // destroyed after it.
    backend.store = &store;

    tavrin::ChatWindow chat(backend);
    chat.open();
    tavrin::ChatView* view = chat.window();
    // The engines text fills in later, and a picture taken before that would lack it.
    if (!wait_for([&] { return !view->engines_text().isEmpty(); })) return 1;
    // Counts from whatever the window already shows. Each request adds two bubbles, the question
    // and its reply, so n becomes n + 2 and then n + 4.
    int expected = static_cast<int>(view->bubbles()->messages().size());
    for (const char* request : {"what's next", "add milk and eggs to the grocery list"}) {
        view->ask(request, false);
        expected += 2;
        // The count and the missing chip are both required, so the next request starts after the
        // last one has fully finished.
        if (!wait_for([&] {
                return view->thinking_chip() == nullptr &&
                       static_cast<int>(view->bubbles()->messages().size()) == expected;
            })) {
            return 1;
        }
    }
    view->bubbles()->scroll_to_end();
    if (!save(view, out / "chat.png")) return 1;

    // Opened after chat.png is saved, so the draft cannot affect that picture.
    chat.open_compose(
        "sam@example.com", "Lunch on Friday",
        "Hi Sam,\n\nAre you free for lunch on Friday at 12:00? Café Rio has a table for two.\n\n"
        "Best regards,\nAlex");
    if (!save(chat.compose()->window(), out / "compose.png")) return 1;
    return 0;
}
