/*
 * Keeps the process-wide display language as an index into LANGUAGES and turns text keys into
 * finished texts. Every t overload goes through translate, which asks the embedded CatalogLoader
 * for the text in the current language and then fills its placeholders. set_locale resolves a
 * code, publishes the new index and then calls the listeners; apply_stored_locale uses it at start
 * without notifying them. Reading the index takes no lock here, as the mutex guards just the
 * listener list.
 */
#include "i18n/locale.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>

#include "i18n/catalog_loader.hpp"
#include "i18n/languages.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace tavrin {
namespace {

// The current language as its row in LANGUAGES: one word, replaced in one step.
std::atomic<std::size_t> g_current{0};

std::mutex g_listeners_mutex;
std::vector<std::function<void(const std::string&)>> g_listeners;

// The subtraction is valid only for a reference into the table itself; a copied LanguageOption
// would give a meaningless index.
std::size_t index_of(const LanguageOption& row) {
    // get_language always returns a row of LANGUAGES.
    return static_cast<std::size_t>(&row - LANGUAGES.data());
}

// The stored text for the key in the current language, or nullptr when no catalog has it.
const std::string* lookup(std::string_view key) {
    return CatalogLoader::embedded().lookup(g_current.load(std::memory_order_acquire), key);
}

bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

bool is_field_name(std::string_view name) {
    if (name.empty() || !is_name_start(name.front())) return false;
    for (char c : name) {
        if (!is_name_char(c)) return false;
    }
    return true;
}

const std::string* value_for(std::string_view name, std::span<const Placeholder> values) {
    const std::string* found = nullptr;
    for (const auto& value : values) {
        // The scan goes on after a match so that a later value of the same name replaces an
        // earlier one. The pointer refers into the caller's values and lasts no longer than they
        // do.
        if (value.name == name) found = &value.value;
    }
    return found;
}

// The filled text, or nullopt when a field lacks a value or the braces are malformed.
std::optional<std::string> try_fill(std::string_view text, std::span<const Placeholder> values) {
    std::string out;
    out.reserve(text.size() + 32);
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t brace = text.find_first_of("{}", i);
        if (brace == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, brace - i));
        // Doubled braces are recognised before single ones, from left to right. With n = 5,
        // "{{{n}}}" gives "{" for the first pair, then "5" for the field, then "}" for the last
        // pair: "{5}".
        const bool doubled = brace + 1 < text.size() && text[brace + 1] == text[brace];
        if (doubled) {
            out.push_back(text[brace]);
            i = brace + 2;
            continue;
        }
        if (text[brace] == '}') return std::nullopt;  // a lone closing brace
        const std::size_t close = text.find('}', brace + 1);
        if (close == std::string_view::npos) return std::nullopt;
        const std::string_view name = text.substr(brace + 1, close - brace - 1);
        if (!is_field_name(name)) return std::nullopt;
        const std::string* value = value_for(name, values);
        if (!value) return std::nullopt;
        out.append(*value);
        i = close + 1;
    }
    return out;
}

std::string translate(std::string_view key, std::span<const Placeholder> values) {
    const std::string* stored = lookup(key);
    // A missing key becomes the text itself, and its placeholders are then filled like those of a
    // stored text.
    const std::string_view text = stored ? std::string_view(*stored) : key;
    if (values.empty()) return std::string(text);
    // A failed fill discards the partial result, so the reader sees the whole unfilled text and
    // not half of it.
    if (auto filled = try_fill(text, values)) return std::move(*filled);
    return std::string(text);
}

// The locale name from the environment without codeset and modifier; empty when unset.
std::string environment_locale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        std::string_view locale(value);
        // Cutting before the comparison lets "C.UTF-8" count as the C locale. That returns empty
        // at once, so LC_ALL=C hides a LANG that names a real language.
        locale = locale.substr(0, locale.find_first_of(".@"));
        if (locale == "C" || locale == "POSIX") return {};
        return std::string(locale);
    }
    return {};
}

}  // namespace

std::string t(std::string_view key) { return translate(key, {}); }

std::string t(std::string_view key, std::initializer_list<Placeholder> values) {
    return translate(key, std::span<const Placeholder>(values.begin(), values.size()));
}

std::string t(std::string_view key, const std::vector<Placeholder>& values) { return translate(key, values); }

std::string fill_placeholders(std::string_view text, std::span<const Placeholder> values) {
    if (auto filled = try_fill(text, values)) return std::move(*filled);
    return std::string(text);
}

std::string get_locale() { return std::string(LANGUAGES[g_current.load(std::memory_order_acquire)].code); }

std::string set_locale(std::string_view code, bool notify) {
    const LanguageOption& row = get_language(code);
    // Stored before the listeners run, so a listener that calls t or get_locale already gets the
    // new language unless another change has come in between.
    g_current.store(index_of(row), std::memory_order_release);
    std::string resolved(row.code);
    if (!notify) return resolved;

    std::vector<std::function<void(const std::string&)>> listeners;
    {
        std::lock_guard lock(g_listeners_mutex);
        // The listeners run on a copy, outside the lock. A listener may therefore call
        // on_locale_change, which takes the same non-recursive mutex; what it adds is first called
        // by a later set_locale.
        listeners = g_listeners;
    }
    for (const auto& listener : listeners) {
        try {
            listener(resolved);
        } catch (const std::exception& error) {
            get_logger("tavrin.i18n")->warn("a locale listener failed: {}", error.what());
        } catch (...) {
            get_logger("tavrin.i18n")->warn("a locale listener failed");
        }
    }
    return resolved;
}

void on_locale_change(std::function<void(const std::string& code)> listener) {
    // An empty std::function would throw on every notified change, so it is not kept.
    if (!listener) return;
    std::lock_guard lock(g_listeners_mutex);
    g_listeners.push_back(std::move(listener));
}

std::string apply_stored_locale(const LocaleRow& row) {
    std::string stored = trim(row.read());
    if (stored.empty()) {
        stored = detect_system_locale();
        // Written before the language is applied: if read or write throws, set_locale is not
        // reached and the current language stays as it was.
        row.write(stored);
    }
    return set_locale(stored, false);
}

std::string detect_system_locale() {
    std::string locale = environment_locale();
    if (locale.empty()) return std::string(LANGUAGES.front().code);
    std::replace(locale.begin(), locale.end(), '_', '-');
    return std::string(get_language(locale).code);
}

std::pair<std::string, std::string> stt_settings_for_locale(std::string_view code) {
    // The empty code is handled here because get_language would turn it into "en" and not into the
    // current language.
    const LanguageOption& row =
        code.empty() ? LANGUAGES[g_current.load(std::memory_order_acquire)] : get_language(code);
    return {std::string(row.whisper_model), std::string(row.stt_code)};
}

}  // namespace tavrin
