// Catalog lookup, the call every window, toast and menu entry makes. Run: build/bench/bench_i18n
#include <benchmark/benchmark.h>

#include <string>

#include "i18n/locale.hpp"

namespace {

// A key of the current language's own pack, no placeholder values.
void BM_t_plain(benchmark::State& state) {
    tavrin::set_locale("de", false);
    for (auto _ : state) benchmark::DoNotOptimize(tavrin::t("tray.preferences"));
}
BENCHMARK(BM_t_plain);

// A key the pack leaves to English: two pack misses, then the English catalog.
void BM_t_english_fallback(benchmark::State& state) {
    tavrin::set_locale("pt-BR", false);
    for (auto _ : state) benchmark::DoNotOptimize(tavrin::t("chat.wake_hint"));
}
BENCHMARK(BM_t_english_fallback);

// Two placeholder values, one of them a number.
void BM_t_with_values(benchmark::State& state) {
    tavrin::set_locale("de", false);
    const std::string title = "Weekly planning with the design team";
    for (auto _ : state) {
        benchmark::DoNotOptimize(tavrin::t("reminder.in_minutes", {{"minutes", 15}, {"title", title}}));
    }
}
BENCHMARK(BM_t_with_values);

// Four values, the longest text with placeholders.
void BM_t_with_four_values(benchmark::State& state) {
    tavrin::set_locale("fr", false);
    for (auto _ : state) {
        benchmark::DoNotOptimize(tavrin::t(
            "cal.row", {{"id", 12}, {"kind", "google"}, {"label", "Work"}, {"sync", "2026-03-14 09:05"}}));
    }
}
BENCHMARK(BM_t_with_four_values);

// A key no catalog holds.
void BM_t_missing_key(benchmark::State& state) {
    tavrin::set_locale("ja", false);
    for (auto _ : state) benchmark::DoNotOptimize(tavrin::t("no.such.key"));
}
BENCHMARK(BM_t_missing_key);

void BM_set_locale(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(tavrin::set_locale("pt_br", false));
}
BENCHMARK(BM_set_locale);

}  // namespace
