/*
 * Launches an X server as a child process and learns through a pipe which display it picked. The
 * constructor looks the program up on PATH, forks, and reads until a newline ends the number. pid_
 * and display_ are set after that, so the destructor has a child to stop when start-up succeeded
 * and nothing to do otherwise. A child that reports nothing in time is killed and reaped before
 * the throw, because a constructor that throws gets no destructor call.
 */
#include "support/xvfb.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace tavrin::testing {

std::string find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) continue;
        const std::filesystem::path candidate = std::filesystem::path(dir) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

Xvfb::Xvfb() {
    const std::string program = find_program("Xvfb");
    if (program.empty()) {
        skip_reason_ = "Xvfb is not installed (Debian package xvfb); the desktop tests need a display";
        return;
    }
    int fds[2];
    // Close-on-exec keeps both ends out of the new program; the dup in the child is the one
    // descriptor it inherits.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Xvfb writes the display number it chose to the descriptor given with -displayfd.
        const int out = dup(fds[1]);  // without close-on-exec
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        const std::string fd_text = std::to_string(out);
        execl(program.c_str(), "Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", "1280x1024x24",
              "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        // Reached when exec fails. _exit skips the exit handlers and stream buffers copied from
        // the parent, and closes the pipe, which ends the parent's read.
        _exit(127);
    }
    // While the parent held a write end, a server that died early would not show up as end of
    // file.
    close(fds[1]);
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (number.empty() || number.back() != '\n') {
        // Recomputed each round, so a number arriving in pieces still shares one 15-second budget.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[16];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        number.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (number.empty() || number.back() != '\n') {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        throw std::runtime_error("Xvfb did not report a display within 15 seconds");
    }
    // "99\n" becomes ":99".
    number.pop_back();
    pid_ = pid;
    display_ = ":" + number;
}

Xvfb::~Xvfb() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

}  // namespace tavrin::testing
