/*
 * Pins down how the UTF-8 helpers treat text: case mapping, decoding, repair, filtering for a
 * terminal, trimming, splitting and reading decimal numbers. The larger tests are tables of inputs
 * and expected results walked by one loop, so a new case is a new row. Malformed bytes turn up in
 * several of them and are measured, replaced by U+FFFD or refused, depending on the helper. The
 * tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "util/text.hpp"

namespace tavrin {
namespace {

TEST(Text, LowerCasesEveryScript) {
    // Sigma depends on its place in the word: the first becomes σ and the last ς. The dotted İ
    // becomes two code points, i and a combining dot, so the result can't be assumed to have as
    // many characters as the input.
    EXPECT_EQ(to_lower("Hello ÄÖÜ ΣΑΣ İstanbul"), "hello äöü σας i̇stanbul");
    EXPECT_EQ(to_upper("straße"), "STRASSE");
    // Seven letters must equal six, so equality can't be decided by comparing lengths or going
    // letter by letter.
    EXPECT_TRUE(iequals("STRASSE", "straße"));
    EXPECT_TRUE(iequals("Ärzte", "äRZTE"));
    EXPECT_FALSE(iequals("abc", "abd"));
    // ASCII alone, and ASCII against a letter of another script that folds to it.
    EXPECT_EQ(to_lower("Hello, World! 123 [AZ]@`{"), "hello, world! 123 [az]@`{");
    EXPECT_EQ(to_upper("milk & eggs @ 9am, z"), "MILK & EGGS @ 9AM, Z");
    EXPECT_TRUE(iequals("Grocery List", "grocery list"));
    EXPECT_FALSE(iequals("list", "lists"));
    // These two differ by 0x20, exactly as "A" and "a" do, so ASCII folding has to check for a
    // letter before changing that bit.
    EXPECT_FALSE(iequals("[", "{"));
    EXPECT_TRUE(iequals("K", "\u212A"));  // KELVIN SIGN
}

TEST(Text, MalformedUtf8NeverThrows) {
    // The literal is split because "c" is a hex digit and would otherwise be read as part of the
    // escape before it.
    std::string bad = "ab\xff\xfe" "c\xc3";
    EXPECT_FALSE(is_valid_utf8(bad));
    EXPECT_EQ(sanitize_utf8(bad), "ab\xEF\xBF\xBD\xEF\xBF\xBD" "c\xEF\xBF\xBD");
    EXPECT_NO_THROW(to_lower(bad));
    // Each malformed byte here counts as one character: a, b, FF, FE, c, C3.
    EXPECT_EQ(utf8_length(bad), 6u);
}

TEST(Text, DecodesOneCodePointAtATime) {
    struct Case {
        const char* text;
        std::int32_t code_point;  // negative: malformed
        // Bytes consumed, also on malformed input, where it is at least 1 so that a decoding loop
        // moves on. E2 82 could still begin a character, so both bytes go as one error; after C0
        // or ED the next byte can't continue the sequence, so only the lead byte goes.
        std::size_t width;
    } cases[] = {
        {"a", 'a', 1},
        {"\xC3\xA9", 0xE9, 2},             // é
        {"\xE2\x82\xAC", 0x20AC, 3},       // €
        {"\xF0\x9F\x98\x80", 0x1F600, 4},  // an emoji
        {"\xFF", -1, 1},                   // never a lead byte
        {"\x80", -1, 1},                   // a lone continuation byte
        {"\xE2\x82", -1, 2},               // cut short at the end of the text
        {"\xC0\xAF", -1, 1},               // an overlong form of "/"
        {"\xED\xA0\x80", -1, 1},           // a surrogate
    };
    for (const auto& c : cases) {
        const std::string_view text(c.text);
        std::size_t i = 0;
        const std::int32_t decoded = next_code_point(text, i);
        // Only the sign marks an error; the exact negative value is left open.
        if (c.code_point < 0) {
            EXPECT_LT(decoded, 0) << c.text;
        } else {
            EXPECT_EQ(decoded, c.code_point) << c.text;
        }
        EXPECT_EQ(i, c.width) << c.text;
        EXPECT_EQ(code_point_width(text, 0), c.width) << c.text;
    }
}

TEST(Text, PrintableForTerminalDropsControlCharacters) {
    struct Case {
        const char* what;
        // Strings rather than char pointers, because one input holds a NUL and needs its length of
        // 8 given explicitly.
        std::string in, out;
    } cases[] = {
        {"plain text and its line ends stay", "Milk — 2 L\n\tand ⏰ eggs",
         "Milk — 2 L\n\tand ⏰ eggs"},
        {"window title (OSC 0, BEL)",
         "a\x1b]0;pwned\x07"
         "b",
         "a]0;pwnedb"},
        {"clipboard write (OSC 52, ST)", "\x1b]52;c;ZXZpbA==\x1b\\ok", "]52;c;ZXZpbA==\\ok"},
        {"clear screen (CSI)", "\x1b[2J\x1b[Hhi", "[2J[Hhi"},
        {"carriage return, backspace, NUL", std::string("ab\rc\bd\0e", 8), "abcde"},
        {"DEL", "x\x7fy", "xy"},
        {"C1 controls U+0080..U+009F (CSI U+009B, OSC U+009D)", "a\u0080b\u009b2Jc\u009d0;t\u009f",
         "ab2Jc0;t"},
        {"U+00A0 and later are text", "\u00a0\u00e9\u2028", "\u00a0\u00e9\u2028"},
        {"bidirectional overrides, embeddings and isolates",
         "invoice \u202efdp.exe \u202a\u202b\u202c\u202d \u2066\u2067\u2068\u2069\u200f",
         "invoice fdp.exe  \u200f"},
        {"a lone 8-bit CSI byte is malformed UTF-8",
         "a\x9b"
         "2Jb",
         "a\xEF\xBF\xBD"
         "2Jb"},
        {"empty", "", ""},
    };
    // Only the control characters themselves go; the rest of an escape sequence stays as
    // harmless-looking text, as in "]0;pwnedb". The label is streamed because the raw input would
    // put those controls into the test output.
    for (const auto& c : cases)
        EXPECT_EQ(printable_for_terminal(c.in), c.out) << c.what;
}

TEST(Text, TrimsCharacterSetsByCodePoint) {
    struct Case {
        std::string in, chars, out;
    } cases[] = {
        {"  hello \t\n", "", "hello"},
        {"\x1c\x0b\f\rhello\x1f\x1d\x1e\r", "", "hello"},
        {"\x1bhello\x7f", "", "\x1bhello\x7f"},  // controls that are not white space
        {"\u00a0\u2003wide\u3000", "", "wide"},
        {"“quoted”", "“”", "quoted"},
        {"..,hi,..", ".,", "hi"},
        {"“”", "“”", ""},
        {"é", "\xc3", "é"},  // a byte of a character is not that character
    };
    for (const auto& c : cases) {
        // An empty set in the table selects the one-argument trim, which strips white space; the
        // two-argument form is never called with an empty set here.
        EXPECT_EQ(c.chars.empty() ? trim(c.in) : trim(c.in, c.chars), c.out) << c.in;
    }
    EXPECT_EQ(trim_left("  a  "), "a  ");
    EXPECT_EQ(trim_right("  a  "), "  a");
}

TEST(Text, SplitJoinAndPrefix) {
    // Adjacent separators yield an empty piece, so two commas always give three pieces.
    EXPECT_EQ(split("a,,b", ","), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(join({"a", "b", "c"}, ", "), "a, b, c");
    // The limit counts code points, not bytes: "hé" is 2 code points but 3 bytes.
    EXPECT_EQ(utf8_prefix("héllo", 2), "hé");
    EXPECT_EQ(utf8_prefix("hi", 10), "hi");
    EXPECT_THROW(split("abc", ""), std::invalid_argument);
}

TEST(Text, ParsesDecimalDigitsOfAnyScript) {
    struct Case {
        const char* text;
        // An optional keeps a parsed 0 apart from a refusal.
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
    // The whole text must be digits, with no sign or leading space skipped. Overflow is refused,
    // not wrapped: for 18446744073709551616 the first 19 digits times ten still fit, and only
    // adding the last 6 goes over, so the addition needs checking as well as the multiplication.
    for (const auto& c : cases) EXPECT_EQ(parse_decimal(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace tavrin
