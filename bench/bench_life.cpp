// Sentences per second through the life-record services. Every utterance is offered to lists,
// bills and health in turn, so the "Declines" figures (sentences meant for other handlers) are
// the cost each utterance pays; the "Handles" figures include the store writes (SQLite, WAL,
// synchronous=FULL) of real commands.
// Run (Release): build-release/bench/bench_life
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "db/store.hpp"
#include "temp_store.hpp"
#include "life/bills.hpp"
#include "life/health.hpp"
#include "life/lists.hpp"
#include "services/agenda.hpp"
#include "travel/travel.hpp"

namespace {

using namespace std::chrono;

// A fixed Wednesday, 14:37:00, so that words such as "Friday" or "tomorrow" are read against the
// same day whenever the benchmark runs.
const local_seconds kNow = local_days{2026y / March / 11} + 14h + 37min;

struct Fixture : tavrin::bench::TempStore {
    // The base class is constructed first, so store is ready when this initialiser uses it. Only
    // the health benchmarks need the agenda; for the others it is made before the timed loop and
    // costs them nothing there.
    std::unique_ptr<tavrin::AgendaService> agenda = std::make_unique<tavrin::AgendaService>(*store);
};

// Utterances for other handlers: agenda, mail, messaging, contacts, the models.
const std::vector<std::string>& other_sentences() {
    // Built once and shared by the three Declines benchmarks, so that their figures compare like
    // with like.
    static const std::vector<std::string> list = {
        "what's next",
        "schedule lunch with Sam Friday at 12pm",
        "remind me tomorrow at 3pm to send the proposal",
        "triage inbox",
        "brief me for my next meeting",
        "send slack to #general the deploy is done",
        "who is Jordan",
        "find document proposal",
        "what is the capital of Portugal and how far is it from Madrid?",
        "sync contacts",
        "draft email to Priya about the quarterly numbers and the offsite",
        "summarize the last three messages from the design channel please",
    };
    return list;
}

// Feeds the sentences to handle in order, starting again after the last. The handler is a template
// parameter, so the lambda is called directly, without the cost of a std::function. The list must
// not be empty, since the first sentence is read before any size check.
template <class Handle>
void run_over(benchmark::State& state, const std::vector<std::string>& sentences, Handle handle) {
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(handle(sentences[i]));
        // Wraps by comparison, which keeps a division out of the timed loop: with twelve sentences
        // i goes 0 to 11 and then back to 0.
        if (++i == sentences.size()) i = 0;
    }
    // One sentence is one item, so the report shows sentences per second. That rate is taken from
    // CPU time, as the registrations below do not ask for real time.
    state.SetItemsProcessed(state.iterations());
}

void BM_Lists_Declines(benchmark::State& state) {
    Fixture f;
    tavrin::LifeListsService lists(*f.store);
    run_over(state, other_sentences(),
             [&](const std::string& s) { return lists.parse_and_handle(s, kNow); });
}

// The sentences work on one store that lives through the whole loop, so their order counts: the
// requests to show, tick off and clear the grocery list come after the one that adds to it.
void BM_Lists_Handles(benchmark::State& state) {
    Fixture f;
    tavrin::LifeListsService lists(*f.store);
    static const std::vector<std::string> sentences = {
        "add milk, bread and apples to the grocery list",
        "what's on my grocery list",
        "got milk from the grocery list",
        "we need paper towels and dish soap",
        "add to the errands list: post office; bank",
        "show my to do list",
        "clear the grocery list",
        "packing list",
    };
    run_over(state, sentences,
             [&](const std::string& s) { return lists.parse_and_handle(s, kNow); });
}

void BM_Bills_Declines(benchmark::State& state) {
    Fixture f;
    tavrin::BillsService bills(*f.store);
    run_over(state, other_sentences(),
             [&](const std::string& s) { return bills.parse_and_handle(s, kNow); });
}

void BM_Bills_Handles(benchmark::State& state) {
    Fixture f;
    tavrin::BillsService bills(*f.store);
    // Each payment follows the sentence that names its bill: Netflix is entered first and paid
    // fifth, electric entered second and paid sixth. From the second round on, the store already
    // holds what the first one left.
    static const std::vector<std::string> sentences = {
        "bill Netflix $15.99 due on the 15th",
        "add bill electric 120 due Friday",
        "track bill water",
        "show bills",
        "paid netflix",
        "mark bill electric paid",
    };
    run_over(state, sentences,
             [&](const std::string& s) { return bills.parse_and_handle(s, kNow); });
}

void BM_Health_Declines(benchmark::State& state) {
    Fixture f;
    tavrin::HealthService health(*f.store, f.agenda.get());
    run_over(state, other_sentences(),
             [&](const std::string& s) { return health.parse_and_handle(s, kNow); });
}

void BM_Health_Handles(benchmark::State& state) {
    Fixture f;
    // Health works on the same store as the fixture's agenda, which it is handed because it needs
    // one to be built.
    tavrin::HealthService health(*f.store, f.agenda.get());
    static const std::vector<std::string> sentences = {
        "drank 2 glasses of water",
        "log workout 1 hour run",
        "i'm feeling tired",
        "add medication vitamin D morning",
        "schedule dentist appointment friday 3pm",
        "show meds",
    };
    run_over(state, sentences,
             [&](const std::string& s) { return health.parse_and_handle(s, kNow); });
}

// Every sentence is a trip to add, and the store is not emptied between iterations, so a longer
// run works on a fuller table.
void BM_Travel_ParseAndAdd(benchmark::State& state) {
    Fixture f;
    tavrin::TravelService travel(*f.store);
    static const std::vector<std::string> sentences = {
        "trip to Chicago leaving Friday returning Sunday",
        "fly to New York on May 3 confirmation ABC123",
        "trip to Chicago next week",
        "Flight to Paris, departing tomorrow at 7am back Sunday conf# XK-99",
    };
    run_over(state, sentences, [&](const std::string& s) { return travel.parse_and_add(s, kNow); });
}

void BM_Travel_Summary(benchmark::State& state) {
    Fixture f;
    tavrin::TravelService travel(*f.store);
    // Forty trips are entered before timing starts. No time is passed here, so unlike in the
    // benchmark above the dates do not hang on kNow.
    for (int i = 0; i < 40; ++i)
        travel.parse_and_add("trip to Chicago leaving Friday returning Sunday");
    // Nothing is added between iterations, so each summary covers the same forty entries.
    for (auto _ : state)
        benchmark::DoNotOptimize(travel.summary());
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

// Registration order is the order in which the benchmarks run by default. The functions sit in the
// unnamed namespace but can be named here, in the same source file.
BENCHMARK(BM_Lists_Declines);
BENCHMARK(BM_Lists_Handles);
BENCHMARK(BM_Bills_Declines);
BENCHMARK(BM_Bills_Handles);
BENCHMARK(BM_Health_Declines);
BENCHMARK(BM_Health_Handles);
BENCHMARK(BM_Travel_ParseAndAdd);
BENCHMARK(BM_Travel_Summary);
