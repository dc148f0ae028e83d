/*
 * Checks the lookup helpers for JSON members against one document that holds a value of every JSON
 * type, and then against values that are not objects at all. A wrong type or a missing name yields
 * an empty result instead of an exception.
 */
#include <gtest/gtest.h>

#include "util/json.hpp"

namespace tavrin {
namespace {

const nlohmann::json kDocument = nlohmann::json::parse(R"({
    "text": "hello", "empty": "", "number": 2.5, "whole": 7, "flag": true, "none": null,
    "object": {"inner": "x"}, "array": [1, 2]
})");

// Each row gives the expected answer of every helper for one member. An empty string still counts
// as text, the whole number 7 reads as 7.0, and true is not taken for a number.
TEST(Json, MembersOfTheWantedTypeOnly) {
    struct Case {
        const char* name;
        std::optional<std::string> text;
        std::optional<double> number;
        bool object;
        bool array;
    } cases[] = {
        {"text", "hello", std::nullopt, false, false},
        {"empty", "", std::nullopt, false, false},
        {"number", std::nullopt, 2.5, false, false},
        {"whole", std::nullopt, 7.0, false, false},
        {"flag", std::nullopt, std::nullopt, false, false},
        {"none", std::nullopt, std::nullopt, false, false},
        {"object", std::nullopt, std::nullopt, true, false},
        {"array", std::nullopt, std::nullopt, false, true},
        {"missing", std::nullopt, std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_string(kDocument, c.name), c.text) << c.name;
        EXPECT_EQ(json_number(kDocument, c.name), c.number) << c.name;
        EXPECT_EQ(json_object(kDocument, c.name) != nullptr, c.object) << c.name;
        EXPECT_EQ(json_array(kDocument, c.name) != nullptr, c.array) << c.name;
        EXPECT_EQ(json_string_or(kDocument, c.name, "-"), c.text.value_or("-")) << c.name;
    }
    // A member that is present but null is found, unlike a missing one. Comparing addresses shows
    // that the pointer leads into the document itself and not to a copy.
    EXPECT_EQ(json_member(kDocument, "none"), &kDocument["none"]);
    EXPECT_EQ(json_member(kDocument, "missing"), nullptr);
}

TEST(Json, ValuesThatAreNoObjectHaveNoMembers) {
    for (const char* text : {"[1,2]", "\"text\"", "3", "null", "true"}) {
        const auto value = nlohmann::json::parse(text);
        EXPECT_EQ(json_member(value, "a"), nullptr) << text;
        EXPECT_EQ(json_string(value, "a"), std::nullopt) << text;
        // Without a third argument the fallback is the empty string.
        EXPECT_EQ(json_string_or(value, "a"), "") << text;
    }
}

}  // namespace
}  // namespace tavrin
