// Catalog lookup, the call every window, toast and menu entry makes, and the parsing of the
// catalog files behind it. Run: build/bench/bench_i18n
#include <benchmark/benchmark.h>

#include <string>

#include "i18n/catalog_loader.hpp"
#include "i18n/embedded_data.hpp"
#include "i18n/languages.hpp"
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

// What the first lookup costs a fresh process, without the process: a new loader over the
// embedded files each time, then what it parses.

// English in use: the English catalog alone.
void BM_load_english_only(benchmark::State& state) {
    for (auto _ : state) {
        tavrin::CatalogLoader loader(tavrin::i18n_data::embedded_files());
        benchmark::DoNotOptimize(loader.lookup(0, "agenda.heres_whats_next"));
    }
}
BENCHMARK(BM_load_english_only);

// Another language in use: its pack and the English catalog.
void BM_load_one_language(benchmark::State& state) {
    const auto& german = tavrin::get_language("de");
    const auto row = static_cast<std::size_t>(&german - tavrin::LANGUAGES.data());
    for (auto _ : state) {
        tavrin::CatalogLoader loader(tavrin::i18n_data::embedded_files());
        benchmark::DoNotOptimize(loader.lookup(row, "agenda.heres_whats_next"));
    }
}
BENCHMARK(BM_load_one_language);

// Every pack, as every start parsed them before packs were loaded on demand.
void BM_load_all_packs(benchmark::State& state) {
    for (auto _ : state) {
        tavrin::CatalogLoader loader(tavrin::i18n_data::embedded_files());
        loader.load_all();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_load_all_packs);

}  // namespace
