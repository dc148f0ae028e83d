// The reminder tick at growing numbers of events, most of them in the past. The tick runs
// every 20 seconds for the life of the program, so its cost must not grow with old events.
// Run: build/bench/bench_reminders
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "db/store.hpp"
#include "temp_store.hpp"
#include "services/reminders.hpp"
#include "util/time_text.hpp"

namespace {

using namespace std::chrono;

const local_seconds kNow = local_days{2026y / March / 11} + 14h + 37min;

struct Fixture : tavrin::bench::TempStore {
    // `events` in all, of which `upcoming` spread over the next 90 days and the rest in the past
    // two years.
    Fixture(int events, int upcoming) {
        auto lock = store->lock();
        store->connection().exec("BEGIN");
        for (int i = 0; i < events; ++i) {
            auto start = i < upcoming ? kNow + minutes{(i * 37) % (90 * 24 * 60)}
                                      : kNow - minutes{1 + (i * 53) % (730 * 24 * 60)};
            store->add_event(fmt::format("Event {}", i), tavrin::format_local(start));
        }
        for (int i = 0; i < 50; ++i) store->add_task(fmt::format("Task {}", i), tavrin::format_local(kNow + hours{i}));
        store->connection().exec("COMMIT");
    }
};

// Arguments: events in all, upcoming events among them.
void BM_Tick(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    tavrin::QuietHours quiet(*f.store);
    tavrin::ReminderService reminders(*f.store, quiet, [](const tavrin::ReminderFire&) {});
    for (auto _ : state) benchmark::DoNotOptimize(reminders.tick(kNow));
}
BENCHMARK(BM_Tick)
    ->Args({100, 50})
    ->Args({10'000, 500})
    ->Args({100'000, 500})
    ->Args({100'000, 5'000})
    ->Unit(benchmark::kMicrosecond);

// The full-table read the tick used to need, for comparison.
void BM_AllEvents(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)), static_cast<int>(state.range(0)) / 20);
    for (auto _ : state) benchmark::DoNotOptimize(f.store->events_needing_reminders());
}
BENCHMARK(BM_AllEvents)->Arg(100)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

}  // namespace
