#include "services/date_reader.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "util/text.hpp"

namespace tavrin {
namespace {

using namespace std::chrono;

// Numbers saturate here: far beyond every valid field, far below overflow.
constexpr std::uint64_t kHuge = 1'000'000'000'000ULL;
// Words longer than this match no table entry.
constexpr std::size_t kLongestWord = 9;

enum class Kind { kWord, kNumber, kSpace, kOther };

struct Token {
    explicit Token(Kind k) : kind(k) {}
    Kind kind;
    // kWord: lower-cased ASCII letters; a word with other letters, or longer, matches nothing.
    char word[kLongestWord] = {};
    std::uint8_t length = 0;
    bool matchable = true;
    std::uint64_t value = 0;  // kNumber: its value (saturated)
    int digits = 0;           // kNumber: how many digits were written
    char32_t ch = 0;          // kOther: the character

    std::string_view text() const {
        return matchable ? std::string_view(word, length) : std::string_view();
    }
};

enum class CharClass { kDigit, kLetter, kSpace, kOther };

// Classifies a code point; for a digit also gives its value.
CharClass classify(char32_t c, int& digit) {
    if (c < 0x80) {
        if (c >= '0' && c <= '9') {
            digit = static_cast<int>(c - '0');
            return CharClass::kDigit;
        }
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return CharClass::kLetter;
        if (c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1c && c <= 0x1f)) return CharClass::kSpace;
        return CharClass::kOther;
    }
    const auto uc = static_cast<UChar32>(c);
    if (u_charType(uc) == U_DECIMAL_DIGIT_NUMBER) {
        digit = u_charDigitValue(uc);
        return CharClass::kDigit;
    }
    if (u_isalpha(uc)) return CharClass::kLetter;
    if (u_isUWhiteSpace(uc)) return CharClass::kSpace;
    return CharClass::kOther;
}

// Month, weekday and zone names: digits after them and a hyphen are no code ("15-mar-2027",
// "GMT-03:30").
bool names_date_or_zone(const Token& word);

bool ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// Whether the "h" just read (the text continues at `next`) joins an hour of one or two digits to
// two digits of minutes that end the word: "8h05", not "48h" or "2h30m".
bool hour_letter_at(const std::vector<Token>& out, const std::string& text, std::size_t next) {
    if (out.empty() || out.back().kind != Kind::kNumber || out.back().digits > 2) return false;
    if (next + 2 > text.size() || !ascii_digit(text[next]) || !ascii_digit(text[next + 1])) {
        return false;
    }
    if (next + 2 == text.size()) return true;
    const auto after = static_cast<unsigned char>(text[next + 2]);
    return after < 0x80 && !std::isalnum(after) && after != '_';
}

std::vector<Token> tokenize(std::string_view text) {
    const std::string clean = sanitize_utf8(text);
    std::vector<Token> out;
    for (std::size_t i = 0; i < clean.size();) {
        // The text is sanitised above, so every code point decodes.
        const auto c = static_cast<char32_t>(next_code_point(clean, i));
        int digit = 0;
        switch (classify(c, digit)) {
            case CharClass::kDigit: {
                // Digits written straight after letters belong to that word ("ABC123", "A4", "v2"):
                // a booking code or a model name is no date. The ISO separator "T" is the exception.
                if (!out.empty() && out.back().kind == Kind::kWord && out.back().text() != "t") {
                    out.back().matchable = false;
                    break;
                }
                // So do digits joined to a word by a hyphen ("Q7-88", "LH-4411"), unless the word
                // names a month, weekday or zone.
                if (out.size() >= 2 && out.back().kind == Kind::kOther && out.back().ch == U'-' &&
                    out[out.size() - 2].kind == Kind::kWord &&
                    !names_date_or_zone(out[out.size() - 2])) {
                    // The code goes on as one word: "AB-12-30".
                    out.pop_back();
                    out.back().matchable = false;
                    break;
                }
                if (out.empty() || out.back().kind != Kind::kNumber) out.emplace_back(Kind::kNumber);
                Token& t = out.back();
                t.value = std::min(kHuge, t.value * 10 + static_cast<std::uint64_t>(digit));
                ++t.digits;
                break;
            }
            case CharClass::kLetter: {
                // "8h05", "23h59": the "h" of a 24-hour clock stands for the colon.
                if ((c == 'h' || c == 'H') && hour_letter_at(out, clean, i)) {
                    out.emplace_back(Kind::kOther).ch = U':';
                    break;
                }
                if (out.empty() || out.back().kind != Kind::kWord) out.emplace_back(Kind::kWord);
                Token& t = out.back();
                if (c >= 0x80 || t.length == kLongestWord) {
                    t.matchable = false;
                } else {
                    t.word[t.length++] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
                }
                break;
            }
            case CharClass::kSpace:
                if (out.empty() || out.back().kind != Kind::kSpace) out.emplace_back(Kind::kSpace);
                break;
            case CharClass::kOther:
                out.emplace_back(Kind::kOther).ch = c;
                break;
        }
    }
    return out;
}

struct Named {
    std::string_view name;
    int value;
};

// The value of `word` in `table`, or -1.
template <std::size_t N>
int lookup(const Named (&table)[N], std::string_view word) {
    for (const auto& entry : table) {
        if (entry.name == word) return entry.value;
    }
    return -1;
}

constexpr Named kMonths[] = {
    {"jan", 1},      {"january", 1}, {"feb", 2},       {"february", 2}, {"mar", 3},
    {"march", 3},    {"apr", 4},     {"april", 4},     {"may", 5},      {"jun", 6},
    {"june", 6},     {"jul", 7},     {"july", 7},      {"aug", 8},      {"august", 8},
    {"sep", 9},      {"sept", 9},    {"september", 9}, {"oct", 10},     {"october", 10},
    {"nov", 11},     {"november", 11}, {"dec", 12},    {"december", 12},
};

// Monday is 1, Sunday 7.
constexpr Named kWeekdays[] = {
    {"mon", 1},      {"monday", 1},    {"tue", 2},   {"tues", 2},     {"tuesday", 2},
    {"wed", 3},      {"weds", 3},      {"wednesday", 3}, {"thu", 4},  {"thur", 4},
    {"thurs", 4},    {"thursday", 4},  {"fri", 5},   {"friday", 5},   {"sat", 6},
    {"saturday", 6}, {"sun", 7},       {"sunday", 7},
};

// Zone abbreviations with their offsets in minutes east of UTC.
constexpr Named kZones[] = {
    {"utc", 0},    {"gmt", 0},    {"ut", 0},     {"z", 0},      {"wet", 0},    {"bst", 60},
    {"cet", 60},   {"cest", 120}, {"eet", 120},  {"eest", 180}, {"msk", 180},  {"gst", 240},
    {"pkt", 300},  {"hkt", 480},  {"sgt", 480},  {"awst", 480}, {"jst", 540},  {"kst", 540},
    {"acst", 570}, {"aest", 600}, {"aedt", 660}, {"nzst", 720}, {"nzdt", 780}, {"hst", -600},
    {"akst", -540}, {"akdt", -480}, {"pst", -480}, {"pdt", -420}, {"mst", -420}, {"mdt", -360},
    {"cst", -360}, {"cdt", -300}, {"est", -300}, {"edt", -240},
};

bool names_date_or_zone(const Token& word) {
    const auto w = word.text();
    return !w.empty() &&
           (lookup(kMonths, w) > 0 || lookup(kWeekdays, w) > 0 || lookup(kZones, w) != -1);
}

bool is_utc_name(std::string_view word) {
    return word == "utc" || word == "gmt" || word == "ut" || word == "z";
}

enum class Role { kNone, kYear, kMonth, kDay };

struct DatePart {
    std::uint64_t value = 0;
    int digits = 0;  // 0 for a month name
    Role label = Role::kNone;
    // Written as one date with the part before it: in a numeric date ("3/15/26"), or after it with
    // nothing but blanks, commas and apostrophes between ("4 Mar 26", "March 4th, '26").
    bool joined = false;
    bool numeric = false;  // part of a date written with separators
};

class Reader {
public:
    explicit Reader(std::vector<Token> tokens) : t_(std::move(tokens)) {}

    std::optional<ReadDateTime> read(local_seconds reference);

private:
    bool number_at(std::size_t i) const { return i < t_.size() && t_[i].kind == Kind::kNumber; }
    bool space_at(std::size_t i) const { return i < t_.size() && t_[i].kind == Kind::kSpace; }
    bool other_at(std::size_t i, char32_t c) const {
        return i < t_.size() && t_[i].kind == Kind::kOther && t_[i].ch == c;
    }
    std::string_view word_at(std::size_t i) const {
        return i < t_.size() && t_[i].kind == Kind::kWord ? t_[i].text() : std::string_view();
    }
    int month_at(std::size_t i) const {
        const auto w = word_at(i);
        return w.empty() ? -1 : lookup(kMonths, w);
    }

    // An am/pm marker starting at `i` ("am", "pm", "a.m.", "p.m.", and "a"/"p" when `bare_letter`).
    // Gives 0 for am, 1 for pm, and the index after the marker.
    std::optional<std::pair<int, std::size_t>> ampm_at(std::size_t i, bool bare_letter) const;

    // Whether the tokens from the end of the last date part up to `i` are only blanks, commas
    // and apostrophes (false when there is no date part yet).
    bool follows_date(std::size_t i) const;
    void push_part(DatePart part, std::size_t end);
    // A three- or four-digit number right after a date, read as HHMM ("sep 3, 2026, 0730").
    bool read_hhmm(const Token& n);
    void read_number(std::size_t& i);
    void read_word(std::size_t& i);
    void read_offset(std::size_t& i, int sign);
    void set_hour(std::uint64_t hour, std::optional<int> ampm);

    std::vector<Token> t_;
    std::vector<DatePart> parts_;
    std::size_t parts_end_ = 0;  // the token after the last date part
    int reference_year_ = 0;
    std::optional<weekday> weekday_;
    std::optional<std::uint64_t> hour_, minute_, second_;
    bool has_ampm_ = false;
    std::optional<seconds> offset_;
    bool out_of_range_ = false;
};

std::optional<std::pair<int, std::size_t>> Reader::ampm_at(std::size_t i, bool bare_letter) const {
    const auto w = word_at(i);
    int which = -1;
    std::size_t next = i + 1;
    if (w == "am" || w == "pm") {
        which = w == "am" ? 0 : 1;
    } else if (w == "a" || w == "p") {
        which = w == "a" ? 0 : 1;
        if (other_at(i + 1, U'.') && word_at(i + 2) == "m") {
            next = i + 3;
        } else if (!bare_letter) {
            return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    if (other_at(next, U'.')) ++next;
    return std::pair{which, next};
}

void Reader::set_hour(std::uint64_t hour, std::optional<int> ampm) {
    if (ampm) {
        has_ampm_ = true;
        if (hour > 23) {
            out_of_range_ = true;
        } else if (*ampm == 1 && hour < 12) {
            hour += 12;
        } else if (*ampm == 0 && hour == 12) {
            hour = 0;
        }
    }
    hour_ = hour;
}

bool Reader::follows_date(std::size_t i) const {
    if (parts_.empty()) return false;
    for (std::size_t k = parts_end_; k < i; ++k) {
        if (t_[k].kind == Kind::kSpace) continue;
        if (t_[k].kind == Kind::kOther && (t_[k].ch == U',' || t_[k].ch == U'\'')) continue;
        return false;
    }
    return true;
}

void Reader::push_part(DatePart part, std::size_t end) {
    parts_.push_back(part);
    parts_end_ = end;
}

bool Reader::read_hhmm(const Token& n) {
    if (hour_ || (n.digits != 3 && n.digits != 4) || n.value % 100 > 59 || n.value / 100 > 23) {
        return false;
    }
    // A four-digit number without a leading zero is the year when the date has none yet and it
    // lies within a century of the reference year ("March 20 2027", but "March 20 1745").
    const auto is_year = [](const DatePart& p) { return p.label == Role::kYear || p.digits >= 3; };
    // After a year alone ("2026 2027") it is no clock.
    if (std::all_of(parts_.begin(), parts_.end(), is_year)) return false;
    const bool year_given = std::any_of(parts_.begin(), parts_.end(), is_year);
    const auto distance = static_cast<long long>(n.value) - reference_year_;
    if (n.digits == 4 && n.value >= 1000 && !year_given && distance >= -100 && distance <= 100) {
        return false;
    }
    hour_ = n.value / 100;
    minute_ = n.value % 100;
    second_.reset();
    return true;
}

void Reader::read_number(std::size_t& i) {
    const Token& n = t_[i];
    std::size_t next = i + 1;

    // Compact date YYYYMMDD.
    if (n.digits == 8 && !other_at(next, U':')) {
        push_part({n.value / 10000, 4, Role::kYear, false, true}, next);
        push_part({n.value / 100 % 100, 2, Role::kMonth, true, true}, next);
        push_part({n.value % 100, 2, Role::kDay, true, true}, next);
        i = next;
        return;
    }

    // Clock time H:MM[:SS[.fraction]] [am|pm].
    if (other_at(next, U':') && number_at(next + 1)) {
        std::uint64_t hour = n.value;
        minute_ = t_[next + 1].value;
        second_.reset();
        next += 2;
        if (other_at(next, U':') && number_at(next + 1)) {
            second_ = t_[next + 1].value;
            next += 2;
            if ((other_at(next, U'.') || other_at(next, U',')) && number_at(next + 1)) next += 2;
        }
        std::optional<int> ampm;
        if (auto m = ampm_at(next, true)) {
            ampm = m->first;
            next = m->second;
        } else if (space_at(next)) {
            if (auto spaced = ampm_at(next + 1, false)) {
                ampm = spaced->first;
                next = spaced->second;
            }
        }
        set_hour(hour, ampm);
        i = next;
        return;
    }

    // Hour with am/pm: "5pm", "5 pm", "5 p.m.".
    {
        auto m = ampm_at(next, true);
        if (!m && space_at(next)) m = ampm_at(next + 1, false);
        if (m) {
            minute_ = 0;
            second_.reset();
            set_hour(n.value, m->first);
            i = m->second;
            return;
        }
    }

    const Role written = n.digits >= 3 ? Role::kYear : Role::kNone;

    // Numeric date with separators: 3/15, 15.03.2026, 2026-03-15, 15-mar-2026.
    for (char32_t sep : {U'/', U'-', U'.'}) {
        if (!other_at(next, sep)) continue;
        auto part_at = [&](std::size_t k) -> std::optional<DatePart> {
            if (number_at(k)) {
                return DatePart{t_[k].value, t_[k].digits,
                                t_[k].digits >= 3 ? Role::kYear : Role::kNone, true, true};
            }
            const int month = month_at(k);
            if (month > 0) {
                return DatePart{static_cast<std::uint64_t>(month), 0, Role::kMonth, true, true};
            }
            return std::nullopt;
        };
        auto second_part = part_at(next + 1);
        if (!second_part) break;
        push_part({n.value, n.digits, written, false, true}, next);
        push_part(*second_part, next + 2);
        next += 2;
        if (other_at(next, sep)) {
            if (auto third = part_at(next + 1)) {
                push_part(*third, next + 2);
                next += 2;
            }
        }
        i = next;
        return;
    }

    // A lone number; an ordinal ending makes it a day.
    const bool joined = follows_date(i);
    const auto suffix = word_at(next);
    if (suffix == "st" || suffix == "nd" || suffix == "rd" || suffix == "th") {
        push_part({n.value, n.digits, Role::kDay, joined}, next + 1);
        i = next + 1;
        return;
    }
    i = next;
    if (joined && read_hhmm(n)) return;
    if (n.digits == 2 && other_at(i - 2, U'\'')) {
        push_part({n.value, n.digits, Role::kYear, joined}, next);  // "'26"
    } else if (n.digits == 4 && n.value >= 1000) {
        push_part({n.value, n.digits, Role::kYear, joined}, next);
    } else if (n.value >= 1 && n.value <= 31 && n.digits <= 2) {
        push_part({n.value, n.digits, Role::kNone, joined}, next);
    } else if (n.digits == 2 && joined) {
        push_part({n.value, n.digits, Role::kNone, joined}, next);  // a year: "4 Mar 99"
    }
    // Any other number (0, 45 alone, 300, 99999) is no date element.
}

void Reader::read_offset(std::size_t& i, int sign) {
    // i is at the sign; the digits follow it directly.
    std::size_t k = i + 1;
    if (!number_at(k)) return;
    std::uint64_t h = 0, m = 0;
    const Token& n = t_[k];
    if (n.digits == 4) {
        h = n.value / 100;
        m = n.value % 100;
        k += 1;
    } else if (n.digits <= 2) {
        h = n.value;
        k += 1;
        if (other_at(k, U':') && number_at(k + 1) && t_[k + 1].digits == 2) {
            m = t_[k + 1].value;
            k += 2;
        }
    } else {
        return;
    }
    // The digits belong to the sign either way; out of range they are no offset.
    i = k;
    if (h > 23 || m > 59) return;
    offset_ = seconds{sign * static_cast<long long>(h * 3600 + m * 60)};
}

void Reader::read_word(std::size_t& i) {
    const auto w = word_at(i);
    if (w.empty()) {
        ++i;
        return;
    }
    if (const int month = lookup(kMonths, w); month > 0) {
        push_part({static_cast<std::uint64_t>(month), 0, Role::kMonth, follows_date(i)}, i + 1);
        ++i;
        return;
    }
    if (const int day = lookup(kWeekdays, w); day > 0) {
        if (!weekday_) weekday_ = weekday{static_cast<unsigned>(day % 7)};
        ++i;
        return;
    }
    if (hour_ && !offset_) {
        if (const int zone = lookup(kZones, w); zone != -1) {
            offset_ = minutes{zone};
            ++i;
            // "UTC+2", "GMT-05:00": an offset from UTC.
            if (is_utc_name(w)) {
                if (other_at(i, U'+')) {
                    read_offset(i, 1);
                } else if (other_at(i, U'-')) {
                    read_offset(i, -1);
                }
            }
            return;
        }
    }
    ++i;
}

// How the date numbers are assigned, in order of preference: month before day, day before year.
using Order = std::array<Role, 3>;
constexpr std::array<Order, 6> kThreeOrders{{
    {Role::kMonth, Role::kDay, Role::kYear},
    {Role::kDay, Role::kMonth, Role::kYear},
    {Role::kYear, Role::kMonth, Role::kDay},
    {Role::kYear, Role::kDay, Role::kMonth},
    {Role::kMonth, Role::kYear, Role::kDay},
    {Role::kDay, Role::kYear, Role::kMonth},
}};
// Two numbers are a month and a day or a month and a year, never a day and a year.
constexpr std::array<Order, 4> kTwoOrders{{
    {Role::kMonth, Role::kDay, Role::kNone},
    {Role::kDay, Role::kMonth, Role::kNone},
    {Role::kMonth, Role::kYear, Role::kNone},
    {Role::kYear, Role::kMonth, Role::kNone},
}};

// Whether `part`, the last of `count` date parts when `last`, can play `role`.
bool fits(const DatePart& part, Role role, std::size_t count, bool last) {
    if (part.label != Role::kNone && part.label != role) return false;
    switch (role) {
        case Role::kMonth:
            return part.value >= 1 && part.value <= 12;
        case Role::kDay:
            return part.value >= 1 && part.value <= 31;
        case Role::kYear:
            // Two digits are a year only at the end of a date form: a numeric date ("3/99",
            // "3/15/26") or day, month and year written together ("4 Mar 26").
            if (part.label == Role::kYear || part.digits >= 3) return true;
            return part.joined && last && (count == 3 || part.numeric);
        case Role::kNone:
            break;
    }
    return false;
}

struct Ymd {
    std::optional<std::uint64_t> year, month, day;
    int year_digits = 0;
};

std::optional<Ymd> resolve(const std::vector<DatePart>& parts) {
    Ymd out;
    auto assign = [&](const DatePart& part, Role role) {
        if (role == Role::kYear) {
            out.year = part.value;
            out.year_digits = part.digits;
        } else if (role == Role::kMonth) {
            out.month = part.value;
        } else {
            out.day = part.value;
        }
    };
    if (parts.empty()) return out;
    if (parts.size() == 1) {
        const DatePart& p = parts[0];
        const Role role = p.label != Role::kNone ? p.label : p.value <= 31 ? Role::kDay : Role::kYear;
        assign(p, role);
        return out;
    }
    if (parts.size() > 3) return std::nullopt;
    auto try_orders = [&](const auto& orders) {
        for (const Order& order : orders) {
            bool ok = true;
            for (std::size_t k = 0; k < parts.size() && ok; ++k) {
                ok = fits(parts[k], order[k], parts.size(), k + 1 == parts.size());
            }
            if (!ok) continue;
            for (std::size_t k = 0; k < parts.size(); ++k) assign(parts[k], order[k]);
            return true;
        }
        return false;
    };
    const bool resolved = parts.size() == 3 ? try_orders(kThreeOrders) : try_orders(kTwoOrders);
    if (!resolved) return std::nullopt;
    return out;
}

std::optional<ReadDateTime> Reader::read(local_seconds reference) {
    reference_year_ = static_cast<int>(year_month_day{floor<days>(reference)}.year());
    for (std::size_t i = 0; i < t_.size();) {
        switch (t_[i].kind) {
            case Kind::kNumber:
                read_number(i);
                break;
            case Kind::kWord:
                read_word(i);
                break;
            case Kind::kOther:
                if (hour_ && !offset_ && (t_[i].ch == U'+' || t_[i].ch == U'-') && number_at(i + 1)) {
                    const std::size_t before = i;
                    read_offset(i, t_[i].ch == U'+' ? 1 : -1);
                    if (i == before) ++i;
                } else {
                    ++i;
                }
                break;
            case Kind::kSpace:
                ++i;
                break;
        }
        // More than three date numbers never make a date; stop reading early.
        if (parts_.size() > 3) return std::nullopt;
    }
    if (parts_.empty() && !weekday_ && !hour_) return std::nullopt;
    if (out_of_range_) return std::nullopt;

    const auto ymd = resolve(parts_);
    if (!ymd) return std::nullopt;

    const auto ref_day = floor<days>(reference);
    const year_month_day ref_date{ref_day};
    const int ref_year = static_cast<int>(ref_date.year());

    long long y = ref_year;
    if (ymd->year) {
        y = static_cast<long long>(std::min<std::uint64_t>(*ymd->year, kHuge));
        if (ymd->year_digits <= 2) {
            // Two-digit years: within fifty years of the reference year.
            const int century = ref_year / 100 * 100;
            y += century;
            if (y >= ref_year + 50) {
                y -= 100;
            } else if (y < ref_year - 50) {
                y += 100;
            }
        }
    }
    if (y < 1000 || y > 9999) return std::nullopt;
    const unsigned mo = ymd->month ? static_cast<unsigned>(*ymd->month)
                                   : static_cast<unsigned>(ref_date.month());
    if (mo < 1 || mo > 12) return std::nullopt;
    const year_month ym{year{static_cast<int>(y)}, month{mo}};
    const unsigned last = static_cast<unsigned>(year_month_day_last{ym.year(), month_day_last{ym.month()}}.day());
    unsigned d = 0;
    if (ymd->day) {
        if (*ymd->day < 1 || *ymd->day > last) return std::nullopt;
        d = static_cast<unsigned>(*ymd->day);
    } else {
        d = std::min(static_cast<unsigned>(ref_date.day()), last);
    }
    local_days date{year_month_day{ym.year(), ym.month(), day{d}}};

    if (weekday_ && !ymd->day) date += (*weekday_ - weekday{date});

    seconds time_of_day = reference - ref_day;
    if (hour_) {
        const std::uint64_t mi = minute_.value_or(0), s = second_.value_or(0);
        if (*hour_ > 23 || mi > 59 || s > 59) return std::nullopt;
        time_of_day = hours{*hour_} + minutes{mi} + seconds{s};
    }
    const local_seconds when = date + time_of_day;
    if (year_month_day{floor<days>(when)}.year() > year{9999}) return std::nullopt;
    return ReadDateTime{when,
                        offset_,
                        !parts_.empty() || weekday_.has_value(),
                        hour_.has_value(),
                        ymd->day.has_value(),
                        ymd->month.has_value(),
                        ymd->year.has_value(),
                        weekday_.has_value()};
}

}  // namespace

std::optional<ReadDateTime> read_date_time(std::string_view text, local_seconds reference) {
    return Reader(tokenize(text)).read(reference);
}

}  // namespace tavrin
