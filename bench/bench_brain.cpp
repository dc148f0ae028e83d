// The local engine's reply for sentences its rules answer, and the whole-process time of one
// `tavrin ask`. Run: build/bench/bench_brain
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <memory>

#include "brain/local_brain.hpp"
#include "brain/local_llm.hpp"
#include "calendar/calendar_tables.hpp"
#include "contacts/commands.hpp"
#include "db/store.hpp"
#include "documents/commands.hpp"
#include "i18n/locale.hpp"
#include "life/bills.hpp"
#include "life/commands.hpp"
#include "life/health.hpp"
#include "life/list_table.hpp"
#include "life/lists.hpp"
#include "mail/commands.hpp"
#include "messaging/commands.hpp"
#include "services/agenda.hpp"
#include "services/commands.hpp"
#include "services/task_table.hpp"
#include "temp_store.hpp"
#include "travel/commands.hpp"
#include "travel/travel.hpp"

// Measures the assistant from two sides: inside this process, one call at a time, and as a
// separate program run from start to exit. The in-process benchmarks each build their own Fixture
// before the timed loop, so opening the store, registering commands and adding sample rows stay
// out of the figures. They then go round a fixed array of sentences, one per iteration, which
// makes the reported time an average over that mix. The process benchmark uses no Fixture: it
// spawns the built executable on a temporary data folder and waits for it each time.
extern char** environ;

namespace {

using namespace std::chrono;

// Inherits the store, so the base makes it before any service here refers to it and removes it
// after the last of them is gone. Members are destroyed in reverse order of declaration, so a new
// service belongs below whatever it uses.
struct Fixture : tavrin::bench::TempStore {
    std::unique_ptr<tavrin::AgendaService> agenda;
    std::unique_ptr<tavrin::LifeListsService> lists;
    std::unique_ptr<tavrin::BillsService> bills;
    std::unique_ptr<tavrin::HealthService> health;
    std::unique_ptr<tavrin::TravelService> travel;
    // Declared last so that it goes first: its command registry was given plain pointers and
    // references to the services above, which own themselves through their unique_ptr and must
    // outlive it.
    std::unique_ptr<tavrin::LocalBrain> brain;

    Fixture() {
        agenda = std::make_unique<tavrin::AgendaService>(*store);
        lists = std::make_unique<tavrin::LifeListsService>(*store);
        bills = std::make_unique<tavrin::BillsService>(*store);
        // Takes the agenda by reference, so the agenda has to exist by now.
        health = std::make_unique<tavrin::HealthService>(*store, *agenda);
        travel = std::make_unique<tavrin::TravelService>(*store);
        // No model server: the benchmark measures the rules, not a model.
        auto llm = std::make_shared<tavrin::LocalLLM>("http://127.0.0.1:9");
        brain = std::make_unique<tavrin::LocalBrain>(llm);
        // The program's registrations, without the network services.
        tavrin::CommandRegistry& commands = brain->commands();
        tavrin::register_life_commands(commands, lists.get(), bills.get(), health.get());
        tavrin::register_agenda_commands(commands, *agenda);
        tavrin::register_mail_commands(commands, nullptr);
        tavrin::register_contacts_commands(commands, nullptr);
        tavrin::register_travel_commands(commands, travel.get());
        tavrin::register_messaging_commands(commands);
        tavrin::register_document_commands(commands, store.get());
        tavrin::set_locale("en");
        for (int i = 0; i < 20; ++i) {
            // Starting at 10 keeps the day at two digits without padding: i = 0 gives 2030-01-10
            // and i = 19 gives 2030-01-29.
            add_event(*store, "Meeting " + std::to_string(i), "2030-01-" + std::to_string(10 + i) + "T09:00:00");
            add_task(*store, "Task " + std::to_string(i), "2030-02-" + std::to_string(10 + i) + "T09:00:00");
            add_list_item(*store, "grocery", "item " + std::to_string(i));
        }
    }
};

void BM_ReplyReadOnly(benchmark::State& state) {
    Fixture f;
    static const char* sentences[] = {"what's next", "list tasks", "brief me", "show grocery list", "show bills",
                                      "my health", "my trips", "draft email to Jordan about rescheduling"};
    std::size_t i = 0;
    // The index wraps by remainder: with eight sentences, the ninth iteration asks "what's next"
    // again. DoNotOptimize keeps the compiler from dropping a reply nobody reads.
    for (auto _ : state) benchmark::DoNotOptimize(f.brain->reply(sentences[i++ % std::size(sentences)]));
    // One item is one sentence, so the items-per-second figure reads as sentences per second.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReplyReadOnly)->Unit(benchmark::kMicrosecond);

void BM_ReplyWriting(benchmark::State& state) {
    // Lives for the whole loop and is not reset between iterations, so whatever one reply stores
    // is still there for the next. The library may call this function several times to settle the
    // iteration count, and each call starts from a new fixture.
    Fixture f;
    static const char* sentences[] = {"remind me tomorrow at 3pm to send the proposal",
                                      "add milk and eggs to the grocery list", "schedule lunch with Sam Friday at 12pm",
                                      "bill Netflix $15.99 due on the 15th", "log water"};
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(f.brain->reply(sentences[i++ % std::size(sentences)]));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReplyWriting)->Unit(benchmark::kMicrosecond);

// The cascade before the local model for sentences no command takes: every handler and every
// sentence template looks at them and lets them go.
void BM_CommandCascadeUnclaimed(benchmark::State& state) {
    Fixture f;
    static const char* sentences[] = {"how do you make pancakes", "who wrote the song hotel california",
                                      "what is the capital of peru", "tell me a joke", "write a haiku about spring",
                                      "how tall is mount everest", "play some jazz", "what time is it in tokyo"};
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(f.brain->command_reply(sentences[i++ % std::size(sentences)]));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CommandCascadeUnclaimed)->Unit(benchmark::kMicrosecond);

// The router's test whether an utterance stays local, over commands and cloud questions.
void BM_PreferLocal(benchmark::State& state) {
    Fixture f;
    static const char* sentences[] = {"what's next", "tell me a joke", "add oat milk and bread to my shopping list",
                                      "what's the latest news on the election", "schedule lunch tomorrow",
                                      "write a haiku about spring", "who is Jordan", "bookkeeping tips"};
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(f.brain->commands().prefers_local(sentences[i++ % std::size(sentences)]));
    state.SetItemsProcessed(state.iterations());
}
// With no Unit given, this one reports in nanoseconds, the library's default, while the reply
// benchmarks use microseconds.
BENCHMARK(BM_PreferLocal);

// One whole `tavrin ask "what's next"`: start, settings, store, language, services, answer, exit.
void BM_AskProcess(benchmark::State& state) {
    const std::filesystem::path dir = tavrin::bench::make_temp_dir();
    // Named strings, not temporaries, because argv keeps pointers into them for every spawn;
    // neither may be changed or destroyed before the loop ends.
    std::string exe = TAVRIN_EXE, data = "--data-dir=" + dir.string();
    std::vector<char*> argv{exe.data(), data.data(), const_cast<char*>("ask"), const_cast<char*>("what's next"),
                            nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These actions are carried out in the child only, so its answers vanish while the benchmark's
    // own report still reaches the terminal.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid = 0;
        // Returns an error number directly, with 0 for success. The path is used as given, with no
        // PATH search, and the child inherits this process's environment.
        if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("cannot start tavrin");
            // Leaves the loop without returning, so the file actions and the folder below are
            // still released.
            break;
        }
        int status = 0;
        // Holds the iteration open until the child has exited; without it only the launch would be
        // timed, and finished children would pile up unreaped.
        waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    std::filesystem::remove_all(dir);
}
// Wall time is needed because the work happens in the child, and the benchmark's own CPU clock
// does not count it.
BENCHMARK(BM_AskProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
