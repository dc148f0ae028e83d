/*
 * Starts programs with fork and exec and gathers their output through poll. run_process blocks
 * until the program ends and keeps output and errors apart. ChildProcess leaves it running with
 * both merged into output_, which grows only in read_some, so output is collected only while
 * wait_for_output or wait is running. status_ is filled once, when wait reaps the child; until
 * then the pid is still ours to signal.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace tavrin::testing {
namespace {

// In the child after fork: adds the environment variables and runs the program.
[[noreturn]] void exec_child(const std::vector<std::string>& argv,
                             const std::map<std::string, std::string>& env) {
    // Overwrites inherited values of the same name; the rest of the parent's environment stays.
    for (const auto& [key, value] : env)
        setenv(key.c_str(), value.c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // execv does not search PATH, so argv[0] has to be a path. It returns only on failure.
    execv(args[0], args.data());
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be written twice.
    _exit(127);
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env, const std::string& input) {
    int out_pipe[2], err_pipe[2], in_pipe[2];
    if (pipe(out_pipe) || pipe(err_pipe) || pipe(in_pipe)) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // The child must drop its own copy of the input's write end, or its standard input would
        // never reach the end.
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1], in_pipe[0], in_pipe[1]})
            close(fd);
        exec_child(argv, env);
    }
    // While the parent held these write ends, the reads below would never see end of output.
    close(out_pipe[1]);
    close(err_pipe[1]);
    close(in_pipe[0]);
    if (!input.empty()) [[maybe_unused]]
        auto n = write(in_pipe[1], input.data(), input.size());
    close(in_pipe[1]);

    ProcessResult result;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    char buffer[4096];
    while (open_count > 0) {
        if (poll(fds, 2, 60'000) <= 0) break;
        for (int i = 0; i < 2; ++i) {
            // A finished pipe has fd -1, which poll skips. POLLHUP counts as readable because it
            // can arrive alone, and the read then returns 0.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            } else {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace tavrin::testing

#include <pty.h>
#include <signal.h>
#include <sys/mman.h>

namespace tavrin::testing {

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::map<std::string, std::string>& env, Input input,
                           std::string_view text) {
    if (input == Input::terminal) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 80;
        int master = -1;
        // The child gets the terminal as its standard input, output and error; the master end
        // carries both directions for the parent.
        pid_ = forkpty(&master, nullptr, nullptr, &size);
        if (pid_ < 0) throw std::runtime_error("forkpty failed");
        if (pid_ == 0) {
            exec_child(argv, env);
        }
        // Keeps programs started later from inheriting the master end.
        fcntl(master, F_SETFD, FD_CLOEXEC);
        out_fd_ = master;
        return;
    }
    // The given text is read from an anonymous file, so the program can take its time over it.
    int in_fd = -1;
    if (input == Input::text) {
        in_fd = memfd_create("standard-input", MFD_CLOEXEC);
        if (in_fd < 0) throw std::runtime_error("memfd_create failed");
        for (std::string_view rest = text; !rest.empty();) {
            const ssize_t n = write(in_fd, rest.data(), rest.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                close(in_fd);
                throw std::runtime_error("writing the standard input failed");
            }
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        // The child shares this file offset, so without the rewind it would start reading at the
        // end.
        lseek(in_fd, 0, SEEK_SET);
    }
    int out_pipe[2];
    // Close-on-exec drops the pipe's original descriptors in the child, while the dup2 copies at 0
    // to 2 lack the flag and survive.
    if (pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        dup2(in_fd >= 0 ? in_fd : open("/dev/null", O_RDONLY), 0);
        dup2(out_pipe[1], 1);
        dup2(out_pipe[1], 2);
        exec_child(argv, env);
    }
    if (in_fd >= 0) close(in_fd);
    close(out_pipe[1]);
    out_fd_ = out_pipe[0];
}

ChildProcess::~ChildProcess() {
    // An empty status_ means the child was never reaped, so it is killed and then waited for to
    // leave no zombie.
    if (!status_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) close(out_fd_);
}

bool ChildProcess::read_some(int wait_ms) {
    if (out_fd_ < 0) return false;
    pollfd p{out_fd_, POLLIN, 0};
    // Nothing arriving in time is not the end of output, so the answer is still true.
    if (poll(&p, 1, wait_ms) <= 0) return true;
    char buffer[4096];
    const ssize_t n = read(out_fd_, buffer, sizeof buffer);
    // On Linux a terminal's master end reports an error, not 0, once the program's side is closed,
    // so both count as the end.
    if (n <= 0) {
        close(out_fd_);
        out_fd_ = -1;
        return false;
    }
    output_.append(buffer, static_cast<std::size_t>(n));
    return true;
}

bool ChildProcess::wait_for_output(const std::string& needle, std::chrono::milliseconds timeout,
                                   std::size_t from) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto found = [&] {
        return output_.size() >= from && output_.find(needle, from) != std::string::npos;
    };
    while (!found()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Short 50 ms waits keep the deadline checked. The search covers all of output_, so a
        // needle split over two reads is still found.
        if (!read_some(50) && !found()) return false;
    }
    return true;
}

void ChildProcess::type(std::string_view keys) {
    while (!keys.empty() && out_fd_ >= 0) {
        const ssize_t n = write(out_fd_, keys.data(), keys.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("typing into the terminal failed");
        }
        keys.remove_prefix(static_cast<std::size_t>(n));
    }
}

void ChildProcess::send_signal(int signal) {
    // After reaping, the kernel may give the same pid to another process, so nothing is sent.
    if (!status_ && pid_ > 0) kill(pid_, signal);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // Exit code 3 gives 3; death by SIGKILL gives -9.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        // Reading meanwhile keeps the program from blocking on a full pipe. Once output has ended
        // read_some returns at once, and the sleep stops the loop from spinning.
        if (!read_some(20)) usleep(20'000);
    }
    // What the program wrote just before it ended.
    while (status_ && out_fd_ >= 0) {
        // Polls without waiting, since a descendant may still hold the output open and the end
        // might not come.
        pollfd p{out_fd_, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) break;
        if (!read_some(0)) break;
    }
    return status_;
}

std::map<std::string, std::string> isolated_environment(const std::string& home,
                                                        const std::string& ollama_url) {
    // Each name is listed even when blank, because exec_child would otherwise leave the inherited
    // value in place.
    return {{"HOME", home},
            {"TAVRIN_ENV_FILE", home + "/none.env"},
            {"OLLAMA_URL", ollama_url},
            {"ANTHROPIC_API_KEY", ""},
            {"OPENAI_API_KEY", ""},
            {"XAI_API_KEY", ""},
            {"PERPLEXITY_API_KEY", ""},
            {"BRAVE_SEARCH_API_KEY", ""},
            {"DISPLAY", ""},
            {"WAYLAND_DISPLAY", ""}};
}

}  // namespace tavrin::testing
