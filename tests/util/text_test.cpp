#include <gtest/gtest.h>

#include "util/text.hpp"

namespace tavrin {
namespace {

TEST(Text, LowerCasesEveryScript) {
    EXPECT_EQ(to_lower("Hello ÄÖÜ ΣΑΣ İstanbul"), "hello äöü σας i̇stanbul");
    EXPECT_EQ(to_upper("straße"), "STRASSE");
    EXPECT_TRUE(iequals("STRASSE", "straße"));
    EXPECT_TRUE(iequals("Ärzte", "äRZTE"));
    EXPECT_FALSE(iequals("abc", "abd"));
}

TEST(Text, MalformedUtf8NeverThrows) {
    std::string bad = "ab\xff\xfe" "c\xc3";
    EXPECT_FALSE(is_valid_utf8(bad));
    EXPECT_EQ(sanitize_utf8(bad), "ab\xEF\xBF\xBD\xEF\xBF\xBD" "c\xEF\xBF\xBD");
    EXPECT_NO_THROW(to_lower(bad));
    EXPECT_EQ(utf8_length(bad), 6u);
}

TEST(Text, TrimsCharacterSetsByCodePoint) {
    struct Case {
        std::string in, chars, out;
    } cases[] = {
        {"  hello \t\n", "", "hello"},
        {"\u00a0\u2003wide\u3000", "", "wide"},
        {"“quoted”", "“”", "quoted"},
        {"..,hi,..", ".,", "hi"},
        {"“”", "“”", ""},
        {"é", "\xc3", "é"},  // a byte of a character is not that character
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.chars.empty() ? trim(c.in) : trim(c.in, c.chars), c.out) << c.in;
    }
    EXPECT_EQ(trim_left("  a  "), "a  ");
    EXPECT_EQ(trim_right("  a  "), "  a");
}

TEST(Text, SplitJoinAndPrefix) {
    EXPECT_EQ(split("a,,b", ","), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(join({"a", "b", "c"}, ", "), "a, b, c");
    EXPECT_EQ(utf8_prefix("héllo", 2), "hé");
    EXPECT_EQ(utf8_prefix("hi", 10), "hi");
    EXPECT_THROW(split("abc", ""), std::invalid_argument);
}

TEST(Text, ParsesDecimalDigitsOfAnyScript) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> value;
    };
    const Case cases[] = {
        {"0", 0},
        {"0042", 42},
        {"\u0664\u0662", 42},                    // Arabic-Indic digits
        {"\u0967\u0966", 10},                    // Devanagari digits
        {"18446744073709551615", UINT64_MAX},  // the largest value
        {"18446744073709551616", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"12a", std::nullopt},
        {"-1", std::nullopt},
        {" 1", std::nullopt},
        {"\u00b2", std::nullopt},  // superscript two is not a decimal digit
        {"1\xff", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_decimal(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace tavrin
