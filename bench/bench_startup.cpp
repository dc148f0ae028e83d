// Start-up time and idle memory of the desktop program against the smallest Qt Widgets program,
// side by side on one private Xvfb display.
//   FirstFrame: interleaved rounds of three starts, the order turning each round: the label
//     program, the desktop program on plain Xvfb (no notification area, so it opens its chat
//     window at start), and the desktop program with a notification area (tests' TrayHost), where
//     it opens no window and its first frame is the tray icon's first paint. Each start is timed
//     from exec to the program's "first frame" line, which it writes with
//     TAVRIN_REPORT_FIRST_FRAME=1 once that paint has been flushed to the display
//     (ui/first_frame.hpp; both programs use the same marker). Counters: each one's median in ms
//     and the desktop program's medians over the label program's.
//   IdleMemory/<program>: VmRSS and Pss (/proc/<pid>/smaps_rollup) 10 seconds after that line.
//   Ratios: the desktop program's memory over the label program's.
// The programs are TAVRIN_EXE with no subcommand and bench_label_window (a QLabel in a window of
// the chat window's size). Each run of the desktop program gets a fresh data folder, no keys and
// no local model server. One untimed start of each precedes the timed ones, so all are measured
// with warm file caches.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "median.hpp"
#include "support/desktop_environment.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/tray_host.hpp"
#include "support/xvfb.hpp"

namespace {

using namespace std::chrono_literals;
using tavrin::testing::ChildProcess;
using tavrin::testing::TempDir;

constexpr auto kIdle = 10s;

tavrin::testing::Xvfb& xvfb() {
    static tavrin::testing::Xvfb server;
    return server;
}

enum Program { kTavrin = 0, kLabel = 1, kTavrinTray = 2 };
constexpr const char* kNames[] = {"tavrin", "label", "tavrin_tray"};

std::vector<std::string> command(Program program, const TempDir& dir) {
    if (program == kLabel) return {LABEL_EXE};
    return {TAVRIN_EXE, "--data-dir", (dir / "data").string()};
}

std::map<std::string, std::string> environment(const TempDir& dir) {
    auto env = tavrin::testing::desktop_environment(xvfb().display(), dir);
    env["TAVRIN_REPORT_FIRST_FRAME"] = "1";
    return env;
}

// A field of a /proc/<pid>/ file in kiB ("VmRSS:", "Pss:"), or -1.
long proc_kib(pid_t pid, const char* file, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
    return -1;
}

// Ends the program and reports whether it ended cleanly.
bool stop(ChildProcess& child) {
    child.send_signal(SIGTERM);
    const auto status = child.wait(60s);
    return status && (*status == 0 || *status == -SIGTERM);
}

struct Figures {
    double first_frame_ms = 0;
    double rss_mib = 0;
    double pss_mib = 0;
};
Figures g_figures[3];

using tavrin::bench::median;

// One start of `program` until its first frame, in seconds, or nothing when it failed. A
// notification area runs for the tray variant only.
std::optional<double> time_first_frame(Program program) {
    TempDir dir;
    std::optional<tavrin::testing::TrayHost> tray;
    if (program == kTavrinTray) tray.emplace(xvfb().display());
    const auto start = std::chrono::steady_clock::now();
    ChildProcess child(command(program, dir), environment(dir));
    if (!child.wait_for_output("first frame", 60s)) return std::nullopt;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!stop(child)) return std::nullopt;
    if (tray && !tray->wait_for_docked(0, 10s)) return std::nullopt;
    return seconds;
}

void FirstFrame(benchmark::State& state) {
    if (!xvfb().available()) return state.SkipWithError(xvfb().skip_reason().c_str());
    const Program programs[] = {kLabel, kTavrin, kTavrinTray};
    for (Program program : programs)
        if (!time_first_frame(program)) return state.SkipWithError("no first frame");
    std::vector<double> ms[3];
    std::size_t round = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < 3; ++i) {
            const Program program = programs[(round + i) % 3];
            const auto seconds = time_first_frame(program);
            if (!seconds) return state.SkipWithError("no first frame or no clean end");
            ms[program].push_back(1000.0 * *seconds);
        }
        ++round;
    }
    for (Program program : programs) {
        g_figures[program].first_frame_ms = median(ms[program]);
        state.counters[std::string(kNames[program]) + "_ms"] = median(ms[program]);
    }
    state.counters["tavrin_ratio"] = median(ms[kTavrin]) / median(ms[kLabel]);
    state.counters["tavrin_tray_ratio"] = median(ms[kTavrinTray]) / median(ms[kLabel]);
}
BENCHMARK(FirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

void IdleMemory(benchmark::State& state, Program program) {
    if (!xvfb().available()) return state.SkipWithError(xvfb().skip_reason().c_str());
    long rss = -1;
    long pss = -1;
    for (auto _ : state) {
        TempDir dir;
        std::optional<tavrin::testing::TrayHost> tray;
        if (program == kTavrinTray) tray.emplace(xvfb().display());
        ChildProcess child(command(program, dir), environment(dir));
        if (!child.wait_for_output("first frame", 60s))
            return state.SkipWithError("no first frame");
        if (child.wait(kIdle)) return state.SkipWithError("ended while idle");
        rss = proc_kib(child.pid(), "status", "VmRSS:");
        pss = proc_kib(child.pid(), "smaps_rollup", "Pss:");
        if (!stop(child)) return state.SkipWithError("did not end cleanly");
    }
    if (rss < 0 || pss < 0) return state.SkipWithError("no memory figures");
    g_figures[program] = {g_figures[program].first_frame_ms, rss / 1024.0, pss / 1024.0};
    state.counters["VmRSS_MiB"] = g_figures[program].rss_mib;
    state.counters["Pss_MiB"] = g_figures[program].pss_mib;
}
BENCHMARK_CAPTURE(IdleMemory, tavrin, kTavrin)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(IdleMemory, tavrin_tray, kTavrinTray)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(IdleMemory, label, kLabel)->Unit(benchmark::kSecond)->Iterations(1);

// The desktop program over the label program; a ratio is 0 when its figures were not measured
// in this run (a filter left them out or they failed).
void Ratios(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(g_figures);
    auto ratio = [](double a, double b) { return a > 0 && b > 0 ? a / b : 0.0; };
    state.counters["VmRSS"] = ratio(g_figures[kTavrin].rss_mib, g_figures[kLabel].rss_mib);
    state.counters["Pss"] = ratio(g_figures[kTavrin].pss_mib, g_figures[kLabel].pss_mib);
    state.counters["VmRSS_tray"] = ratio(g_figures[kTavrinTray].rss_mib, g_figures[kLabel].rss_mib);
    state.counters["Pss_tray"] = ratio(g_figures[kTavrinTray].pss_mib, g_figures[kLabel].pss_mib);
}
BENCHMARK(Ratios)->Iterations(1);

}  // namespace
