/*
 * Holds the display-language table and maps a free-form language code to one of its rows.
 * get_language brings the code to lower case with hyphens, compares it with a lower-cased copy of
 * the table's codes and returns a reference into LANGUAGES, so a caller can work out the row's
 * index from it. Row order is part of the behaviour: the first row is the fallback, and a bare
 * subtag goes to the earliest row that fits. The table is constant-initialised, so other static
 * initialisers can read it. Rows and kLanguageCount must change together, since too few rows would
 * leave empty codes at the end.
 */
#include "i18n/languages.hpp"

#include <algorithm>

#include "util/text.hpp"

namespace tavrin {

// Columns: code, native name, English name, speech-recognition language, Whisper model.
// Recognition uses the language subtag and the multilingual model, except for the English rows
// and Irish (English-only model), Norwegian (Whisper knows it as "no") and Filipino ("tl").
constinit const std::array<LanguageOption, kLanguageCount> LANGUAGES = {{
    {"en", "English", "English", "en", "tiny.en"},
    {"en-GB", "English (UK)", "English (United Kingdom)", "en", "tiny.en"},
    {"en-AU", "English (Australia)", "English (Australia)", "en", "tiny.en"},
    {"en-CA", "English (Canada)", "English (Canada)", "en", "tiny.en"},
    {"en-IN", "English (India)", "English (India)", "en", "tiny.en"},
    {"es", "Español", "Spanish", "es", "tiny"},
    {"es-MX", "Español (México)", "Spanish (Mexico)", "es", "tiny"},
    {"fr", "Français", "French", "fr", "tiny"},
    {"fr-CA", "Français (Canada)", "French (Canada)", "fr", "tiny"},
    {"de", "Deutsch", "German", "de", "tiny"},
    {"it", "Italiano", "Italian", "it", "tiny"},
    {"pt-BR", "Português (Brasil)", "Portuguese (Brazil)", "pt", "tiny"},
    {"pt-PT", "Português (Portugal)", "Portuguese (Portugal)", "pt", "tiny"},
    {"nl", "Nederlands", "Dutch", "nl", "tiny"},
    {"pl", "Polski", "Polish", "pl", "tiny"},
    {"ru", "Русский", "Russian", "ru", "tiny"},
    {"uk", "Українська", "Ukrainian", "uk", "tiny"},
    {"cs", "Čeština", "Czech", "cs", "tiny"},
    {"sk", "Slovenčina", "Slovak", "sk", "tiny"},
    {"hu", "Magyar", "Hungarian", "hu", "tiny"},
    {"ro", "Română", "Romanian", "ro", "tiny"},
    {"bg", "Български", "Bulgarian", "bg", "tiny"},
    {"hr", "Hrvatski", "Croatian", "hr", "tiny"},
    {"sr", "Српски", "Serbian", "sr", "tiny"},
    {"sl", "Slovenščina", "Slovenian", "sl", "tiny"},
    {"el", "Ελληνικά", "Greek", "el", "tiny"},
    {"tr", "Türkçe", "Turkish", "tr", "tiny"},
    {"sv", "Svenska", "Swedish", "sv", "tiny"},
    {"da", "Dansk", "Danish", "da", "tiny"},
    {"fi", "Suomi", "Finnish", "fi", "tiny"},
    {"nb", "Norsk bokmål", "Norwegian Bokmål", "no", "tiny"},
    {"nn", "Norsk nynorsk", "Norwegian Nynorsk", "no", "tiny"},
    {"is", "Íslenska", "Icelandic", "is", "tiny"},
    {"ga", "Gaeilge", "Irish", "en", "tiny.en"},
    {"ca", "Català", "Catalan", "ca", "tiny"},
    {"eu", "Euskara", "Basque", "eu", "tiny"},
    {"gl", "Galego", "Galician", "gl", "tiny"},
    {"mt", "Malti", "Maltese", "mt", "tiny"},
    {"ar", "العربية", "Arabic", "ar", "tiny"},
    {"he", "עברית", "Hebrew", "he", "tiny"},
    {"fa", "فارسی", "Persian", "fa", "tiny"},
    {"ur", "اردو", "Urdu", "ur", "tiny"},
    {"hi", "हिन्दी", "Hindi", "hi", "tiny"},
    {"bn", "বাংলা", "Bangla", "bn", "tiny"},
    {"ta", "தமிழ்", "Tamil", "ta", "tiny"},
    {"te", "తెలుగు", "Telugu", "te", "tiny"},
    {"ml", "മലയാളം", "Malayalam", "ml", "tiny"},
    {"kn", "ಕನ್ನಡ", "Kannada", "kn", "tiny"},
    {"gu", "ગુજરાતી", "Gujarati", "gu", "tiny"},
    {"mr", "मराठी", "Marathi", "mr", "tiny"},
    {"pa", "ਪੰਜਾਬੀ", "Punjabi", "pa", "tiny"},
    {"or", "ଓଡ଼ିଆ", "Odia", "or", "tiny"},
    {"ne", "नेपाली", "Nepali", "ne", "tiny"},
    {"si", "සිංහල", "Sinhala", "si", "tiny"},
    {"th", "ไทย", "Thai", "th", "tiny"},
    {"vi", "Tiếng Việt", "Vietnamese", "vi", "tiny"},
    {"id", "Bahasa Indonesia", "Indonesian", "id", "tiny"},
    {"ms", "Bahasa Melayu", "Malay", "ms", "tiny"},
    {"fil", "Filipino", "Filipino", "tl", "tiny"},
    {"km", "ខ្មែរ", "Khmer", "km", "tiny"},
    {"lo", "ລາວ", "Lao", "lo", "tiny"},
    {"my", "မြန်မာ", "Burmese", "my", "tiny"},
    {"zh-CN", "简体中文", "Chinese (Simplified)", "zh", "tiny"},
    {"zh-TW", "繁體中文（台灣）", "Chinese (Traditional, Taiwan)", "zh", "tiny"},
    {"zh-HK", "繁體中文（香港）", "Chinese (Traditional, Hong Kong)", "zh", "tiny"},
    {"ja", "日本語", "Japanese", "ja", "tiny"},
    {"ko", "한국어", "Korean", "ko", "tiny"},
    {"az", "Azərbaycan dili", "Azerbaijani", "az", "tiny"},
    {"kk", "Қазақ тілі", "Kazakh", "kk", "tiny"},
    {"uz", "Oʻzbekcha", "Uzbek", "uz", "tiny"},
    {"hy", "Հայերեն", "Armenian", "hy", "tiny"},
    {"ka", "ქართული", "Georgian", "ka", "tiny"},
    {"be", "Беларуская", "Belarusian", "be", "tiny"},
    {"mk", "Македонски", "Macedonian", "mk", "tiny"},
    {"sq", "Shqip", "Albanian", "sq", "tiny"},
    {"bs", "Bosanski", "Bosnian", "bs", "tiny"},
    {"af", "Afrikaans", "Afrikaans", "af", "tiny"},
    {"sw", "Kiswahili", "Kiswahili", "sw", "tiny"},
    {"am", "አማርኛ", "Amharic", "am", "tiny"},
    {"lt", "Lietuvių", "Lithuanian", "lt", "tiny"},
    {"lv", "Latviešu", "Latvian", "lv", "tiny"},
    {"et", "Eesti", "Estonian", "et", "tiny"},
    {"mn", "Монгол", "Mongolian", "mn", "tiny"},
}};

namespace {

// The table's codes in lower case; they are ASCII, so a byte-wise mapping is exact here.
const std::array<std::string, kLanguageCount>& lower_codes() {
    // Built on the first call and then kept; a local static is initialised once even when several
    // threads arrive together. Entry i belongs to LANGUAGES[i], which is what lets get_language
    // find a position here and return the row at the same position there.
    static const auto codes = [] {
        std::array<std::string, kLanguageCount> out;
        for (std::size_t i = 0; i < kLanguageCount; ++i) {
            out[i] = std::string(LANGUAGES[i].code);
            std::transform(out[i].begin(), out[i].end(), out[i].begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        }
        return out;
    }();
    return codes;
}

}  // namespace

const LanguageOption& get_language(std::string_view code) {
    std::string wanted = trim(code);
    // The trim comes first, so a code of blanks alone counts as empty too.
    if (wanted.empty()) return LANGUAGES.front();
    std::replace(wanted.begin(), wanted.end(), '_', '-');
    // The codes compared below are in lower case, so the wanted code has to be as well: " zh_TW "
    // has become "zh-TW" by now and turns into "zh-tw".
    wanted = to_lower(wanted);

    const auto& codes = lower_codes();
    // The whole table is searched for an exact code before any subtag is tried. In a single
    // combined pass "pt-PT" would stop at the earlier "pt-BR" row, which shares its subtag.
    for (std::size_t i = 0; i < kLanguageCount; ++i) {
        if (codes[i] == wanted) return LANGUAGES[i];
    }
    // Without a hyphen find gives npos and the subtag is the whole code. A code that begins with a
    // hyphen has an empty subtag and the prefix "-", which fit no row, so it ends at the fallback.
    const std::string subtag = wanted.substr(0, wanted.find('-'));
    // The hyphen makes the prefix end where a subtag ends. Without it a stray "z" would be taken
    // for "zh-CN".
    const std::string prefix = subtag + "-";
    for (std::size_t i = 0; i < kLanguageCount; ++i) {
        if (codes[i] == subtag || codes[i].starts_with(prefix)) return LANGUAGES[i];
    }
    return LANGUAGES.front();
}

std::string display_label(const LanguageOption& language) {
    // Rows such as "Filipino" or "English (Australia)" would otherwise show the same name twice.
    if (language.native_name == language.english_name) return std::string(language.native_name);
    std::string label;
    // The 5 is the separator's size in bytes: two spaces and a dash that takes three bytes in
    // UTF-8. "Deutsch" and "German" thus reserve 7 + 6 + 5 = 18.
    label.reserve(language.native_name.size() + language.english_name.size() + 5);
    label.append(language.native_name).append(" — ").append(language.english_name);
    return label;
}

}  // namespace tavrin
