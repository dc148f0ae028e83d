// How fast the command line answers, side by side with the smallest thing the same database
// can do, in one run:
//   BM_AskAgainstSqlite3: a whole `tavrin ask "what's next"` process (settings, store, services,
//     answer, exit) on a data folder with one task in it, and `sqlite3 <the same tavrin.db>
//     'select 1'` (skipped when the sqlite3 program is not installed), as interleaved pairs;
//     the counters give each one's median and their ratio.
//   BM_TavrinVersion: `tavrin --version`.
// Each run is a fresh process with its output collected through pipes, the same way for all.
// Run: build-release/bench/bench_ask --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "median.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using tavrin::testing::run_process;

// One data folder for the whole run, holding a task so that "what's next" has something to say.
struct Data {
    tavrin::testing::TempDir dir;
    std::map<std::string, std::string> env;
    std::string error;

    Data() {
        env = tavrin::testing::isolated_environment(dir.path().string(), "http://127.0.0.1:9");
        env["TAVRIN_DATA_DIR"] = (dir / "data").string();
        auto r =
            run_process({TAVRIN_EXE, "ask", "remind me tomorrow at 3pm to send the proposal"}, env);
        if (r.exit_code != 0) error = "tavrin ask failed: " + r.err;
    }
    fs::path db() const { return dir / "data" / "tavrin.db"; }
};

Data& data() {
    static Data d;
    return d;
}

std::optional<fs::path> find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        fs::path candidate = fs::path(folder.empty() ? "." : folder) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

using tavrin::bench::median;

// Runs the program once and returns its wall time in ms, or a negative number when it failed.
double run_once(const std::vector<std::string>& argv) {
    const auto start = std::chrono::steady_clock::now();
    auto r = run_process(argv, data().env);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return r.exit_code == 0 ? ms : -1;
}

// Interleaved pairs: every iteration runs `tavrin ask` and `sqlite3` once each, the one that
// goes first changing each time, so both meet the same machine state. Counters: the median wall time
// of each (ask_ms, sqlite3_ms) and ratio = ask_ms / sqlite3_ms.
void BM_AskAgainstSqlite3(benchmark::State& state) {
    static const std::optional<fs::path> sqlite3 = find_program("sqlite3");
    if (!data().error.empty()) {
        state.SkipWithError(data().error.c_str());
        return;
    }
    if (!sqlite3) {
        state.SkipWithError("the sqlite3 program is not installed (Debian package sqlite3)");
        return;
    }
    const std::vector<std::string> ask{TAVRIN_EXE, "ask", "what's next"};
    const std::vector<std::string> floor{sqlite3->string(), data().db().string(), "select 1"};
    std::vector<double> ask_ms, floor_ms;
    bool ask_first = true;
    for (auto _ : state) {
        const double a = ask_first ? run_once(ask) : 0;
        const double f = run_once(floor);
        const double b = ask_first ? a : run_once(ask);
        if (b < 0 || f < 0) {
            state.SkipWithError(b < 0 ? "tavrin ask failed" : "sqlite3 failed");
            return;
        }
        ask_ms.push_back(b);
        floor_ms.push_back(f);
        ask_first = !ask_first;
    }
    state.counters["ask_ms"] = median(ask_ms);
    state.counters["sqlite3_ms"] = median(floor_ms);
    state.counters["ratio"] = median(ask_ms) / median(floor_ms);
}
BENCHMARK(BM_AskAgainstSqlite3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

void BM_TavrinVersion(benchmark::State& state) {
    for (auto _ : state)
        if (run_once({TAVRIN_EXE, "--version"}) < 0) {
            state.SkipWithError("tavrin --version failed");
            return;
        }
}
BENCHMARK(BM_TavrinVersion)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
