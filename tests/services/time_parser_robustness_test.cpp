// Any text gives a time or absent, never a failure: generated phrases, malformed UTF-8, control
// characters and very long inputs.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "services/date_reader.hpp"
#include "services/time_parser.hpp"
#include "support/time_zone.hpp"
#include "util/text.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace {

using namespace std::chrono;
using testing::ScopedTimeZone;

// A fixed reference keeps results independent of the day the tests run. It has no seconds, in line
// with the whole minutes that expect_sound demands.
const local_seconds kNow = local_days{2026y / March / 11} + 14h + 37min;

// Pieces that exercise every rule, mixed with noise.
const std::vector<std::string> kPieces = {
    "in", "20", "minutes", "hours", "hrs", "days", "day after tomorrow", "tomorrow", "today",
    "next week", "monday", "Friday", "SUNDAY", "fri", "sat", "at", "3pm", "12am", "7:75pm",
    "2:15", "p.m.", "a.m.", "am", "pm", "on", "3/15", "15/3", "2026-03-20T10:00:00Z", "15th",
    "march", "May", "sept", "UTC", "EST", "+0530", "-05:00", "Z", "remind me to", "schedule",
    "by", "to", "that", "me", "call", "mom", "the", "bill", "2", "31", "32", "2027", "99999",
    "18446744073709551616", "0", "00:00", "23:59:59.999", "25:00", "13/45", "-", ",", ".",
    ":", "/", "\t", "\n", "\r", " ", "  ", "\x01", "\x7f", "\xff", "\xc3", "\xe2\x82", "\xed\xa0\x80",
    "\xf4\x90\x80\x80", "\xc3\xa9t\xc3\xa9", "\u0662\u0660", "\u00b2", "\U0001F600", "\u200b",
    "\u2028", "\u0130", "\u1E9E", "morgen", "\xd9\xa3pm", "within", "seconds", "secs",
    "weeks", "from now", "later", "A.M.", "p.m", "8h05", "23H59", "h", "0730", "1745", "'26",
    "Q7-88", "LH-", "-",
};

// Joins up to 24 parts, about one in ten of them a single random byte and the others taken from
// kPieces. The text depends only on the state of rng, so a failing case comes back with the same
// seed and library.
std::string random_text(std::mt19937& rng) {
    std::uniform_int_distribution<std::size_t> count(0, 24);
    std::uniform_int_distribution<std::size_t> pick(0, kPieces.size() - 1);
    // Drawn as int because the standard does not allow character types in
    // uniform_int_distribution.
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> coin(0, 9);
    std::string text;
    const std::size_t n = count(rng);
    for (std::size_t i = 0; i < n; ++i) {
        if (coin(rng) == 0) {
            text += static_cast<char>(byte(rng));
        } else {
            text += kPieces[pick(rng)];
        }
        // About three in ten parts get no space after them, so pieces also run together, as in
        // "20minutes".
        if (coin(rng) < 7) text += ' ';
    }
    return text;
}

// Absent is an accepted outcome. A time must lie in the years 1000 to 9999 and fall on a whole
// minute; text only labels the failure.
void expect_sound(const std::optional<local_seconds>& when, const std::string& text) {
    if (!when) return;
    // floor rounds towards the past, so times before 1970 also land on their own day, which
    // truncation would miss.
    const year_month_day date{floor<days>(*when)};
    EXPECT_GE(date.year(), year{1000}) << text;
    EXPECT_LE(date.year(), year{9999}) << text;
    EXPECT_EQ(*when, floor<minutes>(*when)) << text;
    // A form like 2026-03-11T14:37:00 has 19 characters, which holds only while the year has four
    // digits.
    EXPECT_EQ(format_local(*when).size(), 19u) << text;
}

TEST(TimeParserRobustness, GeneratedText) {
    // Pieces such as "UTC" and "+0530" are converted to local time, so the zone is pinned to keep
    // results the same on every machine.
    ScopedTimeZone tz("Europe/Berlin");
    // The engine's sequence is set by the standard but the distributions' is not, so another
    // standard library may generate other texts. The bounds on the count of dated texts are wide
    // enough to allow for that.
    std::mt19937 rng(20260311);
    int dated = 0;
    for (int i = 0; i < 3000; ++i) {
        const std::string text = random_text(rng);
        const auto when = parse_when(text, kNow);
        expect_sound(when, text);
        const auto split = split_title_and_when(text, kNow);
        // Both entry points must agree on the time, whatever was cut from the title.
        EXPECT_EQ(split.when, when) << text;
        EXPECT_TRUE(is_valid_utf8(split.title)) << text;
        EXPECT_EQ(split.title, trim(split.title)) << text;
        // When time words use up the whole text, the title must still not be empty; "tomorrow"
        // alone, for instance, keeps itself as title.
        if (!trim(text).empty()) {
            EXPECT_FALSE(split.title.empty()) << text;
        }
        (void)read_date_time(text, kNow);
        if (when) ++dated;
    }
    // The generator reaches both outcomes.
    EXPECT_GT(dated, 300);
    EXPECT_LT(dated, 3000);
}

TEST(TimeParserRobustness, LongAndHostileText) {
    ScopedTimeZone tz("America/New_York");
    std::mt19937 rng(4);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string random_bytes;
    for (int i = 0; i < 100'000; ++i) random_bytes += static_cast<char>(byte(rng));

    // Appends whole pieces, so the result can run slightly past size: 14 bytes of "march 1, 0730 "
    // taken 7143 times make 100,002. The piece must not be empty, or the loop would never end.
    auto repeat = [](const std::string& piece, std::size_t size) {
        std::string out;
        while (out.size() < size) out += piece;
        return out;
    };
    // The NUL piece is given an explicit length because a bare "\0" would convert to an empty
    // string.
    const std::vector<std::string> texts = {
        random_bytes,
        repeat("tomorrow at 3pm ", 100'000),
        repeat("9", 100'000),
        "in " + repeat("9", 100'000) + " days",
        "at " + repeat("1", 100'000),
        repeat("in 1", 100'000),
        repeat("a", 100'000),
        repeat(" ", 100'000),
        repeat("3/", 100'000),
        repeat("10:", 100'000),
        repeat("+", 100'000) + "10:00",
        repeat("\xff", 100'000),
        repeat(std::string("\0", 1), 100'000),
        repeat("\x1b[31m", 100'000),
        repeat("\U0001F600", 100'000),
        repeat("march ", 100'000),
        repeat("fri ", 100'000) + "3pm",
        repeat("1h", 100'000),
        repeat("1h01", 100'000),
        repeat("AB-1", 100'000),
        repeat("'1", 100'000),
        repeat("march 1, 0730 ", 100'000),
        repeat("5 seconds from now ", 100'000),
        "within " + repeat("9", 100'000) + " weeks",
        repeat("at 0", 100'000),
        repeat("p.m.", 100'000),
    };
    for (const auto& text : texts) {
        // Failure messages show only a short start of the text, made valid UTF-8 before it is cut.
        const std::string head = utf8_prefix(sanitize_utf8(text), 12);
        const auto when = parse_when(text, kNow);
        expect_sound(when, head);
        const auto split = split_title_and_when(text, kNow);
        EXPECT_EQ(split.when, when) << head;
        EXPECT_TRUE(is_valid_utf8(split.title)) << head;
    }
    // A few long inputs with a definite reading.
    EXPECT_EQ(parse_when(repeat("tomorrow at 3pm ", 100'000), kNow),
              local_days{2026y / March / 12} + 15h);
    EXPECT_EQ(parse_when(repeat(" ", 100'000), kNow), std::nullopt);
    // A number of 100,000 digits fits no integer type, so the offset must come out absent and not
    // wrapped to some date.
    EXPECT_EQ(parse_when("in " + repeat("9", 100'000) + " days", kNow), std::nullopt);
}

}  // namespace
}  // namespace tavrin
