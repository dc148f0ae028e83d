#include <gtest/gtest.h>

#include "config/dotenv.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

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

// An unclosed quote used to swallow every later line. Now it costs its own key alone, and the
// line where the quote opened is reported.
TEST(Dotenv, UnclosedQuoteSkipsOnlyItsKey) {
    struct Case {
        const char* what;
        std::string text;
        Pairs expected;
        std::vector<DotenvProblem> problems;
    };
    const Case cases[] = {
        {"single quote",
         "FIRST=1\nOPENAI_API_KEY='sk-abc\nSECOND=2\nexport THIRD=\"three\"\n",
         {{"FIRST", "1"}, {"SECOND", "2"}, {"THIRD", "three"}},
         {{2, "OPENAI_API_KEY"}}},
        {"double quote",
         "# keys\r\nXAI_API_KEY=\"xai-abc\r\nSECOND=2\r\nTHIRD='three'\r\n",
         {{"SECOND", "2"}, {"THIRD", "three"}},
         {{2, "XAI_API_KEY"}}},
        {"one of each, then a closed multi-line value",
         "A='x\nB=\"y\nC=3\n",
         {{"C", "3"}},
         {{1, "A"}, {2, "B"}}},
        {"quote on the last line", "A=1\nB=\"tail", {{"A", "1"}}, {{2, "B"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<DotenvProblem> problems;
        EXPECT_EQ(parse_dotenv(c.text, &problems), c.expected);
        EXPECT_EQ(problems, c.problems);
    }
}

TEST(Dotenv, UnclosedQuoteInAFileIsReportedWithFileAndLine) {
    testing::TempDir dir;
    const auto path = dir / ".env";
    testing::write_file(
        path, "ANTHROPIC_API_KEY=\"sk-ant-secret\nOPENAI_API_KEY=sk-open\nXAI_API_KEY='x\n");
    testing::LogCapture log("tavrin.config");
    EXPECT_EQ(read_dotenv_file(path), (Pairs{{"OPENAI_API_KEY", "sk-open"}}));
    const std::string text = log.text();
    EXPECT_NE(
        text.find("warning tavrin.config: " + path.string() +
                  ", line 1: the quote that opens the value of ANTHROPIC_API_KEY is never closed; "
                  "ANTHROPIC_API_KEY is skipped"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find(path.string() + ", line 3: the quote that opens the value of XAI_API_KEY"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("sk-ant-secret"), std::string::npos) << text;
}

TEST(Dotenv, MissingFileGivesNothing) {
    EXPECT_TRUE(read_dotenv_file("/nonexistent/.env").empty());
}

}  // namespace
}  // namespace tavrin
