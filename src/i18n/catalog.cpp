/*
 * Turns the embedded JSON text files into packs and finds a text by language and key. The
 * constructor sorts the files into slots by name and reads the table of shared codes; a catalog or
 * pack is parsed when load() first needs it, once, whichever thread comes first. A lookup goes
 * through a cached chain of packs that ends in English. Parsing a pack loads English first, while
 * parsing English loads no pack, so the nested one-time calls cannot wait on each other. The two
 * catalog classes at the end pass their calls to one loader shared by the whole process.
 */
#include "i18n/catalog.hpp"

#include <algorithm>
#include <optional>
#include <unordered_set>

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

bool is_table_code(std::string_view code) {
    // Comparing the code that comes back rejects a code for which get_language answers with
    // another language's entry.
    return get_language(code).code == code;
}

// What is wrong with a whole file, said once, in the same words for every reader of the files.
void report_unusable(const i18n_data::EmbeddedFile& file, bool parsed) {
    if (parsed)
        get_logger("tavrin.i18n")->error("i18n data file {} must hold one JSON object; it is ignored", file.name);
    else
        get_logger("tavrin.i18n")->error("i18n data file {} is not valid JSON; it is ignored", file.name);
}

// Parses one file into an ordered JSON object; logs and gives nullopt when it is not one.
std::optional<nlohmann::ordered_json> parse_object(const i18n_data::EmbeddedFile& file) {
    nlohmann::ordered_json doc = nlohmann::ordered_json::parse(file.content, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        // A discarded document is a syntax error; anything else that gets here is valid JSON of
        // another type, such as an array, and is reported in other words.
        report_unusable(file, !doc.is_discarded());
        return std::nullopt;
    }
    return doc;
}

// Reads the texts of a catalog or pack straight into a pack, without building the document
// first: the string members in their order; other members are reported and skipped, and a file
// that is not one JSON object is reported and gives nothing. A key given twice keeps its first
// place and its last value, as a parsed document does.
class TextReader : public nlohmann::json_sax<nlohmann::json> {
  public:
    TextReader(const i18n_data::EmbeddedFile& file, std::vector<std::string>* order)
        : file_(file), order_(order) {}

    // Good for one call, since the pack is moved out at the end. For {"a":"x","b":1,"a":"y"} the
    // pack holds a = "y", the order lists a once, and b is reported as no text.
    std::optional<Pack> read() {
        const bool parsed = nlohmann::json::sax_parse(file_.content, this) && !failed_;
        if (!parsed || !object_) {
            report_unusable(file_, parsed);
            return std::nullopt;
        }
        for (const std::string& key : keys_) {
            // keys_ has each member name in file order, so a name absent from the pack is one
            // whose last value was not a string.
            if (pack_.contains(key)) {
                if (order_) order_->push_back(key);
            } else {
                get_logger("tavrin.i18n")
                    ->error("i18n data file {}: the value of {} is not a text; it is ignored", file_.name, key);
            }
        }
        return std::move(pack_);
    }

    bool null() override { return other(); }
    bool boolean(bool) override { return other(); }
    bool number_integer(number_integer_t) override { return other(); }
    bool number_unsigned(number_unsigned_t) override { return other(); }
    bool number_float(number_float_t, const string_t&) override { return other(); }
    bool binary(binary_t&) override { return other(); }
    bool string(string_t& value) override {
        // Depth 1 means a direct member of the outermost value. Strings of a top-level array land
        // here too, under an empty key, but object_ then stays false and read() drops the whole
        // pack.
        if (depth_ == 1) pack_.insert_or_assign(key_, std::move(value));
        return true;
    }
    bool start_object(std::size_t) override {
        if (depth_ == 0) object_ = true;
        return open();
    }
    bool start_array(std::size_t) override { return open(); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& name) override {
        // Names inside nested objects are skipped, so key_ keeps naming the outer member.
        if (depth_ != 1) return true;
        // The set takes its own copy of the name, which must happen before the name is moved into
        // key_ below.
        if (seen_.insert(name).second) keys_.push_back(name);
        key_ = std::move(name);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        failed_ = true;
        return false;
    }

  private:
    // A member whose (last) value is no text is left out.
    bool other() {
        // Removes an earlier text of the same key: after {"a":"x","a":5} the pack has no a, and
        // read() reports it.
        if (depth_ == 1) pack_.erase(key_);
        return true;
    }
    bool open() {
        // Must run before the depth grows: an object or array that is a member's value counts as
        // no text, and that is recognised only while depth_ is still 1.
        other();
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }

    const i18n_data::EmbeddedFile& file_;
    std::vector<std::string>* order_;
    Pack pack_;
    std::vector<std::string> keys_;  // the members, each once, where it first stands
    std::unordered_set<std::string> seen_;
    std::string key_;
    int depth_ = 0;
    bool object_ = false;
    bool failed_ = false;
};

const std::string* find_in(const Pack* pack, std::string_view key) {
    if (!pack) return nullptr;
    auto found = pack->find(key);
    return found == pack->end() ? nullptr : &found->second;
}

}  // namespace

// Slots keep pointers into `files`, so that storage must outlive the loader.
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
            // "packs/de.json" has 13 characters; less 6 for the folder and 5 for the suffix, 2
            // remain: "de".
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
    // Waits until the loop is over, because a shared code may point at a pack that stands later in
    // `files`.
    if (shared) register_shared(*shared);
}

const CatalogLoader& CatalogLoader::embedded() {
    static const CatalogLoader loader(i18n_data::embedded_files());
    return loader;
}

// Goes by names alone and parses nothing, so a slot found here may still turn out to hold an
// unusable file. A shared code resolves to the slot behind it, never to another shared code.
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
        // Refuses an unknown target, a code outside the language table, and a code that already
        // has a pack or a share. Entries are taken in file order: with "b" shared from "a" and "a"
        // shared from a pack, "b" is accepted only if "a" stands first.
        if (!slot || !is_table_code(code) || registered_slot(code)) {
            get_logger("tavrin.i18n")
                ->error("shared_packs.json: {} cannot share the pack {}; it is ignored", code,
                        target.dump());
            continue;
        }
        // The target's JSON text is kept for the message find() logs if the pack proves unusable
        // later.
        shared_.try_emplace(code, slot, target.dump());
    }
}

const Pack* CatalogLoader::load(const Slot& slot) const {
    // The acquire here pairs with the release below: a thread that sees the flag set also sees the
    // finished pack, and skips call_once.
    if (!slot.parsed.load(std::memory_order_acquire)) {
        std::call_once(slot.once, [&] {
            if (&slot == &english_) {
                parse_english();
            } else {
                parse_pack(slot);
            }
            // Set for an unusable file as well, so it is neither parsed nor reported again; load()
            // then keeps returning null through `registered`.
            slot.parsed.store(true, std::memory_order_release);
        });
    }
    return slot.registered ? &slot.pack : nullptr;
}

void CatalogLoader::parse_english() const {
    std::optional<Pack> pack;
    if (english_.file) pack = TextReader(*english_.file, &english_keys_).read();
    if (pack) {
        english_.pack = std::move(*pack);
    } else {
        get_logger("tavrin.i18n")
            ->error("the English catalog en.json is missing; texts show as their keys");
    }
    // english() dereferences the result of load() unchecked and relies on this being set even when
    // no file could be read.
    english_.registered = true;  // "en" always exists, if need be without texts
}

void CatalogLoader::parse_pack(const Slot& slot) const {
    // English first: the pack's keys are checked against it.
    const Pack& english_pack = english();
    auto pack = TextReader(*slot.file, nullptr).read();
    if (!pack) return;
    slot.pack = std::move(*pack);
    slot.registered = true;
    for (const auto& [key, text] : slot.pack) {
        // Such a key is only warned about; it stays in the pack and lookup() can return it.
        if (!english_pack.contains(key)) {
            get_logger("tavrin.i18n")
                ->warn("i18n pack {} holds {}, which the English catalog lacks", slot.code, key);
        }
    }
}

const Pack& CatalogLoader::english() const {
    return *load(english_);
}

const std::vector<std::string>& CatalogLoader::english_keys() const {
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
    // Registration checked the target's name only, so an unusable target file shows up here, and
    // is logged once per shared code.
    if (!pack) {
        std::call_once(shared.reported, [&] {
            get_logger("tavrin.i18n")
                ->error("shared_packs.json: {} cannot share the pack {}; it is ignored", code,
                        shared.target_text);
        });
    }
    return pack;
}

// Parses every pack, since only that tells which are usable. No code appears twice: "en" is
// refused as a pack, and a share is refused for a code already registered.
std::vector<std::string> CatalogLoader::codes() const {
    std::vector<std::string> out{english_.code};
    for (const auto& [code, slot] : packs_) {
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
    // Shared codes need no step of their own, because their targets are among these slots or
    // English.
    for (const auto& [code, slot] : packs_)
        load(slot);
}

// Reads the flags without starting a parse. A pack whose file proved unusable is listed too, as
// its flag is set all the same.
std::vector<std::string> CatalogLoader::parsed_codes() const {
    std::vector<std::string> out;
    if (english_.parsed.load(std::memory_order_acquire)) out.push_back(english_.code);
    for (const auto& [code, slot] : packs_) {
        if (slot.parsed.load(std::memory_order_acquire)) out.push_back(code);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// `language` indexes the table unchecked; lookup() tests the range beforehand.
const CatalogLoader::Chain& CatalogLoader::chain(std::size_t language) const {
    const LazyChain& lazy = chains_[language];
    if (!lazy.ready.load(std::memory_order_acquire)) {
        std::call_once(lazy.once, [&] {
            std::string_view code = LANGUAGES[language].code;
            // "pt-BR" gives "pt"; a code without a hyphen gives itself, and the first two links
            // are then the same pack.
            const Pack* subtag = find(code.substr(0, code.find('-')));
            const Pack* own = find(code);
            // An own pack without texts counts as absent. Either link may be null, which find_in()
            // accepts.
            lazy.chain.first = (own && !own->empty()) ? own : subtag;
            lazy.chain.subtag = subtag;
            lazy.chain.english = &english();
            lazy.ready.store(true, std::memory_order_release);
        });
    }
    return lazy.chain;
}

// Falls back key by key, so a partly translated pack still shows its own texts and borrows the
// rest. Null means that English lacks the key too, or that the index is out of range.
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
    // Counts usable codes, shared ones included, and so parses all packs on the first call.
    return codes().size();
}

}  // namespace tavrin
