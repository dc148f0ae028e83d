/*
 * Tests that translation texts are parsed from their JSON files only when first needed, and that
 * faulty files cost a log line rather than a crash. Most tests build a loader of their own, ask it
 * for texts or codes, and then compare parsed_codes() with the packs that request should have
 * touched. What a loader has parsed stays parsed, so a loader shared between cases would blur
 * which request caused what. Lookups go by row in LANGUAGES, while find goes by code. The later
 * tests swap the embedded files for small arrays of broken ones and read the captured log.
 */
#include "i18n/catalog_loader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/log_capture.hpp"
#include "i18n/embedded_data.hpp"
#include "i18n/languages.hpp"
#include "i18n/locale.hpp"

namespace tavrin {
namespace {

using Codes = std::vector<std::string>;

// The subtraction gives a row only because get_language returns a reference to an element of
// LANGUAGES itself; with a reference to a copy elsewhere the difference would mean nothing.
std::size_t row_of(std::string_view code) {
    return static_cast<std::size_t>(&get_language(code) - LANGUAGES.data());
}

// lookup answers with a null pointer when neither the pack nor English has the key. Turning that
// into a word lets the tests compare plain strings without dereferencing null.
std::string text_or_none(const std::string* text) {
    return text ? *text : "(none)";
}

// Counts matches that do not overlap, since the search resumes after the whole part. The part must
// not be empty: the search would then find the same place again and never end.
std::size_t count_of(const std::string& text, std::string_view part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

TEST(CatalogLoader, BuildingTheLoaderParsesNoCatalogOrPack) {
    CatalogLoader loader(i18n_data::embedded_files());
    EXPECT_EQ(loader.parsed_codes(), Codes{});
}

// A lookup parses English and the packs of the language's own chain (own pack or shared pack,
// then the subtag's pack), and nothing else.
TEST(CatalogLoader, ALookupParsesEnglishAndOnlyThePacksOfItsLanguage) {
    struct Case {
        const char* locale;
        const char* expected;  // the text of tray.quit
        // Sorted by code, not in order of parsing, and naming the pack rather than the language
        // asked for: zh-HK is listed as zh-TW.
        Codes parsed;
    };
    const std::vector<Case> cases = {
        {"en", "Quit", {"en"}},
        {"en-GB", "Quit", {"en"}},
        {"nn", "Quit", {"en"}},  // "nb" has a pack, but it is no part of the chain of "nn"
        {"ga", "Quit", {"en"}},
        {"de", "Beenden", {"de", "en"}},
        {"es-MX", "Salir", {"en", "es"}},
        {"fr-CA", "Quitter", {"en", "fr"}},
        {"zh-HK", "結束", {"en", "zh-TW"}},
        {"pt-BR", "Sair", {"en", "pt-BR"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        // A new loader for each case, because parsed packs add up: after "de", the list for
        // "es-MX" would hold de as well.
        CatalogLoader loader(i18n_data::embedded_files());
        EXPECT_EQ(text_or_none(loader.lookup(row_of(c.locale), "tray.quit")), c.expected);
        EXPECT_EQ(loader.parsed_codes(), c.parsed);
        // Further lookups, in the same language, parse nothing more.
        EXPECT_EQ(text_or_none(loader.lookup(row_of(c.locale), "tray.workspace")), "Workspace…");
        EXPECT_EQ(loader.parsed_codes(), c.parsed);
    }
}

// Unlike a lookup, which falls back to English, find answers null for a code that has no pack.
// Such a code is turned down before anything is parsed, even English.
TEST(CatalogLoader, FindingACodeParsesEnglishAndThatPackOnly) {
    struct Case {
        const char* code;
        bool found;
        Codes parsed;
    };
    // Codes must match exactly: "pt" finds nothing although pt-BR and pt-PT have packs. "zh-HK" is
    // found through the pack it shares.
    const std::vector<Case> cases = {
        {"en", true, {"en"}}, {"ja", true, {"en", "ja"}}, {"zh-HK", true, {"en", "zh-TW"}},
        {"pt", false, {}},    {"xx", false, {}},          {"", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        CatalogLoader loader(i18n_data::embedded_files());
        EXPECT_EQ(loader.find(c.code) != nullptr, c.found);
        EXPECT_EQ(loader.parsed_codes(), c.parsed);
    }
    CatalogLoader loader(i18n_data::embedded_files());
    // The number of keys in the real English catalog. The test in a fresh process below expects
    // the same number, so both change when a text is added or removed.
    EXPECT_EQ(loader.english_keys().size(), 111u);
    EXPECT_EQ(loader.parsed_codes(), Codes{"en"});
}

TEST(CatalogLoader, ListingTheCodesOrLoadingAllParsesEveryPack) {
    // One entry for each file that is parsed, so codes that only share a pack, such as zh-HK, are
    // not in the list.
    Codes every_file = {"en"};
    for (const char* code :
         {"ar", "cs", "da", "de", "el", "es", "fi", "fil",   "fr",   "he",    "hi",
          "hu", "id", "it", "ja", "ko", "ms", "nb", "nl",    "pl",   "pt-BR", "pt-PT",
          "ro", "ru", "sv", "th", "tr", "uk", "vi", "zh-CN", "zh-TW"}) {
        every_file.emplace_back(code);
    }
    // The vectors are compared element by element and parsed_codes() is sorted, so "en", put in
    // first, has to move to its place after "el".
    std::sort(every_file.begin(), every_file.end());

    CatalogLoader listed(i18n_data::embedded_files());
    // Listing cannot avoid the parsing: a code counts only if its pack parses, as the tests on
    // broken data show.
    EXPECT_EQ(listed.codes(), PACKS.codes());
    EXPECT_EQ(listed.parsed_codes(), every_file);

    CatalogLoader loaded(i18n_data::embedded_files());
    loaded.load_all();
    EXPECT_EQ(loaded.parsed_codes(), every_file);
}

// t in the program's own catalog, in a process of its own so that no earlier test has parsed
// anything: English texts parse the English catalog and no pack.
TEST(CatalogLoaderDeathTest, EnglishTextsInAFreshProcessParseNoPack) {
    // In this style the child starts the test program anew and runs only this test. A plain fork
    // would inherit whatever earlier tests had parsed into the embedded loader.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports in two ways: the exit code says whether the texts were right, and stderr
    // carries the parsed codes. The semicolon closes the list, so a further pack, as in "parsed:
    // en fr;", would not match.
    EXPECT_EXIT(
        {
            set_locale("en-GB", false);
            const bool texts_ok = t("tray.quit") == "Quit" &&
                                  t("agenda.due", {{"due", "today"}}) == "(due today)" &&
                                  STRINGS.keys().size() == 111u;
            std::string parsed;
            for (const auto& code : CatalogLoader::embedded().parsed_codes())
                parsed += " " + code;
            std::fprintf(stderr, "parsed:%s;\n", parsed.c_str());
            std::fflush(stderr);
            std::_Exit(texts_ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "parsed: en;");
}

// Threads that make their first lookups in many languages at once, while another lists the
// codes: each pack is parsed once, and every thread sees the same whole texts as a loader that
// was used by one thread alone.
TEST(CatalogLoader, ThreadsMakingFirstLookupsAtOnceSeeWholePacks) {
    const std::vector<std::string_view> keys = {"tray.quit", "tray.workspace", "cal.row",
                                                "no.such.key"};
    constexpr int kThreads = 6;
    CatalogLoader loader(i18n_data::embedded_files());
    // One place for each worker and one for the lister; the main thread does not arrive. The count
    // must equal the number of threads that wait, or they would wait forever.
    std::latch start(kThreads + 1);
    // Sized in full before any thread starts, and each thread writes only to its own inner vector,
    // so the writes need no lock. With four keys, row 2 and key 1 land at index 9.
    std::vector<std::vector<std::string>> seen(
        kThreads, std::vector<std::string>(kLanguageCount * keys.size()));
    std::vector<std::thread> threads;
    for (int n = 0; n < kThreads; ++n) {
        // n is captured by value because the loop goes on changing it. The rest is captured by
        // reference, which holds because all threads are joined before those locals end.
        threads.emplace_back([&, n] {
            start.arrive_and_wait();
            // Thread 2 starts at row 26 modulo kLanguageCount and wraps round, so it still visits
            // each row exactly once and leaves no slot of its results unfilled.
            for (std::size_t i = 0; i < kLanguageCount; ++i) {
                // Each thread walks the languages from a different place.
                const std::size_t row = (i + static_cast<std::size_t>(n) * 13) % kLanguageCount;
                for (std::size_t k = 0; k < keys.size(); ++k) {
                    seen[n][row * keys.size() + k] = text_or_none(loader.lookup(row, keys[k]));
                }
            }
        });
    }
    Codes listed;
    std::thread lister([&] {
        start.arrive_and_wait();
        listed = loader.codes();
    });
    // seen and listed may be read only after these joins, which make the threads' writes visible
    // here.
    for (auto& thread : threads)
        thread.join();
    lister.join();

    CatalogLoader alone(i18n_data::embedded_files());
    EXPECT_EQ(listed, alone.codes());
    for (std::size_t row = 0; row < kLanguageCount; ++row) {
        for (std::size_t k = 0; k < keys.size(); ++k) {
            const std::string expected = text_or_none(alone.lookup(row, keys[k]));
            for (int n = 0; n < kThreads; ++n) {
                EXPECT_EQ(seen[n][row * keys.size() + k], expected)
                    << LANGUAGES[row].code << " " << keys[k] << " thread " << n;
            }
        }
    }
    EXPECT_EQ(loader.parsed_codes(), alone.parsed_codes());
}

// Data files with faults of every kind. The build refuses files that are not JSON objects, so
// only a loader over files of its own can show how the program copes with them.
class BrokenData : public ::testing::Test {
  protected:
    // The faults fall into two groups. Wrong file names and the zh-HK and de-AT rows can be judged
    // without opening a pack; broken JSON, values that are not texts and the es-MX row, whose pack
    // is there but does not parse, come to light only on use.
    const std::array<i18n_data::EmbeddedFile, 7> files_ = {{
        {"en.json", R"({"a": "A", "b": "B0", "n": 1, "o": {"x": "y"}, "b": "B", "d": [1], "d": "D"})"},
        {"notes.json", R"({"a": "?"})"},
        {"packs/de.json", R"({"a": "Ä",)"},
        {"packs/fr.json", R"({"a": "À", "z": "Z", "b": 2})"},
        {"packs/it.json", R"(["a"])"},
        {"packs/xx.json", R"({"a": "?"})"},
        {"shared_packs.json", R"({"fr-CA": "fr", "es-MX": "de", "zh-HK": "nope", "de-AT": "fr"})"},
    }};
};

TEST_F(BrokenData, EachFileIsReportedWhenItIsParsedAndNotBefore) {
    // The capture has to start before the loader is built, since the constructor already logs.
    testing::LogCapture log("tavrin.i18n");
    CatalogLoader loader(files_);
    // Building: the files that are no catalog or pack, and the bad rows of the shared table.
    const std::string built = log.text();
    EXPECT_NE(built.find("warning tavrin.i18n: i18n data file notes.json is not a catalog, pack or "
                         "shared-pack table; it is ignored"),
              std::string::npos)
        << built;
    EXPECT_NE(built.find("error tavrin.i18n: i18n pack packs/xx.json is not named after a display "
                         "language code; it is ignored"),
              std::string::npos)
        << built;
    EXPECT_NE(built.find("shared_packs.json: zh-HK cannot share the pack \"nope\"; it is ignored"),
              std::string::npos)
        << built;
    EXPECT_NE(built.find("shared_packs.json: de-AT cannot share the pack \"fr\"; it is ignored"),
              std::string::npos)
        << built;
    for (const char* later :
         {"en.json", "packs/de.json", "packs/fr.json", "packs/it.json", "es-MX"}) {
        EXPECT_EQ(built.find(later), std::string::npos) << later << " reported before use:\n"
                                                        << built;
    }

    // A key given twice keeps its first place and its last value.
    EXPECT_EQ(loader.english_keys(), (Codes{"a", "b", "d"}));
    // n and o are dropped because their values are not texts, while b shows the later "B" and not
    // "B0".
    EXPECT_EQ(loader.english(), (Pack{{"a", "A"}, {"b", "B"}, {"d", "D"}}));
    for (const char* refused : {"n", "o"})
        EXPECT_NE(log.text().find(std::string("i18n data file en.json: the value of ") + refused +
                                  " is not a text; it is ignored"),
                  std::string::npos)
            << refused;
    // Only the last value of a repeated key is judged: d is first a list and then "D", so it is
    // kept without a warning.
    EXPECT_EQ(log.text().find("the value of d is"), std::string::npos);
    EXPECT_EQ(log.text().find("packs/fr.json"), std::string::npos);

    const Pack* french = loader.find("fr");
    ASSERT_NE(french, nullptr);
    // The number under b is dropped, but z stays in the pack although English lacks it; that is
    // only worth a warning.
    EXPECT_EQ(*french, (Pack{{"a", "À"}, {"z", "Z"}}));
    EXPECT_NE(log.text().find("i18n data file packs/fr.json: the value of b is not a text"),
              std::string::npos);
    EXPECT_NE(log.text().find("i18n pack fr holds z, which the English catalog lacks"),
              std::string::npos);
    EXPECT_EQ(log.text().find("packs/de.json"), std::string::npos);

    EXPECT_EQ(loader.find("de"), nullptr);
    EXPECT_NE(
        log.text().find(
            "error tavrin.i18n: i18n data file packs/de.json is not valid JSON; it is ignored"),
        std::string::npos);
    EXPECT_EQ(loader.find("it"), nullptr);
    EXPECT_NE(
        log.text().find("i18n data file packs/it.json must hold one JSON object; it is ignored"),
        std::string::npos);

    // A shared code whose pack does not parse is reported once, however often it is asked for.
    EXPECT_EQ(loader.find("es-MX"), nullptr);
    EXPECT_EQ(loader.find("es-MX"), nullptr);
    EXPECT_EQ(count_of(log.text(),
                       "shared_packs.json: es-MX cannot share the pack \"de\"; it is ignored"),
              1u);
    // The failure is remembered: de was asked for once directly and twice through es-MX, yet its
    // file was parsed and reported a single time.
    EXPECT_EQ(count_of(log.text(), "packs/de.json is not valid JSON"), 1u);
}

TEST_F(BrokenData, PacksThatDoNotParseAreNotRegisteredAndTheirLanguagesShowEnglish) {
    CatalogLoader loader(files_);
    EXPECT_EQ(loader.codes(), (Codes{"en", "fr", "fr-CA"}));
    // The same pointer, so fr-CA uses the pack of fr itself and not a copy.
    EXPECT_EQ(loader.find("fr-CA"), loader.find("fr"));
    EXPECT_EQ(loader.find("xx"), nullptr);
    EXPECT_EQ(loader.find("zh-HK"), nullptr);

    struct Case {
        const char* locale;
        const char* key;
        const char* expected;
    };
    // A missing key falls back from the pack to English, never the other way: b is no text in fr,
    // so fr-CA shows "B", while z, held only by fr, gives nothing in English.
    const std::vector<Case> cases = {
        {"fr-CA", "a", "À"}, {"fr-CA", "b", "B"}, {"de", "a", "A"},
        {"es-MX", "a", "A"}, {"it", "a", "A"},    {"en", "z", "(none)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_or_none(loader.lookup(row_of(c.locale), c.key)), c.expected)
            << c.locale << " " << c.key;
    }
}

TEST(CatalogLoader, WithoutAnEnglishCatalogTextsComeFromThePacksOnly) {
    const std::array<i18n_data::EmbeddedFile, 1> files = {{{"packs/de.json", R"({"a": "Ä"})"}}};
    testing::LogCapture log("tavrin.i18n");
    CatalogLoader loader(files);
    // Building does not complain about the missing catalog; the warning comes with the first
    // lookup and is not repeated by the second.
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(text_or_none(loader.lookup(row_of("de"), "a")), "Ä");
    EXPECT_EQ(text_or_none(loader.lookup(row_of("en"), "a")), "(none)");
    EXPECT_EQ(
        count_of(log.text(), "the English catalog en.json is missing; texts show as their keys"),
        1u);
    // English is always there as a pack, if an empty one, so it is found and listed even without
    // its file.
    ASSERT_NE(loader.find("en"), nullptr);
    EXPECT_TRUE(loader.find("en")->empty());
    EXPECT_EQ(loader.codes(), (Codes{"de", "en"}));
}

}  // namespace
}  // namespace tavrin
