// The catalog and pack files behind STRINGS, PACKS and t, each parsed the first time it is needed
// and kept for the life of the loader.
//
// Building a loader only files the data by name and reads the small shared-pack table. The
// English catalog is parsed on the first lookup of any kind; a translation pack is parsed the
// first time its code is looked up, or a display language whose lookup chain reaches it is used.
// Once a file is parsed, reading it takes no lock: each file is parsed under its own
// std::call_once and published with an atomic flag, so any number of threads may look up texts
// while others make their first lookups in other languages.
//
// A data file that is not one JSON object, or a member that is not a text, is reported on the
// "tavrin.i18n" logger when the file is parsed. Files the loader ignores (neither the catalog, a
// pack named after a display language, nor the shared-pack table) and bad rows of that table are
// reported when the loader is built.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "i18n/catalog.hpp"
#include "i18n/embedded_data.hpp"
#include "i18n/languages.hpp"

namespace tavrin {

class CatalogLoader {
  public:
    // Indexes the files by name; the files must outlive the loader.
    explicit CatalogLoader(std::span<const i18n_data::EmbeddedFile> files);
    CatalogLoader(const CatalogLoader&) = delete;
    CatalogLoader& operator=(const CatalogLoader&) = delete;

    // The loader of the files compiled into the program, shared by the whole process.
    static const CatalogLoader& embedded();

    // The English catalog (empty when en.json is missing) and its keys in file order.
    const Pack& english() const;
    const std::vector<std::string>& english_keys() const;

    // The pack registered under exactly this code, or nullptr: "en" is the English catalog, a
    // code of the shared-pack table is the pack it names. Parses that pack on first use.
    const Pack* find(std::string_view code) const;

    // Every registered code, sorted. Parses every pack, since a pack that fails to parse is not
    // registered.
    std::vector<std::string> codes() const;

    // The stored text of the key in the display language LANGUAGES[language], or nullptr when
    // no catalog has it. Lookup: the language's own pack (or, when it has none, the pack of its
    // language subtag), then the pack of the subtag, then English.
    const std::string* lookup(std::size_t language, std::string_view key) const;

    // Parses every file that is not parsed yet.
    void load_all() const;

    // The codes whose files have been parsed so far ("en" for the English catalog), sorted.
    std::vector<std::string> parsed_codes() const;

  private:
    // One data file, parsed at most once by whichever thread needs it first. The map that holds
    // the slots is fixed once the loader is built; only the parsed part changes, and it is read
    // only after `parsed` is seen set (or std::call_once has returned).
    struct Slot {
        std::string code;
        const i18n_data::EmbeddedFile* file = nullptr;
        mutable std::once_flag once;
        mutable std::atomic<bool> parsed{false};
        mutable bool registered = false;  // the file held one JSON object
        mutable Pack pack;
    };

    // A code of the shared-pack table and the slot of the pack it uses.
    struct SharedCode {
        SharedCode(const Slot* target_, std::string target_text_)
            : target(target_), target_text(std::move(target_text_)) {}
        const Slot* target;
        std::string target_text;          // the table's value as JSON, for the report
        mutable std::once_flag reported;  // a target that fails to parse is reported once
    };

    // The packs consulted for one display language, in lookup order.
    struct Chain {
        const Pack* first = nullptr;   // the code's own pack, or its subtag's pack when it has none
        const Pack* subtag = nullptr;  // the pack of the language subtag ("pt" of "pt-BR")
        const Pack* english = nullptr;
    };
    struct LazyChain {
        mutable std::once_flag once;
        mutable std::atomic<bool> ready{false};
        mutable Chain chain;
    };

    const Pack* load(const Slot& slot) const;
    void parse_english() const;
    void parse_pack(const Slot& slot) const;
    const Chain& chain(std::size_t language) const;
    // The slot a code is registered to, judged by file names and the shared-pack table alone.
    const Slot* registered_slot(std::string_view code) const;
    void register_shared(const i18n_data::EmbeddedFile& file);

    Slot english_;
    mutable std::vector<std::string> english_keys_;  // filled when en.json is parsed
    std::map<std::string, Slot, std::less<>> packs_;
    std::map<std::string, SharedCode, std::less<>> shared_;
    std::array<LazyChain, kLanguageCount> chains_;
};

}  // namespace tavrin
