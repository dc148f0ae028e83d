#include "app/terminal_chat.hpp"

#include <readline.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>

#include "app/reminder_loop.hpp"
#include "app/runtime.hpp"
#include "i18n/locale.hpp"
#include "services/reminders.hpp"
#include "util/text.hpp"

namespace tavrin {
namespace {

std::mutex output_mutex;

void print_above_prompt(const std::string& text, bool interactive) {
    std::lock_guard lock(output_mutex);
    if (interactive) {
        // Clear the line being edited, print, then redraw the prompt and what was typed.
        std::fputs("\r\033[K", stdout);
        std::fputs((text + "\n").c_str(), stdout);
        std::fflush(stdout);
        rl_forced_update_display();
    } else {
        std::fputs((text + "\n").c_str(), stdout);
        std::fflush(stdout);
    }
}

}  // namespace

int run_terminal_chat(Runtime& runtime, const std::function<std::string(const std::string&)>& answer) {
    const bool interactive = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
    const std::string history_file = (runtime.settings.data_dir / "chat_history").string();
    if (interactive) {
        using_history();
        read_history(history_file.c_str());
        std::cout << t("app.name") << " — type a request, \"quit\" or Ctrl-D to leave.\n";
    }
    runtime.add_reminder_listener([interactive](const ReminderFire&, const std::string& message) {
        print_above_prompt("⏰ " + message, interactive);
    });
    ReminderLoop loop(*runtime.reminders);

    for (;;) {
        std::string line;
        if (interactive) {
            std::unique_ptr<char, decltype(&std::free)> raw(readline("you › "), &std::free);
            if (!raw) {
                std::cout << '\n';
                break;
            }
            line = raw.get();
        } else if (!std::getline(std::cin, line)) {
            break;
        }
        std::string text = trim(line);
        if (text.empty()) continue;
        if (to_lower(text) == "quit" || to_lower(text) == "exit") break;
        if (interactive) {
            add_history(text.c_str());
            write_history(history_file.c_str());
        }
        std::string reply;
        try {
            reply = answer(text);
        } catch (const std::exception& e) {
            reply = std::string("Sorry — that failed: ") + e.what();
        }
        std::lock_guard lock(output_mutex);
        std::cout << (interactive ? "tavrin › " : "") << reply << "\n" << std::flush;
    }
    loop.stop();
    return 0;
}

}  // namespace tavrin
