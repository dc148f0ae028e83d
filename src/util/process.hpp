// Starting other programs without a shell: the arguments reach the program exactly as given.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace tavrin {

struct CommandResult {
    int exit_code = -1;  // -1 when the program was killed or ended by a signal
    std::string output;  // standard output and standard error, interleaved
    bool timed_out = false;
};

// Runs argv[0] (looked up on PATH when it has no slash) and waits for it, at most `timeout`;
// a program still running then is killed. Throws std::runtime_error when it cannot be started.
CommandResult run_command(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

// Starts a program and does not wait for it (opening a browser, say). Throws when it cannot start.
void start_detached(const std::vector<std::string>& argv);

}  // namespace tavrin
