/*
 * Polls a thread's state letter in /proc until it reads as sleeping, yielding the processor
 * between polls, so a caller learns that the thread is held up.
 */
#include "support/thread_state.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

namespace tavrin::testing {

pid_t current_thread_id() {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

namespace {

// The state letter of /proc/self/task/<tid>/stat: after the command name in parentheses.
char thread_state(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    // A thread that has ended has no stat file; '?' never equals 'S', so waiting for it runs to
    // the limit.
    if (!std::getline(in, line)) return '?';
    // Searched from the end because a command name may itself contain ')': in "7 (a) b) S 1" the
    // last one is at index 7 and the state at index 9.
    auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return '?';
    return line[close + 2];
}

}  // namespace

bool wait_until_blocked(pid_t tid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (thread_state(tid) == 'S') return true;
        std::this_thread::yield();
    }
    return false;
}

}  // namespace tavrin::testing
