// The display languages: one ordered table that also names the speech-recognition language and
// Whisper model suited to each, and the resolution of any language code to one of its rows.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace tavrin {

// One display language. Immutable; every row lives in LANGUAGES.
struct LanguageOption {
    std::string_view code;           // "en", "pt-BR", "zh-TW": lower-case language, upper-case region
    std::string_view native_name;    // the language's name for itself, in its own script
    std::string_view english_name;   // regional variants carry the region in parentheses
    std::string_view stt_code;       // language code handed to speech recognition
    std::string_view whisper_model;  // "tiny.en" (English-only) or "tiny" (multilingual)
};

inline constexpr std::size_t kLanguageCount = 83;

// Every display language in list order. The first row ("en") is the fallback of every lookup,
// and a lookup by language subtag takes the first row that fits, so the order matters.
extern const std::array<LanguageOption, kLanguageCount> LANGUAGES;

// Resolves any code to a row; never fails. The code is trimmed and underscores become hyphens.
// A row whose code equals it, ignoring letter case, wins ("PT_br" → "pt-BR"); otherwise the
// first row whose code is the language subtag or starts with it and a hyphen ("de-AT" → "de",
// "en_US" → "en", "zh" → "zh-CN", "pt" → "pt-BR"); otherwise, and for an empty code, "en".
const LanguageOption& get_language(std::string_view code);

// The text shown in language lists: the native name alone when it equals the English name,
// otherwise "native — English" ("Deutsch — German").
std::string display_label(const LanguageOption& language);

}  // namespace tavrin
