// UTF-8 text helpers. Case mapping and case-blind comparison go through ICU's root locale, so
// they are correct for every script, not only ASCII.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// Lower-cases the whole text (full Unicode mapping). Malformed UTF-8 becomes U+FFFD.
std::string to_lower(std::string_view text);
// Upper-cases the whole text (full Unicode mapping).
std::string to_upper(std::string_view text);
// True when both texts are equal after Unicode case folding.
bool iequals(std::string_view a, std::string_view b);

// Removes, from both ends, every character that appears in `chars` (code points, not bytes).
// With `chars` omitted, Unicode white space is removed.
std::string trim(std::string_view text);
std::string trim(std::string_view text, std::string_view chars);
std::string trim_left(std::string_view text);
std::string trim_left(std::string_view text, std::string_view chars);
std::string trim_right(std::string_view text);
std::string trim_right(std::string_view text, std::string_view chars);

// Splits on every occurrence of `sep` (which must not be empty); keeps empty pieces.
std::vector<std::string> split(std::string_view text, std::string_view sep);
std::string join(const std::vector<std::string>& parts, std::string_view sep);

// Substring tests, byte for byte (use on lower-cased text for case-blind keyword tests).
inline bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }
inline bool contains_any(std::string_view text, std::initializer_list<std::string_view> parts) {
    for (std::string_view part : parts)
        if (contains(text, part)) return true;
    return false;
}

// The project's one UTF-8 decoder. Reads the code point that starts at byte `i` and moves `i`
// past it; a malformed sequence reads as a negative value and `i` moves past its bytes (at least
// one), so a loop over the text always ends.
std::int32_t next_code_point(std::string_view text, std::size_t& i);
// The number of bytes next_code_point takes at `i` (1 for a malformed lead byte).
std::size_t code_point_width(std::string_view text, std::size_t i);

bool is_valid_utf8(std::string_view text);
// Replaces every malformed UTF-8 sequence with U+FFFD.
std::string sanitize_utf8(std::string_view text);
// The text as it may be written to a terminal: control characters other than newline and tab
// (C0, DEL and the C1 range U+0080–U+009F) are dropped, so stored or received text cannot move
// the cursor, set the window title or reach the clipboard; malformed UTF-8 becomes U+FFFD.
// What is left of an escape sequence after its ESC stays as plain visible text.
std::string printable_for_terminal(std::string_view text);
// Reads a whole text of decimal digits of any script (ASCII "42", Arabic-Indic "٤٢", ...) as a
// number. Absent when the text is empty, holds anything else, or exceeds the 64-bit range.
std::optional<std::uint64_t> parse_decimal(std::string_view text);

// Number of code points (a malformed byte counts as one).
std::size_t utf8_length(std::string_view text);
// The first `count` code points of the text.
std::string utf8_prefix(std::string_view text, std::size_t count);
// The text if it has at most `most` code points, else its first `most` - 3 and "...".
std::string shorten(std::string_view text, std::size_t most);

// How well a text answers a query, letter case aside: it is the query, holds it as whole words
// ("oat milk" for "milk"), holds it inside a word ("item19" for "item1"), or not at all.
enum class TextFit { none, part, words, exact };
TextFit text_fit(std::string_view text, std::string_view query);

// The items whose text (`text_of(item)`) answers the query best by text_fit, in their order:
// those that are exactly it, else those holding it as whole words, else holding it at all.
template <typename Item, typename TextOf>
std::vector<Item> best_matches(const std::vector<Item>& items, std::string_view query,
                               TextOf text_of) {
    std::vector<Item> best;
    TextFit fit = TextFit::none;
    for (const Item& item : items) {
        const TextFit f = text_fit(text_of(item), query);
        if (f == TextFit::none || f < fit) continue;
        if (f > fit) best.clear();
        fit = f;
        best.push_back(item);
    }
    return best;
}

// Choices said in a sentence: "a", "a or b", "a, b or c" (with `last_link` " and ": "a and b").
std::string join_alternatives(const std::vector<std::string>& items,
                              std::string_view last_link = " or ");

}  // namespace tavrin
