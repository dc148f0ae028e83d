/*
 * Exercises the current language of the process: switching it, looking up and filling texts,
 * notifying listeners, and choosing a language at startup from the stored setting or the
 * environment. The current language and the listener registry are shared by the whole test
 * program, so the fixture sets English before and after each of its tests, and listeners must own
 * what they write to. Startup is tested against a real store in a temporary directory with the
 * locale variables set for each case. The last two tests switch and read the language from several
 * threads at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "db/store.hpp"
#include "i18n/catalog.hpp"
#include "i18n/languages.hpp"
#include "i18n/locale.hpp"
#include "support/temp_dir.hpp"

namespace tavrin {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// Every test starts in English; listeners registered by earlier tests stay registered (the
// registry only grows), so tests count only the calls of their own listeners.
class Locale : public ::testing::Test {
protected:
    // Passing false switches without notifying, so listeners left over from earlier tests are not
    // called between tests.
    void SetUp() override { set_locale("en", false); }
    void TearDown() override { set_locale("en", false); }
};

// The `ui_locale` row of a real store, as the program hands it to apply_stored_locale.
LocaleRow locale_row(Store& store) {
    // Both functions keep a reference to the store, so the row must not be used after the store is
    // gone. The tests pass it straight into the call and do not keep it.
    return {[&store] { return store.get_setting("ui_locale", ""); },
            [&store](const std::string& value) { store.set_setting("ui_locale", value); }};
}

// Records the codes a listener was called with.
struct Recorder {
    // Held through a shared pointer because a listener cannot be removed: it is still called by
    // later tests, when the Recorder that attached it has been destroyed.
    std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();
    void attach() {
        // The lambda copies the shared pointer instead of capturing the Recorder, so the vector
        // lives on as long as the registered callback does.
        on_locale_change([calls = calls](const std::string& code) { calls->push_back(code); });
    }
};

TEST_F(Locale, StartsInEnglish) {
    EXPECT_EQ(get_locale(), "en");
    EXPECT_EQ(t("tray.quit"), "Quit");
}

// The steps stop at the first pack that has the key. A key that not even English knows comes back
// as itself, so a lookup yields something to display without an error, and the empty key yields an
// empty text.
TEST_F(Locale, LookupTakesOwnPackThenSubtagPackThenEnglishThenTheKey) {
    struct Case {
        const char* locale;
        const char* key;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"de", "tray.quit", "Beenden"},
        {"en-GB", "tray.quit", "Quit"},          // no pack of its own: the pack of "en"
        {"nn", "tray.quit", "Quit"},             // no pack for "nn" or its subtag, although "nb" has one
        {"nb", "tray.quit", "Avslutt"},
        {"es-MX", "tray.quit", "Salir"},         // shares the pack of "es"
        {"fr-CA", "prefs.save", "Enregistrer"},  // shares the pack of "fr"
        {"zh-HK", "tray.quit", "結束"},          // shares the pack of "zh-TW"
        {"zh-CN", "tray.quit", "退出"},
        {"pt-PT", "prefs.save", "Guardar"},
        {"pt-BR", "prefs.save", "Salvar"},
        {"pt-BR", "tray.workspace", "Workspace…"},  // not in the pack, no "pt" pack: English
        {"de", "chat.placeholder", "Ask Tavrin…"},  // English-only key
        {"ga", "tray.quit", "Quit"},
        {"ja", "app.name", "Tavrin"},
        {"de", "no.such.key", "no.such.key"},
        {"de", "", ""},
    };
    for (const auto& c : cases) {
        set_locale(c.locale, false);
        EXPECT_EQ(t(c.key), c.expected) << c.locale << " " << c.key;
    }
}

TEST_F(Locale, ThirtyNineLanguagesShowTranslatedTexts) {
    const std::set<std::string_view> translated = {
        "es", "es-MX", "fr", "fr-CA", "de", "it", "pt-BR", "pt-PT", "nl", "pl", "ru", "uk", "cs", "hu",
        "ro", "el", "tr", "sv", "da", "fi", "nb", "ar", "he", "hi", "th", "vi", "id", "ms", "fil",
        "zh-CN", "zh-TW", "zh-HK", "ja", "ko"};
    // Counts 34 rows with translated texts, which are the 31 own packs and the three shared ones,
    // plus the five English rows. The remaining rows of the table show English and are not
    // counted.
    int shown = 0;
    for (const auto& row : LANGUAGES) {
        set_locale(row.code, false);
        const bool english_row = row.code == "en" || row.code.starts_with("en-");
        // One key is enough to tell whether a pack is in use, because "tray.quit" is a key that
        // packs have to translate. A pack whose word for it happened to be "Quit" would be taken
        // for missing here.
        const bool differs = t("tray.quit") != "Quit";
        EXPECT_EQ(differs, translated.contains(row.code)) << row.code;
        if (differs || english_row) ++shown;
    }
    EXPECT_EQ(shown, 39);
}

// Leaving out the values, passing empty braces and passing an empty vector must all mean the same.
// The fields then stay visible in the text.
TEST_F(Locale, WithoutValuesTheTextComesBackAsStored) {
    EXPECT_EQ(t("cal.row"), "#{id} {kind} — {label} · last sync {sync}");
    EXPECT_EQ(t("cal.row", {}), "#{id} {kind} — {label} · last sync {sync}");
    EXPECT_EQ(t("cal.row", std::vector<Placeholder>{}), "#{id} {kind} — {label} · last sync {sync}");
    // Looks at the last two characters to make sure that the lookup does not trim the line breaks
    // after the greeting.
    EXPECT_EQ(t("chat.greeting").substr(t("chat.greeting").size() - 2), "\n\n");
    set_locale("de", false);
    EXPECT_EQ(t("reminder.in_minutes"), "In {minutes} Minuten: {title}");
}

// Filling is all or nothing. With a value for "minutes" but none for "title" the text stays as
// stored, even though one field could have been filled. Values without a field are ignored, and
// whole numbers, decimals and strings can all be passed as values.
TEST_F(Locale, ValuesFillTheTextOrLeaveItUnformatted) {
    struct Case {
        const char* locale;
        const char* key;
        std::vector<Placeholder> values;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"en", "reminder.in_minutes", {{"minutes", 15}, {"title", "Standup"}}, "In 15 minutes: Standup"},
        {"en", "reminder.in_minutes", {{"minutes", "5"}}, "In {minutes} minutes: {title}"},
        {"en", "reminder.in_minutes", {{"title", "Standup"}, {"minutes", 5}, {"unused", "x"}},
         "In 5 minutes: Standup"},
        {"en", "cal.row", {{"id", 3}, {"kind", "ics"}, {"label", "Work"}, {"sync", "never"}},
         "#3 ics — Work · last sync never"},
        {"en", "tray.quit", {{"unused", "x"}}, "Quit"},
        {"en", "no.such.key", {{"a", "b"}}, "no.such.key"},
        {"de", "reminder.in_minutes", {{"minutes", 10}, {"title", "Zahnarzt"}}, "In 10 Minuten: Zahnarzt"},
        {"fr", "chat.status.stt_error", {{"error", "délai"}}, "Erreur STT\u00a0: délai"},
        {"ja", "toast.local_ai_ready", {{"model", "llama3"}}, "ローカル AI の準備ができました（llama3）"},
        {"en", "account.ok", {{"label", "{label}"}}, "{label} OK"},  // values are not expanded again
        {"en", "agenda.due", {{"due", 2.5}}, "(due 2.5)"},
    };
    for (const auto& c : cases) {
        set_locale(c.locale, false);
        EXPECT_EQ(t(c.key, c.values), c.expected) << c.locale << " " << c.key;
    }
    // Covers a std::string as value and a list written directly in the call, whereas the cases
    // above pass a ready vector.
    EXPECT_EQ(t("toast.local_ai_ready", {{"model", std::string("phi3")}}), "Local AI ready (phi3)");
}

// Needs no fixture, since the function works only on its arguments and not on the current
// language. In "{{{a}}}" the first two braces give "{", then "{a}" gives 1, then the last two give
// "}", which makes "{1}". When a name has several values the last one wins, and inserted values
// are not scanned for fields.
TEST(FillPlaceholders, FillsNamesAndDoubledBracesOrReturnsTheTextUnchanged) {
    struct Case {
        std::string text;
        std::vector<Placeholder> values;
        std::string expected;
    };
    const std::vector<Placeholder> ab = {{"a", "1"}, {"b", "2"}};
    // The second half of the list shows what is not a field: format specifications, conversions,
    // attribute access, blanks around the name and nested braces. The name "é" is refused even
    // though a value for it is supplied. One such spot leaves the whole text as it was, including
    // fields that have a value, as in "{a} }".
    const std::vector<Case> cases = {
        {"{a} and {b}", ab, "1 and 2"},
        {"{a}{a}{b}", ab, "112"},
        {"{{a}} is {a}", ab, "{a} is 1"},
        {"{{{a}}}", ab, "{1}"},
        {"}}{{", ab, "}{"},
        {"", ab, ""},
        {"no fields", ab, "no fields"},
        {"«{a}»", {{"a", "é"}}, "«é»"},
        {"{a_1} {_b}", {{"a_1", "x"}, {"_b", "y"}}, "x y"},
        {"{a}", {{"a", "first"}, {"a", "last"}}, "last"},
        {"{a}", {{"a", "{b}"}, {"b", "no"}}, "{b}"},
        // A field without a value, or malformed braces: the text unchanged.
        {"{a} {missing}", ab, "{a} {missing}"},
        {"{a", ab, "{a"},
        {"a}", ab, "a}"},
        {"{a} }", ab, "{a} }"},
        {"{a}}", ab, "{a}}"},
        {"{}", ab, "{}"},
        {"{0}", ab, "{0}"},
        {"{1a}", ab, "{1a}"},
        {"{ a }", ab, "{ a }"},
        {"{a:>5}", ab, "{a:>5}"},
        {"{a!r}", ab, "{a!r}"},
        {"{a.b}", ab, "{a.b}"},
        {"{a{b}}", ab, "{a{b}}"},
        {"{é}", {{"é", "x"}}, "{é}"},
    };
    for (const auto& c : cases) EXPECT_EQ(fill_placeholders(c.text, c.values), c.expected) << c.text;
}

// The return value is the resolved table code, not the text passed in, and get_locale must report
// the same one. Input that matches nothing, such as a cut-off UTF-8 sequence, selects English and
// does not keep the previous language.
TEST_F(Locale, SetLocaleResolvesTheCodeAndMakesItCurrent) {
    struct Case {
        const char* in;
        const char* code;
    };
    const std::vector<Case> cases = {
        {"de_AT", "de"}, {"xx", "en"}, {" fr_CA ", "fr-CA"}, {"ZH-tw", "zh-TW"}, {"", "en"},
        {"pt", "pt-BR"}, {"no", "en"}, {"\xc3", "en"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(set_locale(c.in, false), c.code) << c.in;
        EXPECT_EQ(get_locale(), c.code) << c.in;
    }
}

TEST_F(Locale, ListenersRunInOrderOncePerChangeEvenWhenTheCodeStaysTheSame) {
    Recorder first, second;
    first.attach();
    second.attach();
    // Shared by both callbacks and kept alive by them after the test, for the same reason as in
    // Recorder.
    auto order = std::make_shared<std::vector<int>>();
    on_locale_change([order](const std::string&) { order->push_back(1); });
    on_locale_change([order](const std::string&) { order->push_back(2); });

    EXPECT_EQ(set_locale("de_AT"), "de");
    // The language is already "de" at this point, yet the listeners are called again. Code that
    // reacts to a change must therefore cope with getting the same code twice.
    set_locale("de");
    set_locale("fr", false);  // no notification
    EXPECT_EQ(*first.calls, (std::vector<std::string>{"de", "de"}));
    EXPECT_EQ(*second.calls, (std::vector<std::string>{"de", "de"}));
    // Each change runs through the listeners in the order they were registered before the next
    // change starts, hence 1, 2, 1, 2 and not 1, 1, 2, 2.
    EXPECT_EQ(*order, (std::vector<int>{1, 2, 1, 2}));
    EXPECT_EQ(get_locale(), "fr");
}

TEST_F(Locale, AFailingListenerIsIgnoredAndTheOthersStillRun) {
    // The two throwing callbacks stay registered for the rest of the program, so later changes
    // that notify will meet them as well.
    on_locale_change([](const std::string&) { throw std::runtime_error("listener broke"); });
    // Throws a plain int, which a handler for std::exception would not catch.
    on_locale_change([](const std::string&) { throw 42; });
    on_locale_change(nullptr);  // an empty callback is not registered
    Recorder after;
    // Attached after the throwing callbacks and so called after them; its record proves that the
    // notification went on past both failures.
    after.attach();
    std::string result;
    EXPECT_NO_THROW(result = set_locale("it"));
    EXPECT_EQ(result, "it");
    EXPECT_EQ(get_locale(), "it");
    EXPECT_EQ(*after.calls, std::vector<std::string>{"it"});
}

// The first variable that is set and not empty decides alone, in the order LC_ALL, LC_MESSAGES,
// LANG. "C" in LC_ALL therefore gives English even with a German LANG, because a value that names
// no known language does not pass the choice on. Encoding and modifier suffixes are dropped:
// "sr_RS@latin" gives "sr".
TEST_F(Locale, DetectSystemLocaleReadsTheEnvironmentInOrder) {
    struct Case {
        const char* lc_all;
        const char* lc_messages;
        const char* lang;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {nullptr, nullptr, "fr_CA.UTF-8", "fr-CA"},
        {"de_DE.UTF-8", "it_IT", "fr_FR", "de"},
        {nullptr, "it_IT.UTF-8", "fr_FR", "it"},
        {"", "pt_BR", "fr_FR", "pt-BR"},  // an empty variable counts as unset
        {nullptr, nullptr, nullptr, "en"},
        {"", "", "", "en"},
        {"C", nullptr, "de_DE", "en"},
        {nullptr, nullptr, "C.UTF-8", "en"},
        {nullptr, nullptr, "POSIX", "en"},
        {nullptr, nullptr, "sr_RS@latin", "sr"},
        {nullptr, nullptr, "nn_NO.UTF-8", "nn"},
        {nullptr, nullptr, "en_US", "en"},
        {nullptr, nullptr, "zh_HK.UTF-8", "zh-HK"},
        {nullptr, nullptr, "zh_SG", "zh-CN"},
        {nullptr, nullptr, "xx_YY", "en"},
        {nullptr, nullptr, "de", "de"},
    };
    for (const auto& c : cases) {
        // All three variables are given for each case, as a value inherited from the machine
        // running the tests could otherwise decide the result.
        ScopedEnv all("LC_ALL", c.lc_all), messages("LC_MESSAGES", c.lc_messages), lang("LANG", c.lang);
        EXPECT_EQ(detect_system_locale(), c.expected)
            << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_messages ? c.lc_messages : "-") << " "
            << (c.lang ? c.lang : "-");
    }
}

// A stored value of blanks only counts as no choice, so the system language is detected and
// written back. Any other stored value is a choice, even an unknown one: "  xx  " gives English,
// is not overwritten, and the French LANG is not consulted.
TEST_F(Locale, ApplyStoredLocaleUsesTheStoredChoiceOrDetectsAndStoresOne) {
    struct Case {
        const char* stored;  // nullptr: leave the default (empty) row
        const char* lang;
        const char* expected;
        const char* stored_after;
    };
    const std::vector<Case> cases = {
        {nullptr, "fr_CA.UTF-8", "fr-CA", "fr-CA"},  // first start on a French (Canada) system
        {"", "de_DE.UTF-8", "de", "de"},
        {"   ", "ja_JP.UTF-8", "ja", "ja"},
        {nullptr, nullptr, "en", "en"},
        {"de_AT", "fr_FR", "de", "de_AT"},           // resolved, stored value kept as written
        {"  xx  ", "fr_FR", "en", "  xx  "},
        {" pt-BR ", "fr_FR", "pt-BR", " pt-BR "},
    };
    // One listener watches all the cases, and the check after the loop expects that it was never
    // called.
    Recorder listener;
    listener.attach();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(default)");
        // Each case gets a new database, otherwise the language stored by one case would be the
        // choice found by the next. The directory is declared before the store so that the store
        // is destroyed first and its file is no longer in use when the directory goes.
        TempDir dir;
        Store store(dir / "tavrin.db");
        if (c.stored) store.set_setting("ui_locale", c.stored);
        ScopedEnv all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr), lang("LANG", c.lang);

        EXPECT_EQ(apply_stored_locale(locale_row(store)), c.expected);
        EXPECT_EQ(get_locale(), c.expected);
        EXPECT_EQ(store.get_setting("ui_locale"), c.stored_after);
    }
    // Applying the language at startup does not notify, unlike a plain set_locale call. Code that
    // needs the initial language has to ask for it.
    EXPECT_TRUE(listener.calls->empty());
}

// Follows one start from the environment to the displayed text. The detected "fr-CA" uses the pack
// of "fr", and a key missing from that pack still shows in English.
TEST_F(Locale, FirstStartOnAFrenchCanadianSystemShowsFrenchTexts) {
    TempDir dir;
    Store store(dir / "tavrin.db");
    ScopedEnv all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr), lang("LANG", "fr_CA.UTF-8");
    EXPECT_EQ(apply_stored_locale(locale_row(store)), "fr-CA");
    EXPECT_EQ(t("tray.quit"), "Quitter");
    EXPECT_EQ(t("tray.workspace"), "Workspace…");
}

// The expected pair is the model first and the speech language second. The code is resolved to a
// table row before its columns are read, so "pt" goes through "pt-BR" and gives "pt", and the
// unknown "xx" gets the English settings.
TEST_F(Locale, SpeechSettingsFollowTheLanguageRow) {
    struct Case {
        const char* code;
        const char* model;
        const char* language;
    };
    const std::vector<Case> cases = {
        {"en", "tiny.en", "en"}, {"en-GB", "tiny.en", "en"}, {"ga", "tiny.en", "en"},
        {"nb", "tiny", "no"},    {"nn", "tiny", "no"},       {"fil", "tiny", "tl"},
        {"de-AT", "tiny", "de"}, {"zh-TW", "tiny", "zh"},    {"pt", "tiny", "pt"},
        {"xx", "tiny.en", "en"}, {"ja", "tiny", "ja"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stt_settings_for_locale(c.code), std::make_pair(std::string(c.model), std::string(c.language)))
            << c.code;
    }
    // Without a code, or with an empty one, the current language counts. This differs from
    // get_language, where an empty code means English.
    set_locale("nb", false);
    EXPECT_EQ(stt_settings_for_locale(), std::make_pair(std::string("tiny"), std::string("no")));
    EXPECT_EQ(stt_settings_for_locale(""), std::make_pair(std::string("tiny"), std::string("no")));
}

// Lookups on several threads while another switches the language: every text is whole and
// belongs to one of the languages involved.
TEST_F(Locale, LookupsOnOtherThreadsSeeOneLanguageOrTheOther) {
    // The readers only count mismatches, and the total is checked on the main thread after they
    // have ended.
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            const std::set<std::string> allowed = {"Quit", "Beenden", "Quitter"};
            while (!stop.load()) {
                // The text and the code are read by two separate calls, and a switch may fall
                // between them. They are therefore checked one by one and not against each other.
                if (!allowed.contains(t("tray.quit"))) ++bad;
                const std::string code = get_locale();
                if (code != "en" && code != "de" && code != "fr") ++bad;
            }
        });
    }
    // Goes through German, French and English 1000 times each. The last round, i = 2999, has
    // remainder 2 and so ends in English.
    for (int i = 0; i < 3000; ++i) set_locale(i % 3 == 0 ? "de" : (i % 3 == 1 ? "fr" : "en"), false);
    // The readers loop until they see this flag, so it has to be set before the joins, which would
    // otherwise wait forever.
    stop = true;
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(bad.load(), 0);
}

// Threads that each switch the language and look texts up, while the others do the same, from
// the first lookup on: every text is whole and belongs to one of the languages in play, whichever
// thread happens to parse a pack first.
TEST_F(Locale, ThreadsSwitchingLanguagesAndLookingUpSeeWholeTexts) {
    // Mixes languages with their own pack, languages sharing one and languages without any. The
    // eight codes yield seven different texts for "tray.quit", as "nn" and "en-GB" both show
    // "Quit".
    const std::vector<std::string> codes = {"de", "es-MX", "zh-HK", "pt-PT",
                                            "nn", "en-GB", "ja",    "fr-CA"};
    const std::set<std::string> quit = {"Beenden", "Salir", "結束",   "Sair",
                                        "Quit",    "終了",  "Quitter"};
    constexpr int kThreads = 4;
    // Holds each thread until all four have arrived, so that their first lookups fall close
    // together.
    std::latch start(kThreads);
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int n = 0; n < kThreads; ++n) {
        // The thread number is copied because the loop goes on changing it. The rest is captured
        // by reference and stays valid, since the threads are joined before the test ends.
        threads.emplace_back([&, n] {
            start.arrive_and_wait();
            for (int round = 0; round < 200; ++round) {
                for (std::size_t i = 0; i < codes.size(); ++i) {
                    // The offset of three per thread makes them start at different languages:
                    // indexes 0, 3, 6 and 9 mod 8 = 1, which are "de", "pt-PT", "ja" and "es-MX".
                    set_locale(codes[(i + static_cast<std::size_t>(n) * 3) % codes.size()], false);
                    // Another thread may have switched since the line above, so the text need not
                    // belong to the language just set, only to one of those in the list.
                    if (!quit.contains(t("tray.quit"))) ++bad;
                    if (t("tray.workspace") != "Workspace…") ++bad;  // English in every language
                    const std::string reminder =
                        t("reminder.in_minutes", {{"minutes", 5}, {"title", "Tea"}});
                    // The wording depends on whichever language is current, but the two values
                    // must appear in it and no brace may remain. A leftover brace would mean that
                    // the text came back unfilled.
                    if (reminder.find("5") == std::string::npos ||
                        reminder.find("Tea") == std::string::npos ||
                        reminder.find_first_of("{}") != std::string::npos) {
                        ++bad;
                    }
                }
            }
        });
    }
    // Joining comes first so that the count is final when it is checked, after 4 * 200 * 8 = 6400
    // switches.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace tavrin
