// What years of records cost a user: whole `tavrin ask` processes and an idle `tavrin chat` on
// three data folders that differ only in size, 100, 10 000 and 100 000 each of tasks, events
// and grocery-list items (an eighth of the tasks overdue and open, three eighths done, the rest
// ahead; events over two years back and ahead; the same few things today in every folder).
//
//   BM_Ask/<request>: each iteration runs the request once on every folder, in an order that
//     turns round each time, so the three sizes meet the same machine state. Counters: the
//     median wall time per size (ms_100, ms_10k, ms_100k) and ratio_100k = ms_100k / ms_100.
//   BM_IdleChat: `tavrin chat` on a terminal, ticking its reminders every 100 ms; after two
//     seconds idle, its resident memory (rss_kb_100, rss_kb_100k) and their ratio. Each folder's
//     first chat settles its overdue tasks; the figure is the second's.
//
// Run: cmake --build build-release --target bench_growth tavrin
//      build-release/bench/bench_growth --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "calendar/calendar_tables.hpp"
#include "db/store.hpp"
#include "life/list_table.hpp"
#include "median.hpp"
#include "services/task_table.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "util/time_text.hpp"

namespace {

using namespace std::chrono;
using tavrin::testing::run_process;

const int kSizes[] = {100, 10'000, 100'000};

struct Folder {
    tavrin::testing::TempDir dir;
    std::map<std::string, std::string> env;

    explicit Folder(int n) {
        env = tavrin::testing::isolated_environment(dir.path().string(), "http://127.0.0.1:9");
        env["TAVRIN_DATA_DIR"] = (dir / "data").string();
        env["TERM"] = "xterm";
        env["LANG"] = "C.UTF-8";
        const auto now = floor<minutes>(tavrin::local_now());
        tavrin::Store store(dir / "data" / "tavrin.db");
        auto lock = store.lock();
        store.connection().exec("BEGIN");
        for (int i = 0; i < n; ++i) {
            const minutes spread{(i * 53) % (730 * 24 * 60)};
            switch (i % 8) {
                case 0: tavrin::add_task(store, fmt::format("overdue {}", i), tavrin::format_local(now - days{1} - spread)); break;
                case 1: case 2: case 3:
                    tavrin::complete_task(store, tavrin::add_task(store, fmt::format("done {}", i), tavrin::format_local(now - spread)));
                    break;
                default: tavrin::add_task(store, fmt::format("ahead {}", i), tavrin::format_local(now + days{2} + spread));
            }
            tavrin::add_event(store, fmt::format("event {}", i),
                              tavrin::format_local(i % 2 ? now + days{2} + spread : now - days{1} - spread));
            tavrin::add_list_item(store, "grocery", fmt::format("item {}", i));
        }
        for (int i = 0; i < 3; ++i) {
            tavrin::add_task(store, fmt::format("today's task {}", i), tavrin::format_local(now + hours{1 + i}));
            tavrin::add_event(store, fmt::format("today's event {}", i), tavrin::format_local(now + hours{2 + i}));
        }
        store.connection().exec("COMMIT");
    }
};

std::vector<std::unique_ptr<Folder>>& folders() {
    static std::vector<std::unique_ptr<Folder>> made = [] {
        std::vector<std::unique_ptr<Folder>> f;
        for (int n : kSizes) f.push_back(std::make_unique<Folder>(n));
        return f;
    }();
    return made;
}

using tavrin::bench::median;

void BM_Ask(benchmark::State& state, const char* request) {
    auto& all = folders();
    std::vector<std::vector<double>> ms(all.size());
    std::size_t turn = 0;
    for (auto _ : state) {
        for (std::size_t k = 0; k < all.size(); ++k) {
            const std::size_t i = (turn + k) % all.size();
            const auto start = steady_clock::now();
            auto r = run_process({TAVRIN_EXE, "ask", request}, all[i]->env);
            ms[i].push_back(duration<double, std::milli>(steady_clock::now() - start).count());
            if (r.exit_code != 0) {
                state.SkipWithError(("tavrin ask failed: " + r.err).c_str());
                return;
            }
        }
        ++turn;
    }
    state.counters["ms_100"] = median(ms[0]);
    state.counters["ms_10k"] = median(ms[1]);
    state.counters["ms_100k"] = median(ms[2]);
    state.counters["ratio_100k"] = median(ms[2]) / median(ms[0]);
}
BENCHMARK_CAPTURE(BM_Ask, whats_next, "what's next")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK_CAPTURE(BM_Ask, list_tasks, "list tasks")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK_CAPTURE(BM_Ask, grocery_list, "what's on my grocery list")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20);

// Resident memory of an idle chat, in kB.
double idle_chat_rss_kb(Folder& folder) {
    auto env = folder.env;
    env["TAVRIN_REMINDER_TICK_MS"] = "100";
    tavrin::testing::ChildProcess chat({TAVRIN_EXE, "chat"}, env, tavrin::testing::ChildProcess::Input::terminal);
    if (!chat.wait_for_output("you \u203a ", seconds{30})) return -1;
    std::this_thread::sleep_for(seconds{2});
    std::ifstream status("/proc/" + std::to_string(chat.pid()) + "/status");
    double kb = -1;
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) kb = std::stod(line.substr(6));
    chat.type("quit\r");
    chat.wait(seconds{10});
    return kb;
}

void BM_IdleChat(benchmark::State& state) {
    auto& all = folders();
    for (auto& folder : {all.front().get(), all.back().get()}) idle_chat_rss_kb(*folder);  // first runs
    std::vector<double> small, large;
    for (auto _ : state) {
        small.push_back(idle_chat_rss_kb(*all.front()));
        large.push_back(idle_chat_rss_kb(*all.back()));
        if (small.back() < 0 || large.back() < 0) {
            state.SkipWithError("tavrin chat did not show its prompt");
            return;
        }
    }
    state.counters["rss_kb_100"] = median(small);
    state.counters["rss_kb_100k"] = median(large);
    state.counters["ratio_100k"] = median(large) / median(small);
}
BENCHMARK(BM_IdleChat)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

}  // namespace
