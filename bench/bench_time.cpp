// Time expressions per second over a realistic mix of command phrases.
// Run (Release): build-release/bench/bench_time
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "services/date_reader.hpp"
#include "services/time_parser.hpp"
#include "util/time_text.hpp"

namespace {

using namespace std::chrono;

// A Wednesday, passed to the parsers in place of the clock, so phrases such as "tomorrow" or "by
// Friday" mean the same in every run.
const local_seconds kNow = local_days{2026y / March / 11} + 14h + 37min;

// What reaches the parser from reminders, tasks, bills, health and travel commands: mostly
// day words and clocks, some relative offsets, some dates for the lenient reader, some phrases
// without any time.
const std::vector<std::string>& phrases() {
    // Built on the first call and then shared by reference. The benchmarks fetch it before their
    // loops, so its construction is not timed.
    static const std::vector<std::string> list = {
        "call Jordan tomorrow at 3pm",
        "send the proposal by Friday",
        "to call mom in 20 minutes",
        "lunch with Sam on Friday at 12pm",
        "pay rent on 3/15 at 9am",
        "standup today at 9:30am",
        "check the oven in 45 mins",
        "water the plants",
        "dentist March 20",
        "bill Netflix due on the 15th",
        "renew passport next week",
        "review the budget day after tomorrow 10am",
        "follow up with Priya wednesday",
        "book flights in 3 days",
        "take vitamins at 8",
        "gym at 6pm",
        "call the bank",
        "flight to Lisbon 2026-04-02 07:15",
        "team sync fri",
        "pick up the dry cleaning tomorrow",
        "submit expenses monday at 5pm",
        "electricity bill due 4/28",
        "remind me to stretch in 2 hours",
        "buy milk and eggs",
    };
    return list;
}

// Each iteration parses one phrase, and the index wraps to 0 after the 24th. The time shown is
// therefore an average over the mix, and changing the list changes the figure.
void BM_ParseWhen(benchmark::State& state) {
    const auto& list = phrases();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tavrin::parse_when(list[i], kNow));
        if (++i == list.size()) i = 0;
    }
    // One item per iteration makes the reported item rate phrases per second.
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("phrases");
}
BENCHMARK(BM_ParseWhen);

// Walks the same list in the same order as BM_ParseWhen, so the two figures can be compared
// directly.
void BM_SplitTitleAndWhen(benchmark::State& state) {
    const auto& list = phrases();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tavrin::split_title_and_when(list[i], kNow));
        if (++i == list.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("phrases");
}
BENCHMARK(BM_SplitTitleAndWhen);

// The lenient reader alone, on the phrases that reach it.
void BM_ReadDateTime(benchmark::State& state) {
    // Two phrases lack a word they have in phrases(), "on" and "to", and keep the spaces around
    // the gap. The last one holds no date, so a reading that finds nothing is timed too.
    const std::vector<std::string> list = {"dentist March 20", "bill Netflix due   the 15th",
                                           "flight  Lisbon 2026-04-02 07:15", "team sync fri",
                                           "electricity bill due 4/28", "buy milk and eggs"};
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tavrin::read_date_time(list[i], kNow));
        if (++i == list.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadDateTime);

// A 100 KB paste: bounded, linear work.
void BM_ParseWhenLongText(benchmark::State& state) {
    // The piece is 41 bytes long, so the loop stops after 2,440 copies, at 100,040 bytes. None of
    // it names a day or a clock time.
    std::string text;
    while (text.size() < 100'000) text += "notes from the meeting about the budget, ";
    for (auto _ : state) benchmark::DoNotOptimize(tavrin::parse_when(text, kNow));
    // Uses the real length rather than 100,000, so the byte rate counts the overshoot as well.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseWhenLongText);

// The input is the long form with seconds and an offset, 10:00 at +01:00 being 09:00 UTC. The
// figure does not speak for a bare date.
void BM_ParseIso(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(tavrin::parse_iso("2026-03-20T10:00:00+01:00"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseIso);

}  // namespace
