// The current display language and the lookup of user-visible texts in it.
//
//   t("tray.open")                                        → "Tavrin öffnen" while "de" is current
//   t("reminder.in_minutes", {{"minutes", 5}, {"title", title}})
//
// The current language is one code for the whole process, "en" until the first set_locale and
// always a code of LANGUAGES afterwards. It is replaced in one atomic step, so t may be called
// from any thread while another thread changes it.
#pragma once

#include <concepts>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace tavrin {

// A named value for a {name} placeholder, held as its text form.
struct Placeholder {
    std::string name;
    std::string value;

    Placeholder(std::string_view name_, std::string_view value_) : name(name_), value(value_) {}
    Placeholder(std::string_view name_, const char* value_) : name(name_), value(value_ ? value_ : "") {}
    Placeholder(std::string_view name_, const std::string& value_) : name(name_), value(value_) {}
    template <typename Number>
        requires(std::integral<Number> || std::floating_point<Number>) && (!std::same_as<Number, bool>)
    Placeholder(std::string_view name_, Number value_) : name(name_), value(fmt::to_string(value_)) {}
};

// The text of a catalog key in the current language, falling back to English and then to the
// key itself. Lookup: the pack of the current code (or, when it has none, the pack of its
// language subtag), then the pack of the language subtag, then the English catalog.
// Without placeholder values the text comes back exactly as stored, braces and all.
std::string t(std::string_view key);
// The same text with its placeholders filled (see fill_placeholders). An empty list counts as
// no values.
std::string t(std::string_view key, std::initializer_list<Placeholder> values);
std::string t(std::string_view key, const std::vector<Placeholder>& values);

// Replaces each {name} with the value passed under that name and each doubled brace, {{ or }},
// with a single one. A field must be a plain name (letters, digits, underscore, not starting
// with a digit). If a named field has no value, or the braces are malformed (a lone brace, an
// empty or otherwise invalid field), the text comes back unchanged. Values the text does not
// name are ignored; of two values with the same name the last one counts.
std::string fill_placeholders(std::string_view text, std::span<const Placeholder> values);

// The current display-language code.
std::string get_locale();

// Resolves the code with get_language, makes that row's code current and, when `notify` is on,
// calls every listener in registration order with it (also when the code did not change).
// A listener that throws is logged and skipped. Returns the resolved code.
std::string set_locale(std::string_view code, bool notify = true);

// Appends a listener for set_locale. Register listeners at start, before other threads run.
void on_locale_change(std::function<void(const std::string& code)> listener);

// The settings row `ui_locale` where the user's choice of language is kept: `read` gives its
// value ("" when absent), `write` replaces it. Either may throw.
struct LocaleRow {
    std::function<std::string()> read;
    std::function<void(const std::string& value)> write;
};

// Applies the stored choice at start: the settings row `ui_locale`, trimmed; when it is empty,
// the system locale, which is then stored. Listeners are not called. Returns the current code.
// A stored value that resolves to another code (or to "en") stays stored as it was.
std::string apply_stored_locale(const LocaleRow& row);

// The user's locale from the environment: the first non-empty of LC_ALL, LC_MESSAGES and LANG,
// without its codeset and modifier ("fr_CA.UTF-8" → "fr_CA"), resolved to a code of LANGUAGES.
// "en" when none is set, or for the C and POSIX locales.
std::string detect_system_locale();

// The Whisper model and the recognition language for a code (the current one when empty),
// such as {"tiny", "de"} for "de-AT" and {"tiny.en", "en"} for "ga".
std::pair<std::string, std::string> stt_settings_for_locale(std::string_view code = {});

}  // namespace tavrin
