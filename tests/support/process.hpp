// Runs a program (no shell) with extra environment variables and collects its output.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tavrin::testing {

struct ProcessResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env = {},
                          const std::string& input = {});

// The environment for a Tavrin program that reaches nothing outside the test: `home` as HOME,
// no .env file read, no cloud or search keys, no display, and the local model at `ollama_url`
// (an address nothing listens on).
std::map<std::string, std::string> isolated_environment(const std::string& home,
                                                        const std::string& ollama_url);

}  // namespace tavrin::testing

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string_view>

namespace tavrin::testing {

// A program left running while the test watches it. Its standard output and error are read
// together; its standard input is /dev/null, a given text (then end of input), or, on a terminal,
// a pseudo-terminal (80×24) that also carries its output and that `type` writes to as a keyboard
// would. The destructor kills it when still running.
class ChildProcess {
  public:
    enum class Input { none, terminal, text };

    ChildProcess(const std::vector<std::string>& argv,
                 const std::map<std::string, std::string>& env = {}, Input input = Input::none,
                 std::string_view text = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Reads output until it holds `needle` at or after byte `from` (true) or the program ends or
    // `timeout` passes (false).
    bool wait_for_output(const std::string& needle, std::chrono::milliseconds timeout,
                         std::size_t from = 0);
    void send_signal(int signal);
    // On a terminal: sends the keys (bytes) the way typing them would.
    void type(std::string_view keys);
    // Waits up to `timeout` for the program to end, reading its output meanwhile. The exit status,
    // -signal when a signal ended it, or nothing while it still runs.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    const std::string& output() const { return output_; }

  private:
    bool read_some(int wait_ms);  // false at end of output

    pid_t pid_ = -1;
    int out_fd_ = -1;
    std::string output_;
    std::optional<int> status_;
};

}  // namespace tavrin::testing
