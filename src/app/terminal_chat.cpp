#include "app/terminal_chat.hpp"

#include "app/program_setup.hpp"

#include <langinfo.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "app/line_editor.hpp"
#include "app/background_jobs.hpp"
#include "i18n/locale.hpp"
#include "services/reminders.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace tavrin {
namespace {

using Answer = std::function<std::string(const std::string&)>;

constexpr const char* PROMPT = "you › ";
// For a terminal whose characters are not UTF-8, where the line editor cannot show "›".
constexpr const char* ASCII_PROMPT = "you > ";
constexpr const char* REPLY_PREFIX = "tavrin › ";
constexpr const char* REMINDER_PREFIX = "⏰ ";


void write_out(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

std::string answer_or_apology(const Answer& answer, const std::string& text) {
    try {
        return answer(text);
    } catch (const std::exception& e) {
        return std::string("Sorry — that failed: ") + e.what();
    }
}

std::chrono::milliseconds reminder_period() {
    const char* given = std::getenv("TAVRIN_REMINDER_TICK_MS");
    if (!given) return REMINDER_TICK_EVERY;
    const std::string_view text = given;
    long long ms = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
    if (error != std::errc() || end != text.data() + text.size() || ms < 1 ||
        ms > std::chrono::milliseconds(REMINDER_TICK_EVERY).count())
        return REMINDER_TICK_EVERY;
    return std::chrono::milliseconds(ms);
}

// ---------------------------------------------------------------------------------------------
// Without a terminal (input from a pipe or a file): one line after the other, reminders printed
// as they fire.

std::mutex plain_output_mutex;

int plain_chat(const TerminalBackend& backend) {
    const Answer& answer = backend.ask;
    backend.add_reminder_listener([](const ReminderFire&, const std::string& message) {
        std::lock_guard lock(plain_output_mutex);
        write_out(printable_for_terminal(REMINDER_PREFIX + message) + "\n");
    });
    backend.run_reminders(reminder_period());
    for (std::string line; std::getline(std::cin, line);) {
        const std::string text = trim(line);
        if (text.empty()) continue;
        if (to_lower(text) == "quit" || to_lower(text) == "exit") break;
        const std::string reply = answer_or_apology(answer, text);
        std::lock_guard lock(plain_output_mutex);
        write_out(printable_for_terminal(reply) + "\n");
    }
    backend.stop_jobs();
    return 0;
}

// ---------------------------------------------------------------------------------------------
// On a terminal. One thread owns the terminal: it waits (poll) on the keyboard and on a wake-up
// counter, feeds keys to the line editor's callback interface, and prints what the other threads
// hand it — reminders, log lines, the reply of the request a worker thread is answering — so
// the line editor is only ever called from that thread.

// What other threads give the terminal's thread. post/finish may be called from any thread;
// wake() also from a signal handler.
class Inbox {
  public:
    Inbox() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (fd_ < 0)
            throw std::runtime_error(std::string("Cannot start the terminal chat: ") +
                                     std::strerror(errno));
    }
    ~Inbox() { close(fd_); }
    Inbox(const Inbox&) = delete;
    Inbox& operator=(const Inbox&) = delete;

    int fd() const { return fd_; }

    // A line to print (a reminder, a log line).
    void post(std::string line) {
        {
            std::lock_guard lock(mutex_);
            lines_.push_back(std::move(line));
        }
        wake();
    }
    // The reply to the request being answered.
    void finish(std::string reply) {
        {
            std::lock_guard lock(mutex_);
            reply_ = std::move(reply);
        }
        wake();
    }
    void wake() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(fd_, &one, sizeof one);
    }

    struct Batch {
        std::vector<std::string> lines;
        std::optional<std::string> reply;
    };
    Batch take() {
        std::uint64_t count = 0;
        [[maybe_unused]] ssize_t n = read(fd_, &count, sizeof count);
        std::lock_guard lock(mutex_);
        Batch batch{std::move(lines_), std::move(reply_)};
        lines_.clear();
        reply_.reset();
        return batch;
    }

  private:
    int fd_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::optional<std::string> reply_;
};

// The line editor calls back with a finished line (nullptr at end of input); the terminal's
// thread picks it up after rl_callback_read_char returns.
struct TypedLine {
    bool arrived = false;
    std::optional<std::string> text;  // absent: end of input
};
TypedLine typed_line;

void on_line(char* raw) {
    typed_line.arrived = true;
    typed_line.text = raw ? std::optional<std::string>(raw) : std::nullopt;
    std::free(raw);
    // No prompt until the chat asks for the next line (after the reply).
    line_editor_library().callback_handler_remove();
}

// A signal that ends the chat (Ctrl-C, hang-up, termination): noted here, handled by the
// terminal's thread, which restores the terminal before the signal takes its usual effect.
volatile std::sig_atomic_t caught_signal = 0;
const Inbox* signal_inbox = nullptr;

void on_signal(int signal) {
    caught_signal = signal;
    if (signal_inbox) signal_inbox->wake();
}

constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

class SignalWatch {
  public:
    explicit SignalWatch(const Inbox& inbox) {
        caught_signal = 0;
        signal_inbox = &inbox;
        struct sigaction action {};
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(ENDING_SIGNALS); ++i)
            sigaction(ENDING_SIGNALS[i], &action, &saved_[i]);
    }
    ~SignalWatch() {
        for (std::size_t i = 0; i < std::size(ENDING_SIGNALS); ++i)
            sigaction(ENDING_SIGNALS[i], &saved_[i], nullptr);
        signal_inbox = nullptr;
    }
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

  private:
    struct sigaction saved_[std::size(ENDING_SIGNALS)]{};
};

class TerminalChat {
  public:
    TerminalChat(const TerminalBackend& backend, const LogOptions& logging,
                 const LineEditorLibrary& editor)
        : editor_(editor),
          backend_(backend),
          answer_(backend.ask),
          logging_(logging),
          history_file_((backend.data_dir / "chat_history").string()),
          prompt_(utf8_characters() ? PROMPT : ASCII_PROMPT),
          inbox_(std::make_shared<Inbox>()) {}

    int run() {
        editor_.using_history();
        editor_.read_history(history_file_.c_str());
        write_out(t("app.name") + " — type a request, \"quit\" or Ctrl-D to leave.\n");

        std::weak_ptr<Inbox> weak = inbox_;
        LogOptions diverted = logging_;
        diverted.stderr_divert = [weak](std::string line) {
            if (auto inbox = weak.lock()) inbox->post(std::move(line));
        };
        configure_logging(diverted);
        backend_.add_reminder_listener([weak](const ReminderFire&, const std::string& message) {
            if (auto inbox = weak.lock()) inbox->post(REMINDER_PREFIX + message);
        });

        SignalWatch signals(*inbox_);
        show_prompt();
        {
            // Started once the prompt is up, so the first reminder finds it there.
            backend_.run_reminders(reminder_period());
            converse();
            if (prompt_shown_) {
                if (caught_signal) write_out("\n");  // below what was typed
                editor_.callback_handler_remove();
                prompt_shown_ = false;
            }
            editor_.deprep_terminal();
            backend_.stop_jobs();
        }
        configure_logging(logging_);
        show(inbox_->take().lines);  // what arrived while leaving
        if (caught_signal) {
            // The terminal is as it was; now the signal ends the program as it would have.
            const int signal = caught_signal;
            std::signal(signal, SIG_DFL);
            std::raise(signal);
        }
        return 0;
    }

  private:
    void converse() {
        for (;;) {
            pollfd fds[2] = {{inbox_->fd(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
            // While a request is answered the keyboard waits: what is typed then is read at the
            // next prompt.
            const int ready = poll(fds, prompt_shown_ ? 2 : 1, -1);
            if (caught_signal) return;
            if (ready < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[0].revents & POLLIN) {
                Inbox::Batch batch = inbox_->take();
                show(batch.lines);
                if (batch.reply) {
                    request_.join();
                    write_out(REPLY_PREFIX + printable_for_terminal(*batch.reply) + "\n");
                    show_prompt();
                }
            }
            if (!prompt_shown_ || !fds[1].revents) continue;
            if (!(fds[1].revents & POLLIN)) {  // the terminal hung up
                write_out("\n");
                return;
            }
            editor_.callback_read_char();
            if (!typed_line.arrived) continue;
            typed_line.arrived = false;
            prompt_shown_ = false;  // the line editor let go of the line
            if (!typed_line.text) {
                // Ctrl-D: the line editor showed it as "^D"; the prompt line is left as it was.
                write_out(std::string("\r\033[K") + prompt_ + "\n");
                return;
            }
            const std::string text = trim(*typed_line.text);
            if (text.empty()) {
                show_prompt();
                continue;
            }
            if (to_lower(text) == "quit" || to_lower(text) == "exit") return;
            editor_.add_history(text.c_str());
            editor_.write_history(history_file_.c_str());
            // Keys typed while the request is answered are not echoed over the output; the line
            // editor reads them at the next prompt.
            editor_.prep_terminal(1);
            request_ = std::jthread([answer = answer_, inbox = inbox_, text] {
                inbox->finish(answer_or_apology(answer, text));
            });
        }
    }

    // Prints lines from other threads on lines of their own. At a prompt the prompt line is
    // cleared first and drawn again once, with what was typed so far.
    void show(const std::vector<std::string>& lines) {
        if (lines.empty()) return;
        std::string out = prompt_shown_ ? "\r\033[K" : "";
        for (const std::string& line : lines)
            out += printable_for_terminal(line) + "\n";
        write_out(out);
        if (prompt_shown_) editor_.forced_update_display();
    }

    void show_prompt() {
        editor_.callback_handler_install(prompt_, on_line);
        prompt_shown_ = true;
    }

    const LineEditorLibrary& editor_;
    const TerminalBackend& backend_;
    Answer answer_;
    const LogOptions& logging_;
    std::string history_file_;
    const char* prompt_;
    std::shared_ptr<Inbox> inbox_;
    bool prompt_shown_ = false;
    std::jthread request_;
};

}  // namespace


int run_terminal_chat(const TerminalBackend& backend, const LogOptions& logging) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return plain_chat(backend);
    const LineEditorLibrary* editor = nullptr;
    try {
        editor = &line_editor_library();
    } catch (const LineEditorError& e) {
        // Without the line editor the chat still works, one plain line after the other.
        get_logger("tavrin.chat")
            ->warn("{}; the chat reads plain lines, without editing or history", e.what());
        return plain_chat(backend);
    }
    return TerminalChat(backend, logging, *editor).run();
}

}  // namespace tavrin
