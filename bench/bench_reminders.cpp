// The reminder tick at growing numbers of events. The tick runs every 20 seconds for the life of
// the program, so its cost must grow neither with past events nor with future ones beyond its
// window (the starts after now - 1 minute + the smallest lead in use and up to now + the
// largest, 14:41 to 14:52 here with the default leads [15,5]).
// Side by side: BM_Tick/100/50 against BM_Tick/100000/5000 - the same tick over 1 000 times the
// events and 100 times the future ones (spread over the next 90 days, as a synchronised
// calendar holds them). The counter in_window is how many events the tick's read returns; the
// tick must consider those, and it reads no others.
// Run: build/bench/bench_reminders --benchmark_filter=BM_Tick --benchmark_repetitions=5
//        --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "calendar/calendar_tables.hpp"
#include "db/store.hpp"
#include "services/reminders.hpp"
#include "services/task_table.hpp"
#include "temp_store.hpp"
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
            add_event(*store, fmt::format("Event {}", i), tavrin::format_local(start));
        }
        for (int i = 0; i < 50; ++i) add_task(*store, fmt::format("Task {}", i), tavrin::format_local(kNow + hours{i}));
        store->connection().exec("COMMIT");
    }
};

// Arguments: events in all, upcoming events among them.
void BM_Tick(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    tavrin::QuietHours quiet(*f.store);
    tavrin::ReminderService reminders(*f.store, quiet, [](const tavrin::ReminderFire&) {});
    for (auto _ : state) benchmark::DoNotOptimize(reminders.tick(kNow));
    state.counters["in_window"] = static_cast<double>(
        reminder_candidates(*f.store, kNow - minutes{1} + minutes{5}, kNow + minutes{15}).size());
}
BENCHMARK(BM_Tick)
    ->Args({100, 50})
    ->Args({10'000, 500})
    ->Args({100'000, 500})
    ->Args({100'000, 5'000})
    ->Unit(benchmark::kMicrosecond);

// The same tick with 1 000 repeating reminders (daily, weekday, weekly, every other week and
// monthly rules, begun over the past year) among 100 000 events. BM_TickWithRepeats is the tick
// of a running program: each repeat's next occurrence is remembered, so the rules are walked
// again only when an occurrence comes. BM_FirstTickWithRepeats is the first tick of a new run,
// which walks every rule once.
// Run: build/bench/bench_reminders --benchmark_filter=Repeats --benchmark_repetitions=5
//        --benchmark_report_aggregates_only=true
struct RepeatFixture : Fixture {
    explicit RepeatFixture(int repeats) : Fixture(100'000, 5'000) {
        static const char* rules[] = {"FREQ=DAILY", "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR", "FREQ=WEEKLY;BYDAY=TH",
                                      "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO", "FREQ=MONTHLY;BYMONTHDAY=1"};
        auto lock = store->lock();
        store->connection().exec("BEGIN");
        for (int i = 0; i < repeats; ++i) {
            auto due = floor<days>(kNow) - days{1 + i % 365} + minutes{(i * 7) % (24 * 60)};
            add_task(*store, fmt::format("Repeat {}", i), tavrin::format_local(due), "", rules[i % 5]);
        }
        store->connection().exec("COMMIT");
    }
};

void BM_TickWithRepeats(benchmark::State& state) {
    RepeatFixture f(static_cast<int>(state.range(0)));
    tavrin::QuietHours quiet(*f.store);
    tavrin::ReminderService reminders(*f.store, quiet, [](const tavrin::ReminderFire&) {});
    reminders.tick(kNow);  // catches up the repeats once
    auto now = kNow;
    for (auto _ : state) {
        now += seconds{20};
        benchmark::DoNotOptimize(reminders.tick(floor<minutes>(now)));
    }
}
BENCHMARK(BM_TickWithRepeats)->Arg(0)->Arg(1'000)->Unit(benchmark::kMicrosecond);

void BM_FirstTickWithRepeats(benchmark::State& state) {
    RepeatFixture f(static_cast<int>(state.range(0)));
    tavrin::QuietHours quiet(*f.store);
    tavrin::ReminderService(*f.store, quiet, [](const tavrin::ReminderFire&) {}).tick(kNow);
    for (auto _ : state) {
        tavrin::ReminderService fresh(*f.store, quiet, [](const tavrin::ReminderFire&) {});
        benchmark::DoNotOptimize(fresh.tick(kNow));
    }
}
BENCHMARK(BM_FirstTickWithRepeats)->Arg(0)->Arg(1'000)->Unit(benchmark::kMillisecond);

// The full-table read the tick used to need, for comparison.
void BM_AllEvents(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)), static_cast<int>(state.range(0)) / 20);
    for (auto _ : state) benchmark::DoNotOptimize(events_needing_reminders(*f.store));
}
BENCHMARK(BM_AllEvents)->Arg(100)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

}  // namespace
