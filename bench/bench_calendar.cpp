// Importing an iCalendar file of 10,000 events through the calendar's whole synchronisation path
// (read, parse, zone conversion, the window, one transaction of upserts and the stale deletion)
// against libical parsing the same file alone; BM_ImportAgainstLibical times the two as
// interleaved pairs, each in a process of its own, and gives their ratio.
// Run: cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release
//      cmake --build build-release --target bench_calendar && build-release/bench/bench_calendar
#include <benchmark/benchmark.h>
#include <libical/ical.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "calendar/calendar_tables.hpp"
#include "calendar/ics_importer.hpp"
#include "median.hpp"
#include "temp_store.hpp"
#include "util/time_text.hpp"

namespace {

constexpr int EVENTS = 10'000;

// 10,000 events over the 90 days after 5 March 2026, in Berlin time with a VTIMEZONE, as a
// calendar program exports them.
std::string calendar_text() {
    std::string text =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//EN\r\n"
        "BEGIN:VTIMEZONE\r\nTZID:Europe/"
        "Berlin\r\nBEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
        "DTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:"
        "DAYLIGHT\r\nBEGIN:STANDARD\r\n"
        "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nDTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;"
        "BYMONTH=10;BYDAY=-1SU\r\n"
        "END:STANDARD\r\nEND:VTIMEZONE\r\n";
    for (int i = 0; i < EVENTS; ++i) {
        const int day = 6 + i % 85;  // 6 March + up to 84 days
        const int month = day <= 31 ? 3 : day <= 61 ? 4 : 5;
        const int mday = day <= 31 ? day : day <= 61 ? day - 31 : day - 61;
        const int hour = 8 + i % 10;
        text += fmt::format(
            "BEGIN:VEVENT\r\nUID:bench-{0}@example.com\r\nDTSTAMP:20260301T100000Z\r\n"
            "DTSTART;TZID=Europe/Berlin:2026{1:02d}{2:02d}T{3:02d}0000\r\n"
            "DTEND;TZID=Europe/Berlin:2026{1:02d}{2:02d}T{3:02d}3000\r\nSUMMARY:Meeting {0}\r\n"
            "LOCATION:Room {4}\r\nDESCRIPTION:Agenda for meeting {0}\\, with "
            "notes.\r\nEND:VEVENT\r\n",
            i, month, mday, hour, i % 40);
    }
    return text + "END:VCALENDAR\r\n";
}

struct CalendarFile {
    std::filesystem::path dir = tavrin::bench::make_temp_dir();
    std::filesystem::path path = dir / "calendar.ics";
    std::string text = calendar_text();
    CalendarFile() {
        std::ofstream(path, std::ios::binary) << text;
    }
    ~CalendarFile() { std::filesystem::remove_all(dir); }
};

const CalendarFile& file() {
    static const CalendarFile instance;
    return instance;
}

std::chrono::local_seconds reference_now() {
    return *tavrin::parse_local_text("2026-03-05T12:00:00");
}

// libical alone: the text parsed into components and freed.
void BM_LibicalParseOnly(benchmark::State& state) {
    const std::string& text = file().text;
    for (auto _ : state) {
        icalcomponent* root = icalparser_parse_string(text.c_str());
        benchmark::DoNotOptimize(root);
        icalcomponent_free(root);
    }
    state.SetItemsProcessed(state.iterations() * EVENTS);
}
BENCHMARK(BM_LibicalParseOnly)->Unit(benchmark::kMillisecond);

// The whole import into a fresh database: the file read, parsed, every time converted, and
// 10,000 rows inserted and committed (WAL, synchronous=FULL).
void BM_ImportFileIntoANewSource(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<tavrin::bench::TempStore>();
        tavrin::IcsImporter importer(*store->store, reference_now);
        state.ResumeTiming();
        benchmark::DoNotOptimize(importer.import_file(file().path.string()));
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * EVENTS);
}
BENCHMARK(BM_ImportFileIntoANewSource)->Unit(benchmark::kMillisecond);

// The ratio the import is judged by, in one run. A parse costs what the allocator's state makes
// it: right after another parse let go of its tree, libical reuses those blocks and takes a
// quarter less time, and whoever next asks for a large block pays for sorting them back. So
// each measurement runs in a process of its own forked from this one, on the same heap a
// program that imports once starts with: every iteration times libical's parse (and free) of
// the file and the whole import into a fresh database, the one that goes first changing each
// time. Counters: the median of each (libical_ms, import_ms) and ratio = import_ms / libical_ms.
double in_child(const std::function<double()>& measure) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        const double ms = measure();
        [[maybe_unused]] const ssize_t written = write(pipe_ends[1], &ms, sizeof ms);
        _exit(0);
    }
    close(pipe_ends[1]);
    double ms = -1;
    if (child < 0 || read(pipe_ends[0], &ms, sizeof ms) != static_cast<ssize_t>(sizeof ms)) ms = -1;
    close(pipe_ends[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    return ms;
}

void BM_ImportAgainstLibical(benchmark::State& state) {
    const std::string& text = file().text;
    const std::string& path = file().path.string();
    std::vector<double> parse_ms, import_ms;
    auto timed = [](auto&& work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    auto parse = [&] {
        return in_child([&] {
            return timed([&] {
                icalcomponent* root = icalparser_parse_string(text.c_str());
                benchmark::DoNotOptimize(root);
                icalcomponent_free(root);
            });
        });
    };
    auto import = [&] {
        const std::filesystem::path dir = tavrin::bench::make_temp_dir();
        const double ms = in_child([&] {
            tavrin::Store store(dir / "tavrin.db");
            tavrin::IcsImporter importer(store, reference_now);
            return timed([&] { benchmark::DoNotOptimize(importer.import_file(path)); });
        });
        std::filesystem::remove_all(dir);
        return ms;
    };
    for (auto _ : state) {
        if (parse_ms.size() % 2 == 0) {
            parse_ms.push_back(parse());
            import_ms.push_back(import());
        } else {
            import_ms.push_back(import());
            parse_ms.push_back(parse());
        }
        if (parse_ms.back() < 0 || import_ms.back() < 0) {
            state.SkipWithError("a measuring process failed");
            return;
        }
        state.SetIterationTime((parse_ms.back() + import_ms.back()) / 1000.0);
    }
    using tavrin::bench::median;
    state.counters["libical_ms"] = median(parse_ms);
    state.counters["import_ms"] = median(import_ms);
    state.counters["ratio"] = median(import_ms) / median(parse_ms);
}
BENCHMARK(BM_ImportAgainstLibical)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

// A later synchronisation of the same source: every row updated in place, nothing stale.
void BM_SyncSourceAgain(benchmark::State& state) {
    tavrin::bench::TempStore store;
    tavrin::IcsImporter importer(*store.store, reference_now);
    importer.import_file(file().path.string());
    const auto id = list_calendar_sources(*store.store).front().id;
    for (auto _ : state)
        benchmark::DoNotOptimize(importer.sync_source(id));
    state.SetItemsProcessed(state.iterations() * EVENTS);
}
BENCHMARK(BM_SyncSourceAgain)->Unit(benchmark::kMillisecond);

}  // namespace
