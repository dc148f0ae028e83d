/*
 * Works on UTF-8 bytes held in string views and answers with new strings, numbers or byte offsets.
 * Trimming, counting, cutting, validating and digit reading step through next_code_point, which
 * gives a negative value for a malformed sequence, so a sign test tells damage from text. Trimming
 * describes what to remove as a CharSet and looks for the two edges with it. Case mapping and
 * comparison take a quick path for ASCII and convert to ICU's strings otherwise. text_fit builds
 * on both, then searches the lower-cased bytes. No state is kept between calls.
 */
#include "util/text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace tavrin {
namespace {

icu::UnicodeString to_icu(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string from_icu(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Start of the code point that ends just before byte `i`; returns it and moves `i` there.
UChar32 prev_code_point(std::string_view text, std::size_t& i) {
    UChar32 c = 0;
    auto pos = static_cast<int32_t>(i);
    // U8_PREV steps back before it reads, so `i` must be above 0; the loop condition in right_edge
    // sees to that.
    U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, pos, c);
    i = static_cast<std::size_t>(pos);
    return c;
}

bool is_space(UChar32 c) {
    // Python's notion of white space: Unicode White_Space plus the four separator controls. The
    // ASCII ones are tab to carriage return, the separators and the space.
    if (c >= 0 && c < 0x80) return (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x20);
    // The sign test keeps a malformed sequence from counting as white space, so trimming stops at
    // it.
    return c >= 0 && u_isUWhiteSpace(c);
}

// Most text the program handles is ASCII, whose case mapping needs no tables: it is done here,
// and anything else goes to ICU.
bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Either a list of code points or, with `whitespace` set, the rule in is_space; the list is then
// ignored.
struct CharSet {
    std::vector<UChar32> chars;
    bool whitespace = false;
    bool has(UChar32 c) const {
        if (whitespace) return is_space(c);
        // Malformed bytes in the `chars` argument are stored as negative values, and this sign
        // test keeps them from matching malformed bytes in the text.
        return c >= 0 && std::find(chars.begin(), chars.end(), c) != chars.end();
    }
};

CharSet make_set(std::string_view chars) {
    CharSet set;
    for (std::size_t i = 0; i < chars.size();) set.chars.push_back(next_code_point(chars, i));
    return set;
}

CharSet whitespace_set() {
    CharSet set;
    set.whitespace = true;
    return set;
}

// Byte offset of the first code point outside the set, or the text's size when all of it belongs
// to the set. The decoder moves `next`, and `i` follows only after a match, so the result stays on
// a code point boundary.
std::size_t left_edge(std::string_view text, const CharSet& set) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t next = i;
        if (!set.has(next_code_point(text, next))) break;
        i = next;
    }
    return i;
}

// Walks back from the end but not past `floor`, the left edge already found.
std::size_t right_edge(std::string_view text, std::size_t floor, const CharSet& set) {
    std::size_t i = text.size();
    while (i > floor) {
        std::size_t prev = i;
        if (!set.has(prev_code_point(text, prev))) break;
        i = prev;
    }
    return i;
}

// The left edge comes first because it bounds the right one. For two blanks, `begin` is 2,
// right_edge stops at once at 2, and the result is empty; without that floor `end` would be 0 and
// the length would wrap round.
std::string trim_with(std::string_view text, const CharSet& set, bool left, bool right) {
    std::size_t begin = left ? left_edge(text, set) : 0;
    std::size_t end = right ? right_edge(text, begin, set) : text.size();
    return std::string(text.substr(begin, end - begin));
}

}  // namespace

std::string to_lower(std::string_view text) {
    if (is_ascii(text)) {
        std::string out(text);
        std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
        return out;
    }
    // The root locale keeps the result independent of the user's language: "I" becomes "i" under
    // Turkish settings too. The mapped text may differ in byte length from the input.
    return from_icu(to_icu(text).toLower(icu::Locale::getRoot()));
}

std::string to_upper(std::string_view text) {
    if (is_ascii(text)) {
        std::string out(text);
        std::transform(out.begin(), out.end(), out.begin(), ascii_upper);
        return out;
    }
    return from_icu(to_icu(text).toUpper(icu::Locale::getRoot()));
}

bool iequals(std::string_view a, std::string_view b) {
    // Both sides must be ASCII for the byte comparison. "STRASSE" is and "straße" is not, yet they
    // are equal, since folding turns "ß" into "ss".
    if (is_ascii(a) && is_ascii(b))
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return ascii_lower(x) == ascii_lower(y);
               });
    return to_icu(a).foldCase() == to_icu(b).foldCase();
}

std::string trim(std::string_view text) { return trim_with(text, whitespace_set(), true, true); }
std::string trim(std::string_view text, std::string_view chars) {
    return trim_with(text, make_set(chars), true, true);
}
std::string trim_left(std::string_view text) { return trim_with(text, whitespace_set(), true, false); }
std::string trim_left(std::string_view text, std::string_view chars) {
    return trim_with(text, make_set(chars), true, false);
}
std::string trim_right(std::string_view text) { return trim_with(text, whitespace_set(), false, true); }
std::string trim_right(std::string_view text, std::string_view chars) {
    return trim_with(text, make_set(chars), false, true);
}

std::vector<std::string> split(std::string_view text, std::string_view sep) {
    // An empty separator is found at `start` itself and would leave `start` where it is, so the
    // loop would never end.
    if (sep.empty()) throw std::invalid_argument("split: empty separator");
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t hit; (hit = text.find(sep, start)) != std::string_view::npos;
         start = hit + sep.size()) {
        parts.emplace_back(text.substr(start, hit - start));
    }
    // The piece after the last separator is added even when empty: "a," gives "a" and "", and an
    // empty text gives one empty piece.
    parts.emplace_back(text.substr(start));
    return parts;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out.append(sep);
        out.append(parts[i]);
    }
    return out;
}

// `i` must be below the text's size, as U8_NEXT reads the first byte without checking; every loop
// here tests that before calling.
std::int32_t next_code_point(std::string_view text, std::size_t& i) {
    UChar32 c = 0;
    auto pos = static_cast<int32_t>(i);
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), pos, static_cast<int32_t>(text.size()), c);
    i = static_cast<std::size_t>(pos);
    return c;
}

std::size_t code_point_width(std::string_view text, std::size_t i) {
    std::size_t next = i;
    next_code_point(text, next);
    return next - i;
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        // Runs of ASCII, most of nearly every text, are passed over eight bytes at a time.
        std::uint64_t block = 0;
        // The size test keeps the copy inside the text. memcpy is used because the bytes at `i`
        // need not be aligned for a 64-bit read.
        if (i + sizeof block <= text.size()) {
            std::memcpy(&block, text.data() + i, sizeof block);
            // The mask picks the top bit of each of the eight bytes; a zero result means all are
            // below 0x80, whatever the byte order.
            if ((block & 0x8080808080808080ull) == 0) {
                i += sizeof block;
                continue;
            }
        }
        // Reached for the last few bytes and for blocks with something else in them. After each
        // step the block test is tried again.
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        if (next_code_point(text, i) < 0) return false;
    }
    return true;
}

std::string sanitize_utf8(std::string_view text) {
    if (is_valid_utf8(text)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t start = i;
        if (next_code_point(text, i) < 0) {
            // One replacement character stands for the whole malformed sequence the decoder passed
            // over, not for each of its bytes.
            out.append("\xEF\xBF\xBD");
        } else {
            out.append(text.substr(start, i - start));
        }
    }
    return out;
}

std::string printable_for_terminal(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const UChar32 c = next_code_point(text, i);
        // Tested first because a negative value is also below 0x20 and would otherwise be dropped
        // as a control character instead of being marked.
        if (c < 0) {
            out.append("\xEF\xBF\xBD");
        } else if ((c < 0x20 && c != '\n' && c != '\t') || (c >= 0x7F && c <= 0x9F) ||
                   (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) {
            // Controls, and the bidirectional embeddings, overrides and isolates that would
            // show "invoice \u202Efdp.exe" as "invoice exe.pdf".
            continue;
        } else {
            out.append(text.substr(start, i - start));
        }
    }
    return out;
}

std::size_t utf8_length(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) next_code_point(text, i);
    return count;
}

std::string utf8_prefix(std::string_view text, std::size_t count) {
    std::size_t i = 0;
    // Ends at whichever comes first, the count or the end of the text, so a large `count` returns
    // the whole text.
    for (std::size_t n = 0; n < count && i < text.size(); ++n) next_code_point(text, i);
    return std::string(text.substr(0, i));
}

std::string shorten(std::string_view text, std::size_t most) {
    if (utf8_length(text) <= most) return std::string(text);
    // The dots use three of the allowed code points: ten with `most` 8 become the first five and
    // "...".
    return utf8_prefix(text, most > 3 ? most - 3 : 0) + "...";
}

std::optional<std::uint64_t> parse_decimal(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < text.size();) {
        const UChar32 c = next_code_point(text, i);
        // Any script's digits count, and scripts may be mixed; signs, blanks and malformed bytes
        // give -1 and refuse the whole text.
        const int32_t digit = c < 0 ? -1 : u_charDigitValue(c);
        if (digit < 0 || digit > 9) return std::nullopt;
        const auto d = static_cast<std::uint64_t>(digit);
        // Checks before multiplying, as the product could wrap. At 1844674407370955161 a further 5
        // still fits and gives the 64-bit maximum, while a 6 lowers the limit to
        // 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - d) / 10) return std::nullopt;
        value = value * 10 + d;
    }
    return value;
}

std::string join_alternatives(const std::vector<std::string>& items, std::string_view last_link) {
    // Handled apart because the code below takes the last item off, which needs a list that is not
    // empty.
    if (items.size() < 2) return items.empty() ? std::string() : items.front();
    return join(std::vector<std::string>(items.begin(), items.end() - 1), ", ") +
           std::string(last_link) + items.back();
}

TextFit text_fit(std::string_view text_in, std::string_view query_in) {
    const std::string text = to_lower(text_in);
    const std::string wanted = to_lower(trim(query_in));
    // An empty query would be found at every position, so it counts as no match.
    if (wanted.empty()) return TextFit::none;
    if (trim(text) == wanted) return TextFit::exact;
    auto letter = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || static_cast<unsigned char>(c) >= 0x80;
    };
    TextFit best = TextFit::none;
    for (std::size_t at = text.find(wanted); at != std::string::npos; at = text.find(wanted, at + 1)) {
        const std::size_t end = at + wanted.size();
        const bool whole = (at == 0 || !letter(text[at - 1])) && (end == text.size() || !letter(text[end]));
        // std::max relies on the order in which TextFit's values are declared. For "item1" in
        // "item19 item1", the hit at 0 is followed by "9" and gives `part`; the hit at 7 ends the
        // text and gives `words`, which no later hit can beat.
        best = std::max(best, whole ? TextFit::words : TextFit::part);
        if (best == TextFit::words) break;
    }
    return best;
}

}  // namespace tavrin
