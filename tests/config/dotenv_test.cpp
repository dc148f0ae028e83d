#include <gtest/gtest.h>

#include "config/dotenv.hpp"

namespace tavrin {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(Dotenv, ReadsTheUsualDialect) {
    const char* text =
        "\xEF\xBB\xBF# comment line\n"
        "\n"
        "PLAIN=value\n"
        "  SPACED = padded value  \n"
        "export EXPORTED=yes\n"
        "INLINE=abc # trailing comment\n"
        "HASH=abc#def\n"
        "SINGLE='it''s # not a comment'\n"
        "DOUBLE=\"line\\nbreak \\\"quoted\\\" \\\\ end\"\n"
        "EMPTY=\n"
        "EMPTY_QUOTED=\"\"\n"
        "MULTI=\"first\n"
        "second\"\n"
        "CRLF=windows\r\n"
        "not a pair\n"
        "BAD KEY=x\n"
        "UNTERMINATED='oops\n";
    Pairs expected = {
        {"PLAIN", "value"},
        {"SPACED", "padded value"},
        {"EXPORTED", "yes"},
        {"INLINE", "abc"},
        {"HASH", "abc#def"},
        {"SINGLE", "it"},
        {"DOUBLE", "line\nbreak \"quoted\" \\ end"},
        {"EMPTY", ""},
        {"EMPTY_QUOTED", ""},
        {"MULTI", "first\nsecond"},
        {"CRLF", "windows"},
    };
    EXPECT_EQ(parse_dotenv(text), expected);
}

TEST(Dotenv, MissingFileGivesNothing) {
    EXPECT_TRUE(read_dotenv_file("/nonexistent/.env").empty());
}

}  // namespace
}  // namespace tavrin
