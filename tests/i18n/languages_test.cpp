/*
 * Pins down the table of display languages and the functions that search and label it. The
 * expected codes and English names are listed in full, while the speech columns and native names
 * are checked by a rule plus a short list of exceptions, so a new row needs an entry in the first
 * list and perhaps in the others. The later tests go through get_language, which turns a loosely
 * written code into one table row, and feed its result to display_label.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/languages.hpp"

namespace tavrin {
namespace {

// Holds the two columns that are compared for the whole table. The views point at string literals,
// which live as long as the program.
struct Row {
    std::string_view code, english_name;
};

// The display languages in list order.
const std::vector<Row> kExpectedRows = {
    {"en", "English"}, {"en-GB", "English (United Kingdom)"}, {"en-AU", "English (Australia)"},
    {"en-CA", "English (Canada)"}, {"en-IN", "English (India)"}, {"es", "Spanish"},
    {"es-MX", "Spanish (Mexico)"}, {"fr", "French"}, {"fr-CA", "French (Canada)"}, {"de", "German"},
    {"it", "Italian"}, {"pt-BR", "Portuguese (Brazil)"}, {"pt-PT", "Portuguese (Portugal)"},
    {"nl", "Dutch"}, {"pl", "Polish"}, {"ru", "Russian"}, {"uk", "Ukrainian"}, {"cs", "Czech"},
    {"sk", "Slovak"}, {"hu", "Hungarian"}, {"ro", "Romanian"}, {"bg", "Bulgarian"}, {"hr", "Croatian"},
    {"sr", "Serbian"}, {"sl", "Slovenian"}, {"el", "Greek"}, {"tr", "Turkish"}, {"sv", "Swedish"},
    {"da", "Danish"}, {"fi", "Finnish"}, {"nb", "Norwegian Bokmål"}, {"nn", "Norwegian Nynorsk"},
    {"is", "Icelandic"}, {"ga", "Irish"}, {"ca", "Catalan"}, {"eu", "Basque"}, {"gl", "Galician"},
    {"mt", "Maltese"}, {"ar", "Arabic"}, {"he", "Hebrew"}, {"fa", "Persian"}, {"ur", "Urdu"},
    {"hi", "Hindi"}, {"bn", "Bangla"}, {"ta", "Tamil"}, {"te", "Telugu"}, {"ml", "Malayalam"},
    {"kn", "Kannada"}, {"gu", "Gujarati"}, {"mr", "Marathi"}, {"pa", "Punjabi"}, {"or", "Odia"},
    {"ne", "Nepali"}, {"si", "Sinhala"}, {"th", "Thai"}, {"vi", "Vietnamese"}, {"id", "Indonesian"},
    {"ms", "Malay"}, {"fil", "Filipino"}, {"km", "Khmer"}, {"lo", "Lao"}, {"my", "Burmese"},
    {"zh-CN", "Chinese (Simplified)"}, {"zh-TW", "Chinese (Traditional, Taiwan)"},
    {"zh-HK", "Chinese (Traditional, Hong Kong)"}, {"ja", "Japanese"}, {"ko", "Korean"},
    {"az", "Azerbaijani"}, {"kk", "Kazakh"}, {"uz", "Uzbek"}, {"hy", "Armenian"}, {"ka", "Georgian"},
    {"be", "Belarusian"}, {"mk", "Macedonian"}, {"sq", "Albanian"}, {"bs", "Bosnian"},
    {"af", "Afrikaans"}, {"sw", "Kiswahili"}, {"am", "Amharic"}, {"lt", "Lithuanian"},
    {"lv", "Latvian"}, {"et", "Estonian"}, {"mn", "Mongolian"},
};

// The order of the rows is part of the check, so a new language has to be inserted at the same
// position in both tables.
TEST(Languages, TableHoldsEveryLanguageInListOrder) {
    ASSERT_EQ(kExpectedRows.size(), 83u);
    // Has to be fatal, because the loop below uses one index for both tables.
    ASSERT_EQ(LANGUAGES.size(), kExpectedRows.size());
    for (std::size_t i = 0; i < LANGUAGES.size(); ++i) {
        EXPECT_EQ(LANGUAGES[i].code, kExpectedRows[i].code) << "row " << i;
        EXPECT_EQ(LANGUAGES[i].english_name, kExpectedRows[i].english_name) << "row " << i;
    }
}

// Accepts a language subtag of two or three lowercase letters, optionally followed by one hyphen
// and a two-letter uppercase region. A script subtag such as the one in "zh-Hant" would fail on
// its length.
TEST(Languages, CodesAreUniqueAndWellFormed) {
    std::set<std::string_view> seen;
    for (const auto& row : LANGUAGES) {
        // Inserting a code that is already in the set reports false in the second member of the
        // result.
        EXPECT_TRUE(seen.insert(row.code).second) << "duplicate " << row.code;
        const auto hyphen = row.code.find('-');
        // Without a hyphen the search returns npos, and the substring is then the whole code:
        // "fil" stays "fil", "pt-BR" gives "pt".
        const auto language = row.code.substr(0, hyphen);
        EXPECT_TRUE(language.size() == 2 || language.size() == 3) << row.code;
        for (char c : language) EXPECT_TRUE(c >= 'a' && c <= 'z') << row.code;
        if (hyphen != std::string_view::npos) {
            const auto region = row.code.substr(hyphen + 1);
            EXPECT_EQ(region.size(), 2u) << row.code;
            for (char c : region) EXPECT_TRUE(c >= 'A' && c <= 'Z') << row.code;
        }
    }
}

TEST(Languages, SpeechRecognitionFollowsTheLanguageSubtagExceptForTheListedRows) {
    struct Exception {
        std::string_view code, stt_code, whisper_model;
    };
    // The English rows are listed for their model alone, since their subtag is already "en". The
    // others also get a speech code that differs from their own subtag, for example "nb" with "no"
    // and "fil" with "tl".
    const std::vector<Exception> exceptions = {
        {"en", "en", "tiny.en"}, {"en-GB", "en", "tiny.en"}, {"en-AU", "en", "tiny.en"},
        {"en-CA", "en", "tiny.en"}, {"en-IN", "en", "tiny.en"}, {"nb", "no", "tiny"},
        {"nn", "no", "tiny"}, {"ga", "en", "tiny.en"}, {"fil", "tl", "tiny"},
    };
    for (const auto& row : LANGUAGES) {
        // Start from the general rule, the subtag with the "tiny" model, and let a matching
        // exception replace both values. "pt-BR" keeps "pt" and "tiny", while "ga" ends with "en"
        // and "tiny.en".
        std::string_view stt = row.code.substr(0, row.code.find('-'));
        std::string_view model = "tiny";
        for (const auto& e : exceptions) {
            if (e.code == row.code) stt = e.stt_code, model = e.whisper_model;
        }
        EXPECT_EQ(row.stt_code, stt) << row.code;
        EXPECT_EQ(row.whisper_model, model) << row.code;
    }
}

TEST(Languages, NativeNamesAreOwnNamesAndMatchEnglishOnlyWhereTheLanguageSaysSo) {
    const std::set<std::string_view> same_as_english = {"en", "en-AU", "en-CA", "en-IN", "fil", "af", "sw"};
    for (const auto& row : LANGUAGES) {
        EXPECT_FALSE(row.native_name.empty()) << row.code;
        // Two truth values are compared, so it fails both when a listed row has a different native
        // name and when an unlisted row merely repeats the English one. "en-GB" is not listed
        // because its native name is the shorter "English (UK)".
        EXPECT_EQ(row.native_name == row.english_name, same_as_english.contains(row.code)) << row.code;
    }
    struct Named {
        std::string_view code, native_name;
    };
    const std::vector<Named> given = {
        {"en-GB", "English (UK)"}, {"nb", "Norsk bokmål"}, {"nn", "Norsk nynorsk"}, {"ga", "Gaeilge"},
        {"es", "Español"}, {"pt-BR", "Português (Brasil)"}, {"zh-CN", "简体中文"},
        {"zh-TW", "繁體中文（台灣）"}, {"ja", "日本語"}, {"de", "Deutsch"}, {"ru", "Русский"},
        {"el", "Ελληνικά"}, {"ar", "العربية"}, {"hi", "हिन्दी"}, {"ko", "한국어"},
    };
    for (const auto& g : given) EXPECT_EQ(get_language(g.code).native_name, g.native_name) << g.code;
}

// Case, underscores and surrounding blanks, including no-break spaces, do not matter. An unknown
// region falls back to a row of the same language, so "de-AT" gives "de" and "zh-SG" gives
// "zh-CN". Whatever matches no row, including empty input and invalid UTF-8, ends at "en". Speech
// codes are not display codes: "no" and "tl" give "en", although the rows "nb" and "fil" use them
// for speech.
TEST(Languages, GetLanguageResolvesAnySpelling) {
    struct Case {
        std::string_view in, code;
    };
    const std::vector<Case> cases = {
        {"en", "en"},          {"EN-us", "en"},      {"en_US", "en"},       {"de-AT", "de"},
        {"de_AT", "de"},       {"zh", "zh-CN"},      {"zh-SG", "zh-CN"},    {"pt", "pt-BR"},
        {"pt-PT", "pt-PT"},    {"PT_br", "pt-BR"},   {"ZH-hk", "zh-HK"},    {" fr_CA ", "fr-CA"},
        {"fr-BE", "fr"},       {"no", "en"},         {"nb-NO", "nb"},       {"tl", "en"},
        {"fil", "fil"},        {"fil-PH", "fil"},    {"sr-Latn", "sr"},     {"", "en"},
        {"   ", "en"},         {"\u00a0de\u00a0", "de"}, {"xx", "en"},   {"-GB", "en"},
        {"en-", "en"},         {"_", "en"},          {"\xff\xfe", "en"},    {"ga-IE", "ga"},
    };
    for (const auto& c : cases) EXPECT_EQ(get_language(c.in).code, c.code) << "'" << c.in << "'";
}

// The label is the native name, then a dash and the English name unless both are equal. "de" gives
// both parts, "af" only one.
TEST(Languages, DisplayLabelShowsTheEnglishNameOnlyWhenItDiffers) {
    struct Case {
        std::string_view code, label;
    };
    const std::vector<Case> cases = {
        {"af", "Afrikaans"},
        {"de", "Deutsch — German"},
        {"en", "English"},
        {"en-AU", "English (Australia)"},
        {"en-GB", "English (UK) — English (United Kingdom)"},
        {"zh-TW", "繁體中文（台灣） — Chinese (Traditional, Taiwan)"},
        {"sw", "Kiswahili"},
    };
    for (const auto& c : cases) EXPECT_EQ(display_label(get_language(c.code)), c.label) << c.code;
}

}  // namespace
}  // namespace tavrin
