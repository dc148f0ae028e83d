// How fast the command line answers, side by side with the smallest thing the same database
// can do, in one run:
//   TavrinAsk:      a whole `tavrin ask "what's next"` process (settings, store, services,
//                   answer, exit) on a data folder with one task in it;
//   Sqlite3Select1: `sqlite3 <the same tavrin.db> 'select 1'` (skipped when the sqlite3 program
//                   is not installed);
//   TavrinVersion:  `tavrin --version`.
// Each run is a fresh process with its output collected through pipes, the same way for all
// three. The ratio of the first two mean wall times is printed at the end.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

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

// Mean wall time per run of each benchmark, for the closing ratio.
std::map<std::string, double>& mean_ms() {
    static std::map<std::string, double> means;
    return means;
}

void run_each(benchmark::State& state, const std::string& name,
              const std::vector<std::string>& argv) {
    if (!data().error.empty()) {
        state.SkipWithError(data().error.c_str());
        return;
    }
    double total_ms = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto r = run_process(argv, data().env);
        total_ms +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        if (r.exit_code != 0) {
            state.SkipWithError((argv[0] + " failed: " + r.err).c_str());
            return;
        }
    }
    if (state.iterations() > 0)
        mean_ms()[name] = total_ms / static_cast<double>(state.iterations());
}

void BM_TavrinAsk(benchmark::State& state) {
    run_each(state, "ask", {TAVRIN_EXE, "ask", "what's next"});
}
BENCHMARK(BM_TavrinAsk)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sqlite3Select1(benchmark::State& state) {
    static const std::optional<fs::path> sqlite3 = find_program("sqlite3");
    if (!sqlite3) {
        state.SkipWithError("the sqlite3 program is not installed (Debian package sqlite3)");
        return;
    }
    run_each(state, "sqlite3", {sqlite3->string(), data().db().string(), "select 1"});
}
BENCHMARK(BM_Sqlite3Select1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TavrinVersion(benchmark::State& state) {
    run_each(state, "version", {TAVRIN_EXE, "--version"});
}
BENCHMARK(BM_TavrinVersion)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto& means = mean_ms();
    if (means.count("ask") && means.count("sqlite3"))
        std::printf(
            "tavrin ask \"what's next\": %.2f ms, sqlite3 'select 1': %.2f ms, ratio %.2fx\n",
            means.at("ask"), means.at("sqlite3"), means.at("ask") / means.at("sqlite3"));
    return 0;
}
