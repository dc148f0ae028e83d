#include "services/time_parser.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "services/date_reader.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace {

using namespace std::chrono;

constexpr year kLastYear{9999};
// No result lies before the year 1000 (no one means the year 300 of "at 0300").
constexpr year kFirstYear{1000};
constexpr auto kDefaultTimeOfDay = 9h;

// The units of a relative offset, and an am/pm marker ("pm", "p.m.", "P.M."; the letter is the
// marker's one group).
const std::string kUnits = "(?:seconds?|secs?|minutes?|mins?|hours?|hrs?|days?|weeks?|months?)";
const std::string kAmPm = R"(([ap])(?:m\b|\.m\b\.?))";

struct Patterns {
    // Clock reading.
    Regex twelve_hour{R"(\b(?:at\s+)?(\d{1,2})(?::(\d{2}))?\s*)" + kAmPm};
    // "at 5", "at 17:30", "at 0730", and a bare "10:15" or "8h05", whichever stands first.
    Regex twenty_four_hour{
        R"(\bat\s+(\d{1,2})(?::(\d{2}))?\b|\bat\s+(\d{3,4})\b|\b(\d{1,2})[:h](\d{2})\b)"};
    Regex has_twelve_hour{R"(\b\d{1,2}(?::\d{2})?\s*)" + kAmPm};
    Regex has_twenty_four_hour{R"(\bat\s+\d{1,2}|\b\d{1,2}[:h]\d{2}\b)"};
    // Day words.
    // "in 2 hours", "within 3 days"; "20 seconds from now", "2 weeks later" (count and unit in
    // groups 1 and 2).
    Regex relative_ahead{R"(\b(?:in|within)\s+(\d+)\s*()" + kUnits + R"()\b)"};
    Regex relative_behind{R"(\b(\d+)\s*()" + kUnits + R"()\s+(?:from\s+now|later)\b)"};
    Regex tomorrow{R"(\btomorrow\b)"};
    Regex today{R"(\b(?:today|this morning|this afternoon)\b)"};
    Regex tonight{R"(\b(?:tonight|this evening)\b)"};
    Regex next_week{R"(\bnext week\b)"};
    std::array<Regex, 7> weekdays{Regex{R"(\bmonday\b)"},   Regex{R"(\btuesday\b)"},
                                  Regex{R"(\bwednesday\b)"}, Regex{R"(\bthursday\b)"},
                                  Regex{R"(\bfriday\b)"},   Regex{R"(\bsaturday\b)"},
                                  Regex{R"(\bsunday\b)"}};
    // Text handed to the lenient reader.
    Regex command{R"(^(?:remind me to|remind me|add task|schedule|book|put|set|create)\s+)",
                  Regex::kCaseBlind};
    // The filler words, and first the "at" clocks the date reader cannot tell from day numbers
    // ("march 20 at 5"; read by `read_clock` instead).
    Regex filler{R"(\bat\s+\d{1,4}\b(?![:.h/-]\d)(?!\s*[ap]\.?m\b)|)"
                 R"(\b(?:at|on|for|by|to|about|regarding)\b)",
                 Regex::kCaseBlind};
    // The part of the day the words name: "tomorrow afternoon", "at 4 in the morning", "friday
    // evening", "at night" (group 1 holds the part's name).
    Regex day_part{R"(\b(morning|afternoon|evening|night)\b)"};
    // Words that put a bare hour in the evening ("dinner at 7").
    Regex evening_words{R"(\b(?:dinner|supper|drinks)\b)"};
    // Title removal, in this order.
    std::array<Regex, 17> time_phrases{
        // "next Friday", "this coming Monday", "on Tuesday": the words that lead to a weekday.
        Regex{R"(\b(?:on\s+)?(?:(?:next|this|coming|this coming)\s+)?(?=(?:monday|tuesday|wednesday|thursday|friday|saturday|sunday)\b))",
              Regex::kCaseBlind},
        // A part of the day with a clock or a day ("at 4 tomorrow afternoon", "friday evening",
        // "this morning"); alone it is part of a title ("morning run").
        Regex{R"((?<=\d|[ap]m|\.m|m\.)\s*(?:in the\s+)?(?:morning|afternoon|evening|night)\b)",
              Regex::kCaseBlind},
        Regex{R"(\b(?:tomorrow|today|this|in the|at|(?:mon|tues|wednes|thurs|fri|satur|sun)day)\s+(?:morning|afternoon|evening|night)\b)",
              Regex::kCaseBlind},
        // A written day: "on March 3rd", "on the 28th", "the 3rd of May".
        Regex{R"(\b(?:on\s+)?(?:jan|feb|mar|apr|jun|jul|aug|sep|sept|oct|nov|dec|january|february|march|april|may|june|july|august|september|october|november|december)\.?\s+\d{1,2}(?:st|nd|rd|th)?\b(?!:))",
              Regex::kCaseBlind},
        Regex{R"(\b(?:on\s+)?(?:the\s+)?\d{1,2}(?:st|nd|rd|th)(?:\s+of\s+(?:jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)[a-z]*)?\b)",
              Regex::kCaseBlind},
        Regex{R"(\b(?:in|within)\s+\d+\s*)" + kUnits + R"(\b)", Regex::kCaseBlind},
        Regex{R"(\b\d+\s*)" + kUnits + R"(\s+(?:from\s+now|later)\b)", Regex::kCaseBlind},
        Regex{R"(\b(?:the\s+)?day after tomorrow\b)", Regex::kCaseBlind},
        Regex{R"(\btomorrow\b)", Regex::kCaseBlind},
        Regex{R"(\b(?:today|tonight|this evening)\b)", Regex::kCaseBlind},
        Regex{R"(\bnext week\b)", Regex::kCaseBlind},
        Regex{R"(\b(monday|tuesday|wednesday|thursday|friday|saturday|sunday)\b)",
              Regex::kCaseBlind},
        Regex{R"(\bat\s+\d{1,2}(?::\d{2})?(?:\s*)" + kAmPm + R"(|\b))", Regex::kCaseBlind},
        Regex{R"(\b\d{1,2}(?::\d{2})?\s*)" + kAmPm, Regex::kCaseBlind},
        Regex{R"(\b(?:on\s+)?\d{1,2}[/-]\d{1,2}([/-]\d{2,4})?\b)", Regex::kCaseBlind},
        Regex{R"(\bby\s+)", Regex::kCaseBlind},
        Regex{R"(\bat\s+noon\b|\bat\s+midnight\b)", Regex::kCaseBlind},
    };
    Regex white_space{R"(\s+)"};
    Regex leading_filler{R"(^(?:to|that|me)\s+)", Regex::kCaseBlind};
};

const Patterns& patterns() {
    static const Patterns p;
    return p;
}

bool in_range(local_seconds when) {
    const year y = year_month_day{floor<days>(when)}.year();
    return y >= kFirstYear && y <= kLastYear;
}

std::optional<local_seconds> checked(local_seconds when) {
    return in_range(when) ? std::optional{when} : std::nullopt;
}

// A one- or two-digit group as a number (the digits may be of any script).
int small_number(const RegexMatch& m, std::size_t group) {
    return static_cast<int>(parse_decimal(m.str(group)).value_or(0));
}

struct ClockTime {
    int hour = 0;
    int minute = 0;
    bool bare = false;    // "at 3", "at 7:30": an hour of 1 to 11 without am or pm
    bool either = false;  // a bare hour the words do not place: morning or evening, whichever comes
};

// Whether the text may hold a digit (of any script); clocks and offsets need one, so a text
// without is not searched for them.
bool may_hold_digit(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || static_cast<unsigned char>(c) >= 0x80;
    });
}

std::optional<ClockTime> read_clock(const std::string& lower) {
    if (!may_hold_digit(lower)) return std::nullopt;
    const Patterns& p = patterns();
    ClockTime clock;
    if (auto m = p.twelve_hour.search(lower)) {
        clock.hour = small_number(*m, 1);
        clock.minute = m->has(2) ? small_number(*m, 2) : 0;
        const bool pm = m->str(3) == "p";
        if (pm && clock.hour < 12) clock.hour += 12;
        if (!pm && clock.hour == 12) clock.hour = 0;
    } else if (auto m24 = p.twenty_four_hour.search(lower)) {
        if (m24->has(1)) {  // at H[:MM]
            clock.hour = small_number(*m24, 1);
            clock.minute = m24->has(2) ? small_number(*m24, 2) : 0;
            clock.bare = clock.hour >= 1 && clock.hour <= 11 && !m24->str(1).starts_with('0');
        } else if (m24->has(3)) {  // at HHMM
            const int hhmm = small_number(*m24, 3);
            clock.hour = hhmm / 100;
            clock.minute = hhmm % 100;
        } else {  // H:MM, HhMM
            clock.hour = small_number(*m24, 4);
            clock.minute = small_number(*m24, 5);
        }
    } else {
        return std::nullopt;
    }
    if (clock.hour > 23 || clock.minute > 59) return std::nullopt;
    return clock;
}

// The part of the day the words name ("morning", "afternoon", "evening", "night"), or "".
std::string day_part(const std::string& lower) {
    if (lower.find("tonight") != std::string::npos || lower.find("this evening") != std::string::npos)
        return "evening";
    auto m = patterns().day_part.search(lower);
    return m ? m->str(1) : std::string();
}

// The clock of the text as meant. A bare hour is the sensible one: in the morning when the
// words say morning; after noon when they name the afternoon, evening or night, or dinner, and
// for 1 to 6 ("at 3" is 15:00); 7 to 11 otherwise is whichever of the two comes first.
std::optional<ClockTime> clock_of(const std::string& lower) {
    auto clock = read_clock(lower);
    if (!clock || !clock->bare) return clock;
    const std::string part = day_part(lower);
    if (part == "morning") return clock;
    if (!part.empty() || patterns().evening_words.contains(lower) || clock->hour <= 6) {
        clock->hour += 12;
        return clock;
    }
    clock->either = true;
    return clock;
}

// The time of day of a day named without a clock: 09:00, or the part of the day named
// ("tomorrow afternoon" 15:00, "friday evening" 18:00, "at night" 20:00).
seconds default_time(const std::string& lower) {
    const std::string part = day_part(lower);
    if (part == "afternoon") return 15h;
    if (part == "evening") return 18h;
    if (part == "night") return 20h;
    return kDefaultTimeOfDay;
}

// Counts and units said in words, written as the offsets read below: "in an hour", "in half an
// hour", "in a couple of days", "in two weeks", "a week from today".
std::string spoken_offsets(const std::string& text) {
    static const std::string kUnit = "(second|minute|hour|day|week|month)s?";
    static const std::string kCount =
        "(one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve|fifteen|twenty|thirty|"
        "forty[- ]five|forty|fifty|sixty|ninety|a couple of|a couple|couple of|a few|few|an|a)";
    static const Regex half_hour(R"(\b(in|within)\s+(?:half\s+an|a\s+half)\s+hour\b)", Regex::kCaseBlind);
    static const Regex hour_and_half(R"(\b(in|within)\s+(?:an|one)\s+hour\s+and\s+a\s+half\b)",
                                     Regex::kCaseBlind);
    static const Regex ahead(R"(\b(in|within)\s+)" + kCount + R"(\s+)" + kUnit + R"(\b)",
                             Regex::kCaseBlind);
    static const Regex from_today(R"(\b)" + kCount + R"(\s+)" + kUnit +
                                      R"(\s+from\s+(?:today|now|tomorrow)\b)",
                                  Regex::kCaseBlind);
    static const Regex digits_from_today(R"(\b(\d+)\s+)" + kUnit + R"(\s+from\s+today\b)",
                                         Regex::kCaseBlind);
    auto number = [](std::string word) -> std::string {
        word = to_lower(word);
        static const std::array<std::pair<std::string_view, std::string_view>, 24> kNumbers{{
            {"one", "1"},      {"two", "2"},       {"three", "3"},     {"four", "4"},
            {"five", "5"},     {"six", "6"},       {"seven", "7"},     {"eight", "8"},
            {"nine", "9"},     {"ten", "10"},      {"eleven", "11"},   {"twelve", "12"},
            {"fifteen", "15"}, {"twenty", "20"},   {"thirty", "30"},   {"forty five", "45"},
            {"forty-five", "45"}, {"forty", "40"}, {"fifty", "50"},    {"sixty", "60"},
            {"ninety", "90"},  {"a few", "3"},     {"few", "3"},       {"an", "1"},
        }};
        if (word == "a") return "1";
        if (word.find("couple") != std::string::npos) return "2";
        for (const auto& [spoken, digits] : kNumbers)
            if (word == spoken) return std::string(digits);
        return word;
    };
    std::string out = half_hour.replace_all(text, "$1 30 minutes");
    out = hour_and_half.replace_all(out, "$1 90 minutes");
    out = ahead.replace_all(out, [&](const RegexMatch& m) {
        return m.str(1) + " " + number(m.str(2)) + " " + m.str(3) + "s";
    });
    out = from_today.replace_all(out, [&](const RegexMatch& m) {
        return "in " + number(m.str(1)) + " " + m.str(2) + "s";
    });
    return digits_from_today.replace_all(out, "in $1 $2s");
}

bool has_clock(const std::string& lower) {
    if (!may_hold_digit(lower)) return false;
    const Patterns& p = patterns();
    return p.has_twelve_hour.contains(lower) || p.has_twenty_four_hour.contains(lower);
}

local_seconds at_clock(local_days day, const ClockTime& clock) {
    return day + hours{clock.hour} + minutes{clock.minute};
}

// The day at the text's clock, or at `fallback` after midnight without one.
local_seconds at_clock_or(local_days day, const std::optional<ClockTime>& clock, seconds fallback) {
    return clock ? at_clock(day, *clock) : day + fallback;
}

// The longest span a relative offset may name: beyond it no result is representable.
constexpr std::int64_t kLongestSpanSeconds = 10'000LL * 366 * 24 * 3600;

// Elapsed time: "in 2 hours" is two real hours later, also across a daylight-saving change.
std::optional<local_seconds> after_elapsed(local_seconds now, seconds span) {
    if (span > seconds{kLongestSpanSeconds}) return std::nullopt;
    return checked(floor<minutes>(to_local(to_utc(now) + span)));
}

// Seconds, minutes and hours are elapsed time (whole minutes kept); days and weeks keep the time
// of day.
// The first relative offset in the text. The form with the words after the count is looked for
// only when those words occur.
std::optional<RegexMatch> relative_phrase(const std::string& lower) {
    if (!may_hold_digit(lower)) return std::nullopt;
    const Patterns& p = patterns();
    auto ahead = p.relative_ahead.search(lower);
    if (lower.find("now") == std::string::npos && lower.find("later") == std::string::npos) {
        return ahead;
    }
    auto behind = p.relative_behind.search(lower);
    if (!ahead || (behind && behind->start() < ahead->start())) return behind;
    return ahead;
}

std::optional<local_seconds> relative_offset(const RegexMatch& m, local_seconds now) {
    const auto count = parse_decimal(m.str(1));
    const std::string unit = m.str(2);
    if (unit.starts_with("mo")) {
        // Calendar months: the same day and clock, or the month's last day when it is shorter.
        const auto months_ahead = parse_decimal(m.str(1));
        if (!months_ahead || *months_ahead > 12u * 9000u) return std::nullopt;
        const local_days today = floor<days>(now);
        const year_month_day date{today};
        const year_month ahead =
            year_month{date.year(), date.month()} + months{static_cast<int>(*months_ahead)};
        const year_month_day_last last{ahead.year(), month_day_last{ahead.month()}};
        const day on = std::min(date.day(), last.day());
        return checked(floor<minutes>(local_days{ahead / on} + (now - today)));
    }
    std::int64_t unit_seconds = 0;
    if (unit.starts_with("s")) {
        unit_seconds = 1;
    } else if (unit.starts_with("min")) {
        unit_seconds = 60;
    } else if (unit.starts_with("h")) {
        unit_seconds = 3600;
    } else if (unit.starts_with("d")) {
        unit_seconds = 24 * 3600;
    } else {
        unit_seconds = 7 * 24 * 3600;
    }
    if (!count || *count > static_cast<std::uint64_t>(kLongestSpanSeconds / unit_seconds)) {
        return std::nullopt;
    }
    const auto n = static_cast<std::int64_t>(*count);
    if (unit_seconds < 24 * 3600) return after_elapsed(now, seconds{n * unit_seconds});
    return checked(now + days{n * unit_seconds / (24 * 3600)});
}

std::optional<local_seconds> named_weekday(int named, const std::string& lower, local_seconds now) {
    const local_days today = floor<days>(now);
    const int current = static_cast<int>(weekday{today}.iso_encoding()) - 1;  // Monday 0
    int ahead = ((named - current) % 7 + 7) % 7;
    const auto clock = clock_of(lower);
    if (contains(lower, "next week")) {
        // "next week thursday", "friday next week": that day of the coming week (Monday first).
        return checked(at_clock_or(today + days{7 - current + named}, clock, default_time(lower)));
    }
    if (ahead == 0) {
        if (!has_clock(lower)) {
            ahead = 7;
        } else if (clock && at_clock(today, *clock) <= now) {
            ahead = 7;
        }
    }
    return checked(at_clock_or(today + days{ahead}, clock, default_time(lower)));
}

// The same date one year later; 29 February becomes 28 February.
local_seconds one_year_later(local_seconds when) {
    const local_days day = floor<days>(when);
    const year_month_day date{day};
    year_month_day next{date.year() + years{1}, date.month(), date.day()};
    if (!next.ok()) next = year_month_day{year_month_day_last{next.year(), month_day_last{next.month()}}};
    return local_days{next} + (when - day);
}

// The same day of the next month that has it, at the same time of day.
local_seconds one_month_later(local_seconds when) {
    const local_days day = floor<days>(when);
    const year_month_day date{day};
    year_month next = year_month{date.year(), date.month()} + months{1};
    for (int tries = 0; tries < 12 && !year_month_day{next / date.day()}.ok(); ++tries) next += months{1};
    return local_days{year_month_day{next / date.day()}} + (when - day);
}

// The text as the lenient reader gets it: without the leading command phrase, without the "at"
// clocks (read by `read_clock`; the reader would take "at 5" for the 5th) and with the filler
// words blanked.
std::string reader_text(const std::string& text) {
    const Patterns& p = patterns();
    std::string rest = text;
    if (auto m = p.command.match(rest)) rest.erase(0, m->end());
    return p.filler.replace_all(rest, " ");
}

// The lenient reading of `read` (the reader's result on `reader_text`). The clock of the text
// applies when the reader found a date but no time of day; a time without a date that has passed
// is tomorrow's. A date written without its year that has passed is its next occurrence: a day of
// the month alone the next month's, a day and month next year's. Without a clock it is at 09:00;
// with one, a date earlier than today moves (a clock earlier today on today's date stays). A
// date written with its weekday ("sat, mar 7th") is the one that falls on it, and stays.
std::optional<local_seconds> lenient(const ReadDateTime& read, const std::string& lower,
                                     const std::optional<ClockTime>& clock, local_seconds now) {
    local_seconds when = read.when;
    if (read.utc_offset) {
        when = to_local(sys_seconds{read.when.time_since_epoch() - *read.utc_offset});
    }
    if (!read.has_time && clock) when = at_clock(floor<days>(when), *clock);
    if (read.has_time && !read.has_date) {
        if (when <= now) when += days{1};
    } else if (when <= now - minutes{1} && !read.has_year && !read.has_weekday) {
        const bool clockless = !read.has_time && !clock && !has_clock(lower);
        if (clockless) when = floor<days>(when) + default_time(lower);
        const bool moves = clockless ? when <= now : floor<days>(when) < floor<days>(now);
        if (moves && read.has_day && !read.has_month)
            when = one_month_later(when);
        else if (moves)
            when = one_year_later(when);
    }
    return checked(floor<minutes>(when));
}

std::optional<local_seconds> parse_clean(const std::string& text, local_seconds now) {
    const Patterns& p = patterns();
    const std::string lower = to_lower(text);
    if (trim(lower).empty()) return std::nullopt;
    const local_days today = floor<days>(now);

    if (auto m = relative_phrase(lower)) return relative_offset(*m, now);
    if (lower.find("day after tomorrow") != std::string::npos) {
        return checked(at_clock_or(today + days{2}, clock_of(lower), default_time(lower)));
    }
    if (p.tomorrow.contains(lower)) {
        return checked(at_clock_or(today + days{1}, clock_of(lower), default_time(lower)));
    }
    if (p.tonight.contains(lower)) {
        // This evening: a clock of 1 to 11 without am or pm is after noon ("at 6 tonight" is
        // 18:00); without a clock, 18:00, or an hour from now when that has passed.
        if (auto clock = read_clock(lower)) {
            if (clock->hour >= 1 && clock->hour < 12) clock->hour += 12;
            return checked(at_clock(today, *clock));
        }
        const local_seconds evening = today + hours{18};
        return evening > now ? checked(evening) : after_elapsed(now, hours{1});
    }
    if (p.today.contains(lower)) {
        if (auto clock = clock_of(lower)) {
            if (clock->either && at_clock(today, *clock) <= now) clock->hour += 12;
            return checked(at_clock(today, *clock));
        }
        // "this afternoon": at the part's usual time, or an hour from now once that has passed.
        if (const std::string part = day_part(lower);
            !part.empty() && today + default_time(lower) > now)
            return checked(today + default_time(lower));
        return after_elapsed(now, hours{1});
    }
    for (int named = 0; named < 7; ++named) {
        if (p.weekdays[static_cast<std::size_t>(named)].contains(lower)) {
            return named_weekday(named, lower, now);
        }
    }
    if (p.next_week.contains(lower)) {
        return checked(at_clock_or(today + days{7}, clock_of(lower), default_time(lower)));
    }
    const auto clock = clock_of(lower);
    const auto read = read_date_time(reader_text(text), now);
    // A clock alone: today when still ahead, else tomorrow (a bare 7 to 11 the next of morning
    // and evening). With a written date the date decides.
    if (clock && !(read && read->has_date)) {
        const local_seconds at = at_clock(today, *clock);
        if (at > now) return checked(at);
        if (clock->either && at + hours{12} > now) return checked(at + hours{12});
        return checked(at + days{1});
    }
    if (!read) return std::nullopt;
    return lenient(*read, lower, clock, now);
}

local_seconds reference(std::optional<local_seconds> now) {
    return floor<minutes>(now ? *now : local_now());
}

}  // namespace

std::optional<local_seconds> parse_when(std::string_view text, std::optional<local_seconds> now) {
    return parse_clean(spoken_offsets(sanitize_utf8(text)), reference(now));
}

TitleAndWhen split_title_and_when(std::string_view text, std::optional<local_seconds> now) {
    const Patterns& p = patterns();
    const std::string clean = spoken_offsets(sanitize_utf8(text));
    TitleAndWhen out;
    out.when = parse_clean(clean, reference(now));

    std::string title = clean;
    for (const Regex& phrase : p.time_phrases) title = phrase.replace_all(title, " ");
    title = p.white_space.replace_all(title, " ");
    static const Regex loose_comma(R"(\s+,)");
    title = loose_comma.replace_all(title, ",");
    title = trim(title, " -,:.");
    if (auto m = p.leading_filler.match(title)) title.erase(0, m->end());
    title = trim(title);
    out.only_time = title.empty();
    out.title = title.empty() ? trim(clean) : title;
    return out;
}


bool names_time_of_day(std::string_view text) {
    const std::string lower = to_lower(text);
    if (has_clock(lower) || read_clock(lower) || patterns().tonight.contains(lower)) return true;
    const auto offset = relative_phrase(lower);
    if (!offset) return false;
    const std::string unit = offset->str(2);
    return unit.starts_with("s") || unit.starts_with("mi") || unit.starts_with("h");
}

}  // namespace tavrin
