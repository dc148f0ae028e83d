/*
 * Reads members of parsed JSON with one shared lookup, json_member, after which the typed readers
 * check what kind of value it found. The pointers handed back point into the caller's document, so
 * they stay valid only while that document lives unchanged; texts and numbers are returned as
 * copies.
 */
#include "util/json.hpp"

namespace tavrin {

const nlohmann::json* json_member(const nlohmann::json& value, std::string_view name) {
    if (!value.is_object()) return nullptr;
    auto it = value.find(name);
    return it == value.end() ? nullptr : &*it;
}

const nlohmann::json* json_object(const nlohmann::json& value, std::string_view name) {
    const nlohmann::json* member = json_member(value, name);
    return member != nullptr && member->is_object() ? member : nullptr;
}

const nlohmann::json* json_array(const nlohmann::json& value, std::string_view name) {
    const nlohmann::json* member = json_member(value, name);
    return member != nullptr && member->is_array() ? member : nullptr;
}

std::optional<std::string> json_string(const nlohmann::json& value, std::string_view name) {
    const nlohmann::json* member = json_member(value, name);
    if (member == nullptr || !member->is_string()) return std::nullopt;
    return member->get<std::string>();
}

std::optional<double> json_number(const nlohmann::json& value, std::string_view name) {
    const nlohmann::json* member = json_member(value, name);
    if (member == nullptr || !member->is_number()) return std::nullopt;
    // Integers pass is_number() too, so a stored 3 reads as 3.0, and one beyond 2^53 may come back
    // rounded.
    return member->get<double>();
}

std::string json_string_or(const nlohmann::json& value, std::string_view name,
                           std::string_view fallback) {
    auto text = json_string(value, name);
    return text ? std::move(*text) : std::string(fallback);
}

}  // namespace tavrin
