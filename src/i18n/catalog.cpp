/*
 * Sorts the embedded language files by name when the loader is built, and parses each pack when it
 * is first asked for. A lookup goes from a language's chain of packs through find and load to the
 * parsed texts, ending at English. Parsing fills members of a const loader, so each slot and chain
 * has a once flag for the work and an atomic flag that publishes the result to other threads.
 * EnglishCatalog and TranslationPacks hold no data themselves and forward to the one embedded
 * loader.
 */
#include "i18n/catalog.hpp"

#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>

#include "i18n/catalog_loader.hpp"
#include "i18n/embedded_data.hpp"
#include "i18n/languages.hpp"
#include "util/log.hpp"

namespace tavrin {
namespace {

constexpr std::string_view kEnglishFile = "en.json";
constexpr std::string_view kSharedFile = "shared_packs.json";
constexpr std::string_view kPackFolder = "packs/";
constexpr std::string_view kJsonSuffix = ".json";

// Comparing the codes turns down any code for which get_language answers with a different entry.
bool is_table_code(std::string_view code) {
    return get_language(code).code == code;
}

// Parses one file into an ordered JSON object; logs and gives nullopt when it is not one.
std::optional<nlohmann::ordered_json> parse_object(const i18n_data::EmbeddedFile& file) {
    auto log = get_logger("tavrin.i18n");
    nlohmann::ordered_json doc = nlohmann::ordered_json::parse(file.content, nullptr, false);
    if (doc.is_discarded()) {
        log->error("i18n data file {} is not valid JSON; it is ignored", file.name);
        return std::nullopt;
    }
    if (!doc.is_object()) {
        log->error("i18n data file {} must hold one JSON object; it is ignored", file.name);
        return std::nullopt;
    }
    return doc;
}

// Copies the string members of a file into a pack; other members are reported and skipped.
Pack read_texts(const i18n_data::EmbeddedFile& file, const nlohmann::ordered_json& doc,
                std::vector<std::string>* order) {
    Pack pack;
    pack.reserve(doc.size());
    // ordered_json keeps the members in file order, which is what gives the English key list its
    // order; the pack itself is unordered.
    for (const auto& [key, value] : doc.items()) {
        if (!value.is_string()) {
            get_logger("tavrin.i18n")->error("i18n data file {}: the value of {} is not a text; it is ignored",
                                             file.name, key);
            continue;
        }
        pack.emplace(key, value.get<std::string>());
        if (order) order->push_back(key);
    }
    return pack;
}

const std::string* find_in(const Pack* pack, std::string_view key) {
    // A null pack counts as one without texts, so lookup can pass a missing link of the chain
    // straight in.
    if (!pack) return nullptr;
    auto found = pack->find(key);
    return found == pack->end() ? nullptr : &found->second;
}

}  // namespace

// The slots keep pointers into `files`, so its elements must outlive the loader.
CatalogLoader::CatalogLoader(std::span<const i18n_data::EmbeddedFile> files) {
    auto log = get_logger("tavrin.i18n");
    english_.code = "en";
    const i18n_data::EmbeddedFile* shared = nullptr;
    for (const auto& file : files) {
        if (file.name == kEnglishFile) {
            english_.file = &file;
        } else if (file.name == kSharedFile) {
            shared = &file;
        } else if (file.name.starts_with(kPackFolder) && file.name.ends_with(kJsonSuffix)) {
            // Cuts the folder and the suffix off: "packs/de.json" has 13 characters, less 6 and 5,
            // which leaves "de".
            std::string code(file.name.substr(kPackFolder.size(),
                                              file.name.size() - kPackFolder.size() - kJsonSuffix.size()));
            if (!is_table_code(code) || code == "en") {
                // Ignored whatever it holds; a file that does not even parse is reported as such.
                if (parse_object(file)) {
                    log->error(
                        "i18n pack {} is not named after a display language code; it is ignored",
                        file.name);
                }
                continue;
            }
            Slot& slot = packs_[code];
            if (slot.file) continue;  // the first file of a code counts
            slot.code = std::move(code);
            slot.file = &file;
        } else if (parse_object(file)) {
            log->warn("i18n data file {} is not a catalog, pack or shared-pack table; it is ignored", file.name);
        }
    }
    // Shared codes come last because their targets must already be registered, whatever the order
    // of the files.
    if (shared) register_shared(*shared);
}

const CatalogLoader& CatalogLoader::embedded() {
    static const CatalogLoader loader(i18n_data::embedded_files());
    return loader;
}

// Goes by registration alone and parses nothing, so a slot found here may still turn out to have
// no usable pack. A shared code resolves to the slot of its target.
const CatalogLoader::Slot* CatalogLoader::registered_slot(std::string_view code) const {
    if (code == english_.code) return &english_;
    if (auto found = packs_.find(code); found != packs_.end()) return &found->second;
    if (auto found = shared_.find(code); found != shared_.end()) return found->second.target;
    return nullptr;
}

// The table is small and decides which codes exist, so it is read with the file names.
void CatalogLoader::register_shared(const i18n_data::EmbeddedFile& file) {
    auto doc = parse_object(file);
    if (!doc) return;
    for (const auto& [code, target] : doc->items()) {
        const Slot* slot =
            target.is_string() ? registered_slot(target.get<std::string>()) : nullptr;
        // Refuses a target that is unknown at this point, a code outside the language table, and a
        // code that already has a pack. A target may itself be a shared code if it stands earlier
        // in the table.
        if (!slot || !is_table_code(code) || registered_slot(code)) {
            get_logger("tavrin.i18n")
                ->error("shared_packs.json: {} cannot share the pack {}; it is ignored", code,
                        target.dump());
            continue;
        }
        // The target's text is kept for the report in find, when the shared pack proves
        // unreadable.
        shared_.try_emplace(code, slot, target.dump());
    }
}

const Pack* CatalogLoader::load(const Slot& slot) const {
    // The acquire here pairs with the release below: a thread that sees the flag set also sees the
    // finished pack and skips call_once. The flag is set even when parsing failed, so a broken
    // file is reported once and not tried again.
    if (!slot.parsed.load(std::memory_order_acquire)) {
        std::call_once(slot.once, [&] {
            if (&slot == &english_) {
                parse_english();
            } else {
                parse_pack(slot);
            }
            slot.parsed.store(true, std::memory_order_release);
        });
    }
    return slot.registered ? &slot.pack : nullptr;
}

void CatalogLoader::parse_english() const {
    std::optional<nlohmann::ordered_json> doc;
    if (english_.file) doc = parse_object(*english_.file);
    if (doc) {
        english_.pack = read_texts(*english_.file, *doc, &english_keys_);
    } else {
        get_logger("tavrin.i18n")
            ->error("the English catalog en.json is missing; texts show as their keys");
    }
    english_.registered = true;  // "en" always exists, if need be without texts
}

void CatalogLoader::parse_pack(const Slot& slot) const {
    // English first: the pack's keys are checked against it.
    const Pack& english_pack = english();
    auto doc = parse_object(*slot.file);
    // Leaves `registered` false, which makes load answer nullptr for this slot.
    if (!doc) return;
    slot.pack = read_texts(*slot.file, *doc, nullptr);
    slot.registered = true;
    for (const auto& [key, text] : slot.pack) {
        // A key unknown to English is reported but stays in the pack.
        if (!english_pack.contains(key)) {
            get_logger("tavrin.i18n")
                ->warn("i18n pack {} holds {}, which the English catalog lacks", slot.code, key);
        }
    }
}

const Pack& CatalogLoader::english() const {
    // Dereferencing is sound because parse_english registers the slot even when it has no texts.
    return *load(english_);
}

const std::vector<std::string>& CatalogLoader::english_keys() const {
    // The key list is filled while English is parsed, so that has to happen first.
    load(english_);
    return english_keys_;
}

const Pack* CatalogLoader::find(std::string_view code) const {
    if (code == english_.code) return &english();
    if (auto found = packs_.find(code); found != packs_.end()) return load(found->second);
    auto found = shared_.find(code);
    if (found == shared_.end()) return nullptr;
    const SharedCode& shared = found->second;
    const Pack* pack = load(*shared.target);
    if (!pack) {
        // find may run for every lookup of the code, but the error is logged once per shared code.
        std::call_once(shared.reported, [&] {
            get_logger("tavrin.i18n")
                ->error("shared_packs.json: {} cannot share the pack {}; it is ignored", code,
                        shared.target_text);
        });
    }
    return pack;
}

std::vector<std::string> CatalogLoader::codes() const {
    std::vector<std::string> out{english_.code};
    for (const auto& [code, slot] : packs_) {
        // Loading weeds out codes whose file does not parse.
        if (load(slot)) out.push_back(code);
    }
    for (const auto& [code, shared] : shared_) {
        if (find(code)) out.push_back(code);
    }
    std::sort(out.begin(), out.end());
    return out;
}

void CatalogLoader::load_all() const {
    load(english_);
    // Shared codes need no pass of their own, since their targets are English or slots in this
    // map.
    for (const auto& [code, slot] : packs_)
        load(slot);
}

std::vector<std::string> CatalogLoader::parsed_codes() const {
    std::vector<std::string> out;
    // Reads the flags without parsing anything. A file that failed to parse is listed too.
    if (english_.parsed.load(std::memory_order_acquire)) out.push_back(english_.code);
    for (const auto& [code, slot] : packs_) {
        if (slot.parsed.load(std::memory_order_acquire)) out.push_back(code);
    }
    std::sort(out.begin(), out.end());
    return out;
}

const CatalogLoader::Chain& CatalogLoader::chain(std::size_t language) const {
    // No bounds check here; lookup makes it before calling.
    const LazyChain& lazy = chains_[language];
    if (!lazy.ready.load(std::memory_order_acquire)) {
        std::call_once(lazy.once, [&] {
            std::string_view code = LANGUAGES[language].code;
            // For "pt-BR" this is the pack of "pt". A code without a hyphen is taken whole, so
            // both searches give the same pack.
            const Pack* subtag = find(code.substr(0, code.find('-')));
            const Pack* own = find(code);
            // An own pack that is missing or empty gives way to the subtag's. Both may be null,
            // which find_in accepts.
            lazy.chain.first = (own && !own->empty()) ? own : subtag;
            lazy.chain.subtag = subtag;
            lazy.chain.english = &english();
            lazy.ready.store(true, std::memory_order_release);
        });
    }
    return lazy.chain;
}

// Tries the language's own pack, then the subtag's, then English, key by key, so a partly
// translated pack is filled up from the next. The pointer leads into the pack and stays good as
// long as the loader lives; nullptr means that no pack has the key or the language index is out of
// range.
const std::string* CatalogLoader::lookup(std::size_t language, std::string_view key) const {
    if (language >= kLanguageCount) return nullptr;
    const Chain& packs = chain(language);
    if (const auto* text = find_in(packs.first, key)) return text;
    if (const auto* text = find_in(packs.subtag, key)) return text;
    return find_in(packs.english, key);
}

const Pack& EnglishCatalog::pack() const {
    return CatalogLoader::embedded().english();
}

const std::string* EnglishCatalog::find(std::string_view key) const {
    return find_in(&pack(), key);
}

const std::vector<std::string>& EnglishCatalog::keys() const {
    return CatalogLoader::embedded().english_keys();
}

const Pack* TranslationPacks::find(std::string_view code) const {
    return CatalogLoader::embedded().find(code);
}

std::vector<std::string> TranslationPacks::codes() const {
    return CatalogLoader::embedded().codes();
}

std::size_t TranslationPacks::size() const {
    // Counts the usable codes, and so parses every pack on the first call.
    return codes().size();
}

}  // namespace tavrin
