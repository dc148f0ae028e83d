// The English catalog and the translation packs. Both are JSON files under src/i18n/data that
// the build embeds; each is parsed the first time it is needed (English on the first lookup, a pack
// when its language is first used) and never changes while the program runs.
//
//   data/en.json            every catalog key with its English text
//   data/packs/<code>.json  the translated texts of one display language
//   data/shared_packs.json  codes that use another code's pack ("es-MX" → "es")
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavrin {

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

// Catalog key → text. Looked up with any string-like key, without copying it.
using Pack = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;

// The English catalog: every key that the program looks up, with its English text.
class EnglishCatalog {
public:
    const Pack& pack() const;
    // The English text of the key, or nullptr when the catalog lacks the key.
    const std::string* find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    std::size_t size() const { return pack().size(); }
    // The keys in the order of en.json (tray, toasts, windows, …).
    const std::vector<std::string>& keys() const;
};

// The translation packs by locale code. "en" maps to the English catalog, and a code that
// shares another code's pack maps to that same pack.
class TranslationPacks {
public:
    // The pack registered under exactly this code, or nullptr.
    const Pack* find(std::string_view code) const;
    bool contains(std::string_view code) const { return find(code) != nullptr; }
    // Every registered code, sorted. Parses every pack.
    std::vector<std::string> codes() const;
    std::size_t size() const;
};

inline constexpr EnglishCatalog STRINGS{};
inline constexpr TranslationPacks PACKS{};

}  // namespace tavrin
