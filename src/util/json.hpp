// Reading members of JSON documents that arrive from outside (service answers, stored settings):
// a member that is missing, or holds a value of another type, reads as absent, so no caller
// meets an exception from a malformed document.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

// The member `name` of an object; nullptr when the value is no object or lacks the member.
const nlohmann::json* json_member(const nlohmann::json& value, std::string_view name);
// The member when it is an object / an array / a text / a number (not a boolean); otherwise
// absent.
const nlohmann::json* json_object(const nlohmann::json& value, std::string_view name);
const nlohmann::json* json_array(const nlohmann::json& value, std::string_view name);
std::optional<std::string> json_string(const nlohmann::json& value, std::string_view name);
std::optional<double> json_number(const nlohmann::json& value, std::string_view name);
// The text member, or `fallback` when it is missing or no text.
std::string json_string_or(const nlohmann::json& value, std::string_view name,
                           std::string_view fallback = {});

}  // namespace tavrin
