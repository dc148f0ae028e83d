// The reminder tick at growing numbers of records. The tick runs every 20 seconds for the life
// of the program, so its cost must grow neither with past records nor with future ones beyond
// its window.
// BM_Tick/<records>/<upcoming>: `records` events (of which `upcoming` over the next 90 days, the
// rest over the past two years) and as many tasks (an eighth of them overdue and open, three
// eighths done, the rest ahead), reminded of once by a first tick and written through to the
// file before the timing. Every
// timed tick is a minute later than the one before and has work to do: an event starts every
// minute (its 15- and 5-minute reminders fire) and a task falls due every minute, the same in
// every fixture. Side by side: BM_Tick/100/50 against BM_Tick/100000/5000. Counters: fired (per
// tick; 3 when every reminder of the minute fired), in_window (the events the tick's read
// returns at the start).
// BM_FirstTick/<records>: the first tick of a run on a file whose overdue tasks were never
// reminded of (a file from before the reminder queue, or years without the program): it lets
// them go once, without notifications. Counter: settled (the tasks it let go).
// Run: build-release/bench/bench_reminders --benchmark_filter=Tick/ --benchmark_repetitions=5
//        --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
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
// Timed ticks per run, one a minute, each with a reminder to fire.
constexpr int kTicks = 400;

struct Fixture : tavrin::bench::TempStore {
    Fixture(int records, int upcoming) {
        auto lock = store->lock();
        store->connection().exec("BEGIN");
        for (int i = 0; i < records; ++i) {
            auto start = i < upcoming ? kNow + minutes{(i * 37) % (90 * 24 * 60)}
                                      : kNow - minutes{1 + (i * 53) % (730 * 24 * 60)};
            add_event(*store, fmt::format("Event {}", i), tavrin::format_local(start));
            const minutes spread{(i * 53) % (730 * 24 * 60)};
            switch (i % 8) {
                case 0: add_task(*store, fmt::format("Overdue {}", i), tavrin::format_local(kNow - days{1} - spread)); break;
                case 1: case 2: case 3:
                    tavrin::complete_task(*store, add_task(*store, fmt::format("Done {}", i), tavrin::format_local(kNow - spread)));
                    break;
                default: add_task(*store, fmt::format("Ahead {}", i), tavrin::format_local(kNow + days{2} + spread));
            }
        }
        // The work of every timed tick: an event starting and a task due each minute.
        for (int i = 1; i <= kTicks; ++i) {
            add_event(*store, fmt::format("Meeting {}", i), tavrin::format_local(kNow + minutes{15 + i}));
            add_task(*store, fmt::format("Follow-up {}", i), tavrin::format_local(kNow + minutes{i}));
        }
        store->connection().exec("COMMIT");
    }
};

// Arguments: records of each kind, upcoming events among them.
void BM_Tick(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    tavrin::QuietHours quiet(*f.store);
    tavrin::ReminderService reminders(*f.store, quiet, [](const tavrin::ReminderFire&) {});
    reminders.tick(kNow);  // the first tick of the run
    // The fixture's writes reach the file and the disk before the timing, as they have long
    // done when a running program ticks: otherwise the large fixtures' first timed ticks would
    // copy their whole log into the file.
    {
        auto lock = f.store->lock();
        f.store->connection().exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    const double in_window = static_cast<double>(
        reminder_candidates(*f.store, kNow - minutes{1} + minutes{5}, kNow + minutes{15}).size());
    std::size_t fired = 0;
    auto now = kNow;
    for (auto _ : state) {
        now += minutes{1};
        fired += reminders.tick(now).size();
    }
    state.counters["fired"] = benchmark::Counter(static_cast<double>(fired), benchmark::Counter::kAvgIterations);
    state.counters["in_window"] = in_window;
}
BENCHMARK(BM_Tick)
    ->Args({100, 50})
    ->Args({10'000, 500})
    ->Args({100'000, 500})
    ->Args({100'000, 5'000})
    ->Iterations(kTicks)
    ->Unit(benchmark::kMicrosecond);

void BM_FirstTick(benchmark::State& state) {
    std::size_t settled = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            Fixture f(static_cast<int>(state.range(0)), static_cast<int>(state.range(0)) / 20);
            tavrin::QuietHours quiet(*f.store);
            tavrin::ReminderService reminders(*f.store, quiet, [](const tavrin::ReminderFire&) {});
            const std::size_t queued = tasks_to_remind(*f.store, tavrin::format_local(kNow), 1'000'000).size();
            state.ResumeTiming();
            reminders.tick(kNow);
            state.PauseTiming();
            settled = queued - tasks_to_remind(*f.store, tavrin::format_local(kNow), 1'000'000).size();
        }
        state.ResumeTiming();
    }
    state.counters["settled"] = static_cast<double>(settled);
}
BENCHMARK(BM_FirstTick)->Arg(100)->Arg(100'000)->Iterations(3)->Unit(benchmark::kMillisecond);

// The same tick with 1 000 repeating reminders (daily, weekday, weekly, every other week and
// monthly rules, begun over the past year) among 100 000 events and tasks. BM_TickWithRepeats is
// the tick of a running program: each repeat waits in the reminder queue for its next
// occurrence, so a rule is walked again only when an occurrence comes. BM_FirstTickWithRepeats
// is the first tick of a new run on the same file, which finds the queue as the last run left it.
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
