// Store hot paths at realistic sizes. Run: build/bench/bench_store
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "brain/chat_history.hpp"
#include "calendar/calendar_tables.hpp"
#include "contacts/contact_table.hpp"
#include "db/store.hpp"
#include "temp_store.hpp"

namespace {

using Fixture = tavrin::bench::TempStore;

// The day of the month stays within 1 to 28, so every generated date exists in every month. Index
// 100 gives day 100 and minute 700, hence month 100 / 31 + 1 = 4, day 100 % 28 + 1 = 17 and the
// text 2026-04-17T11:40:00.
std::string local_at(int index) {
    // Spread events over about a year of local times.
    int day = index % 365, minute = (index * 7) % (24 * 60);
    int month = day / 31 + 1, mday = day % 28 + 1;
    return fmt::format("2026-{:02d}-{:02d}T{:02d}:{:02d}:00", month, mday, minute / 60, minute % 60);
}

// One transaction around all the inserts means one commit instead of one per event. The ids ext-0
// to ext-(count - 1) under google:1 are the ones BM_UpsertEvent addresses again.
void fill_events(tavrin::Store& store, int count) {
    auto lock = store.lock();
    store.connection().exec("BEGIN");
    for (int i = 0; i < count; ++i) {
        add_event(store, fmt::format("Event {}", i), local_at(i), std::nullopt, "google:1", fmt::format("ext-{}", i));
    }
    store.connection().exec("COMMIT");
}

void BM_UpsertEvent(benchmark::State& state) {
    Fixture f;
    fill_events(*f.store, static_cast<int>(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        tavrin::EventFields fields{"Updated", local_at(i), std::nullopt, "Room 1", "", std::nullopt};
        benchmark::DoNotOptimize(upsert_event(*f.store, "google:1", fmt::format("ext-{}", i), fields));
        // 7919 shares no factor with 10000, so the walk 0, 7919, 5838 and so on reaches every id
        // once before repeating. The remainder keeps i below the filled count, so each upsert
        // finds an existing event.
        i = (i + 7919) % static_cast<int>(state.range(0));
    }
}
BENCHMARK(BM_UpsertEvent)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_EventsNeedingReminders(benchmark::State& state) {
    Fixture f;
    fill_events(*f.store, static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(events_needing_reminders(*f.store));
}
BENCHMARK(BM_EventsNeedingReminders)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_AddChatAtCap(benchmark::State& state) {
    Fixture f;
    // Filled before timing, so the first timed add already meets a history at its limit.
    for (int i = 0; i < tavrin::kChatHistoryLimit; ++i) add_chat(*f.store, "user", fmt::format("turn {}", i));
    for (auto _ : state) add_chat(*f.store, "assistant", "Your next event is Standup at 09:00 AM.", "local");
}
BENCHMARK(BM_AddChatAtCap)->Unit(benchmark::kMicrosecond);

void BM_SearchContacts(benchmark::State& state) {
    Fixture f;
    {
        auto lock = f.store->lock();
        f.store->connection().exec("BEGIN");
        for (int i = 0; i < state.range(0); ++i) {
            upsert_contact(*f.store, "google", fmt::format("c{}", i),
                                    {fmt::format("Person {}", i), fmt::format("person{}@example.com", i),
                                     fmt::format("+1 555 {:04d}", i % 10000), i % 3 ? "Acme" : "Globex", "", ""});
        }
        f.store->connection().exec("COMMIT");
    }
    // Of 10,000 names, 111 begin with "Person 42": 42 itself, 420 to 429 and 4200 to 4299. The
    // query is in lower case while the stored names are not.
    for (auto _ : state) benchmark::DoNotOptimize(search_contacts(*f.store, "person 42"));
}
BENCHMARK(BM_SearchContacts)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
