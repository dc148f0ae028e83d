// Start-up time and idle memory of the desktop program on a private Xvfb display.
//   StartToChatWindow: from exec to the log line "Tavrin running", which comes after the chat
//     window is shown (plain Xvfb has no notification area, so the window opens at start).
//   IdleMemory: VmRSS of the process 10 seconds after that line.
// Each run uses a fresh data folder, no keys and no local model server.
#include <benchmark/benchmark.h>

#include <csignal>
#include <fstream>
#include <string>

#include "support/fake_server.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"

namespace {

using namespace std::chrono_literals;

tavrin::testing::Xvfb& xvfb() {
    static tavrin::testing::Xvfb server;
    return server;
}

std::map<std::string, std::string> environment(const tavrin::testing::TempDir& dir) {
    return {{"DISPLAY", xvfb().display()},
            {"WAYLAND_DISPLAY", ""},
            {"QT_QPA_PLATFORM", "xcb"},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tavrin-bus"},
            {"HOME", dir.path().string()},
            {"TAVRIN_ENV_FILE", (dir / "none.env").string()},
            {"OLLAMA_URL", "http://127.0.0.1:" + std::to_string(tavrin::testing::closed_port())}};
}

long rss_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

void StartToChatWindow(benchmark::State& state) {
    if (!xvfb().available()) return state.SkipWithError(xvfb().skip_reason().c_str());
    for (auto _ : state) {
        tavrin::testing::TempDir dir;
        const auto start = std::chrono::steady_clock::now();
        tavrin::testing::ChildProcess tavrin({TAVRIN_EXE, "--data-dir", (dir / "data").string()}, environment(dir));
        if (!tavrin.wait_for_output("Tavrin running", 60s)) return state.SkipWithError("no start-up line");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        tavrin.send_signal(SIGTERM);
        if (tavrin.wait(60s) != 0) return state.SkipWithError("did not end cleanly");
    }
}
BENCHMARK(StartToChatWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void IdleMemory(benchmark::State& state) {
    if (!xvfb().available()) return state.SkipWithError(xvfb().skip_reason().c_str());
    long rss = 0;
    for (auto _ : state) {
        tavrin::testing::TempDir dir;
        tavrin::testing::ChildProcess tavrin({TAVRIN_EXE, "--data-dir", (dir / "data").string()}, environment(dir));
        if (!tavrin.wait_for_output("Tavrin running", 60s)) return state.SkipWithError("no start-up line");
        tavrin.wait(10s);  // idle
        rss = rss_kib(tavrin.pid());
        tavrin.send_signal(SIGTERM);
        tavrin.wait(60s);
    }
    state.counters["VmRSS_MiB"] = static_cast<double>(rss) / 1024.0;
}
BENCHMARK(IdleMemory)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
