#include "i18n/catalog.hpp"

#include <map>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "i18n/embedded_data.hpp"
#include "i18n/languages.hpp"
#include "util/log.hpp"

namespace tavrin {
namespace {

constexpr std::string_view kEnglishFile = "en.json";
constexpr std::string_view kSharedFile = "shared_packs.json";
constexpr std::string_view kPackFolder = "packs/";
constexpr std::string_view kJsonSuffix = ".json";

struct CatalogData {
    Pack english;
    std::vector<std::string> english_keys;
    std::map<std::string, Pack, std::less<>> own_packs;
    std::map<std::string, const Pack*, std::less<>> registry;
};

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

std::unique_ptr<CatalogData> load() {
    auto data = std::make_unique<CatalogData>();
    auto log = get_logger("tavrin.i18n");
    std::optional<nlohmann::ordered_json> shared;
    bool have_english = false;

    for (const auto& file : i18n_data::embedded_files()) {
        auto doc = parse_object(file);
        if (!doc) continue;
        if (file.name == kEnglishFile) {
            data->english = read_texts(file, *doc, &data->english_keys);
            have_english = true;
        } else if (file.name == kSharedFile) {
            shared = std::move(doc);
        } else if (file.name.starts_with(kPackFolder) && file.name.ends_with(kJsonSuffix)) {
            std::string code(file.name.substr(kPackFolder.size(),
                                              file.name.size() - kPackFolder.size() - kJsonSuffix.size()));
            if (!is_table_code(code) || code == "en") {
                log->error("i18n pack {} is not named after a display language code; it is ignored", file.name);
                continue;
            }
            data->own_packs.emplace(std::move(code), read_texts(file, *doc, nullptr));
        } else {
            log->warn("i18n data file {} is not a catalog, pack or shared-pack table; it is ignored", file.name);
        }
    }
    if (!have_english) log->error("the English catalog en.json is missing; texts show as their keys");

    data->registry.emplace("en", &data->english);
    for (const auto& [code, pack] : data->own_packs) {
        for (const auto& [key, text] : pack) {
            if (!data->english.contains(key)) {
                log->warn("i18n pack {} holds {}, which the English catalog lacks", code, key);
            }
        }
        data->registry.emplace(code, &pack);
    }
    if (shared) {
        for (const auto& [code, target] : shared->items()) {
            const Pack* pack = nullptr;
            if (target.is_string()) {
                auto found = data->registry.find(target.get<std::string>());
                if (found != data->registry.end()) pack = found->second;
            }
            if (!pack || !is_table_code(code) || data->registry.contains(code)) {
                log->error("shared_packs.json: {} cannot share the pack {}; it is ignored", code, target.dump());
                continue;
            }
            data->registry.emplace(code, pack);
        }
    }
    return data;
}

const CatalogData& catalog_data() {
    static const std::unique_ptr<CatalogData> data = load();
    return *data;
}

}  // namespace

const Pack& EnglishCatalog::pack() const { return catalog_data().english; }

const std::string* EnglishCatalog::find(std::string_view key) const {
    const auto& english = catalog_data().english;
    auto found = english.find(key);
    return found == english.end() ? nullptr : &found->second;
}

const std::vector<std::string>& EnglishCatalog::keys() const { return catalog_data().english_keys; }

const Pack* TranslationPacks::find(std::string_view code) const {
    const auto& registry = catalog_data().registry;
    auto found = registry.find(code);
    return found == registry.end() ? nullptr : found->second;
}

std::vector<std::string> TranslationPacks::codes() const {
    std::vector<std::string> out;
    for (const auto& [code, pack] : catalog_data().registry) out.push_back(code);
    return out;
}

std::size_t TranslationPacks::size() const { return catalog_data().registry.size(); }

}  // namespace tavrin
