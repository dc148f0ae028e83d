#include "services/time_parser.hpp"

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
constexpr year kFirstYear{1};
constexpr auto kDefaultTimeOfDay = 9h;

struct Patterns {
    // Clock reading.
    Regex twelve_hour{R"(\b(?:at\s+)?(\d{1,2})(?::(\d{2}))?\s*(am|pm)\b)"};
    Regex twenty_four_hour{R"(\bat\s+(\d{1,2})(?::(\d{2}))?\b)"};
    Regex has_twelve_hour{R"(\b\d{1,2}(:\d{2})?\s*(am|pm)\b)"};
    Regex has_at_hour{R"(\bat\s+\d{1,2})"};
    // Day words.
    Regex relative{R"(\bin\s+(\d+)\s*(minute|minutes|min|mins|hour|hours|hr|hrs|day|days)\b)"};
    Regex tomorrow{R"(\btomorrow\b)"};
    Regex today{R"(\btoday\b)"};
    Regex next_week{R"(\bnext week\b)"};
    std::array<Regex, 7> weekdays{Regex{R"(\bmonday\b)"},   Regex{R"(\btuesday\b)"},
                                  Regex{R"(\bwednesday\b)"}, Regex{R"(\bthursday\b)"},
                                  Regex{R"(\bfriday\b)"},   Regex{R"(\bsaturday\b)"},
                                  Regex{R"(\bsunday\b)"}};
    // Text handed to the lenient reader.
    Regex command{R"(^(?:remind me to|remind me|add task|schedule|book|put|set|create)\s+)",
                  Regex::kCaseBlind};
    Regex filler{R"(\b(?:at|on|for|by|to|about|regarding)\b)", Regex::kCaseBlind};
    // Title removal, in this order.
    std::array<Regex, 10> time_phrases{
        Regex{R"(\bin\s+\d+\s*(?:minute|minutes|min|mins|hour|hours|hr|hrs|day|days)\b)",
              Regex::kCaseBlind},
        Regex{R"(\bday after tomorrow\b)", Regex::kCaseBlind},
        Regex{R"(\btomorrow\b)", Regex::kCaseBlind},
        Regex{R"(\btoday\b)", Regex::kCaseBlind},
        Regex{R"(\bnext week\b)", Regex::kCaseBlind},
        Regex{R"(\b(monday|tuesday|wednesday|thursday|friday|saturday|sunday)\b)",
              Regex::kCaseBlind},
        Regex{R"(\bat\s+\d{1,2}(:\d{2})?\s*(am|pm)?\b)", Regex::kCaseBlind},
        Regex{R"(\b\d{1,2}(:\d{2})?\s*(am|pm)\b)", Regex::kCaseBlind},
        Regex{R"(\bon\s+\d{1,2}[/-]\d{1,2}([/-]\d{2,4})?\b)", Regex::kCaseBlind},
        Regex{R"(\bby\s+)", Regex::kCaseBlind},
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
};

std::optional<ClockTime> read_clock(const std::string& lower) {
    const Patterns& p = patterns();
    ClockTime clock;
    if (auto m = p.twelve_hour.search(lower)) {
        clock.hour = small_number(*m, 1);
        clock.minute = m->has(2) ? small_number(*m, 2) : 0;
        const bool pm = m->str(3) == "pm";
        if (pm && clock.hour < 12) clock.hour += 12;
        if (!pm && clock.hour == 12) clock.hour = 0;
    } else if (auto m24 = p.twenty_four_hour.search(lower)) {
        clock.hour = small_number(*m24, 1);
        clock.minute = m24->has(2) ? small_number(*m24, 2) : 0;
    } else {
        return std::nullopt;
    }
    if (clock.hour > 23 || clock.minute > 59) return std::nullopt;
    return clock;
}

bool has_clock(const std::string& lower) {
    const Patterns& p = patterns();
    return p.has_twelve_hour.contains(lower) || p.has_at_hour.contains(lower);
}

local_seconds at_clock(local_days day, const ClockTime& clock) {
    return day + hours{clock.hour} + minutes{clock.minute};
}

// The day at the text's clock, or at `fallback` after midnight without one.
local_seconds at_clock_or(local_days day, const std::optional<ClockTime>& clock, seconds fallback) {
    return clock ? at_clock(day, *clock) : day + fallback;
}

// Elapsed time: "in 2 hours" is two real hours later, also across a daylight-saving change.
std::optional<local_seconds> after_elapsed(local_seconds now, seconds span) {
    if (span > hours{24} * 366 * 10'000) return std::nullopt;
    return checked(floor<minutes>(to_local(to_utc(now) + span)));
}

std::optional<local_seconds> relative_offset(const RegexMatch& m, local_seconds now) {
    const auto count = parse_decimal(m.str(1));
    // More days than the calendar holds: no representable time.
    if (!count || *count > 10'000ULL * 366 * 24 * 60) return std::nullopt;
    const auto n = static_cast<std::int64_t>(*count);
    const std::string unit = m.str(2);
    if (unit.starts_with("min")) return after_elapsed(now, minutes{n});
    if (unit.starts_with("hour") || unit.starts_with("hr")) return after_elapsed(now, hours{n});
    if (n > 10'000LL * 366) return std::nullopt;
    return checked(now + days{n});
}

std::optional<local_seconds> named_weekday(int named, const std::string& lower, local_seconds now) {
    const local_days today = floor<days>(now);
    const int current = static_cast<int>(weekday{today}.iso_encoding()) - 1;  // Monday 0
    int ahead = ((named - current) % 7 + 7) % 7;
    const auto clock = read_clock(lower);
    if (ahead == 0) {
        if (!has_clock(lower)) {
            ahead = 7;
        } else if (clock && at_clock(today, *clock) <= now) {
            ahead = 7;
        }
    }
    return checked(at_clock_or(today + days{ahead}, clock, kDefaultTimeOfDay));
}

// The same date one year later; 29 February becomes 28 February.
local_seconds one_year_later(local_seconds when) {
    const local_days day = floor<days>(when);
    const year_month_day date{day};
    year_month_day next{date.year() + years{1}, date.month(), date.day()};
    if (!next.ok()) next = year_month_day{year_month_day_last{next.year(), month_day_last{next.month()}}};
    return local_days{next} + (when - day);
}

std::optional<local_seconds> lenient(const std::string& text, const std::string& lower,
                                     local_seconds now) {
    const Patterns& p = patterns();
    std::string rest = text;
    if (auto m = p.command.match(rest)) rest.erase(0, m->end());
    rest = p.filler.replace_all(rest, " ");

    const auto read = read_date_time(rest, now);
    if (!read) return std::nullopt;
    local_seconds when = read->when;
    if (read->utc_offset) {
        when = to_local(sys_seconds{read->when.time_since_epoch() - *read->utc_offset});
    }
    if (when <= now - minutes{1} && !has_clock(lower)) {
        when = floor<days>(when) + kDefaultTimeOfDay;
        if (when <= now) when = one_year_later(when);
    }
    return checked(floor<minutes>(when));
}

std::optional<local_seconds> parse_clean(const std::string& text, local_seconds now) {
    const Patterns& p = patterns();
    const std::string lower = to_lower(text);
    if (trim(lower).empty()) return std::nullopt;
    const local_days today = floor<days>(now);

    if (auto m = p.relative.search(lower)) return relative_offset(*m, now);
    if (lower.find("day after tomorrow") != std::string::npos) {
        return checked(at_clock_or(today + days{2}, read_clock(lower), kDefaultTimeOfDay));
    }
    if (p.tomorrow.contains(lower)) {
        return checked(at_clock_or(today + days{1}, read_clock(lower), kDefaultTimeOfDay));
    }
    if (p.today.contains(lower)) {
        if (auto clock = read_clock(lower)) return checked(at_clock(today, *clock));
        return after_elapsed(now, hours{1});
    }
    for (int named = 0; named < 7; ++named) {
        if (p.weekdays[static_cast<std::size_t>(named)].contains(lower)) {
            return named_weekday(named, lower, now);
        }
    }
    if (p.next_week.contains(lower)) {
        return checked(at_clock_or(today + days{7}, read_clock(lower), kDefaultTimeOfDay));
    }
    if (auto clock = read_clock(lower)) {
        const local_seconds at = at_clock(today, *clock);
        return checked(at > now ? at : at + days{1});
    }
    return lenient(text, lower, now);
}

local_seconds reference(std::optional<local_seconds> now) {
    return floor<minutes>(now ? *now : local_now());
}

}  // namespace

std::optional<local_seconds> parse_when(std::string_view text, std::optional<local_seconds> now) {
    return parse_clean(sanitize_utf8(text), reference(now));
}

TitleAndWhen split_title_and_when(std::string_view text, std::optional<local_seconds> now) {
    const Patterns& p = patterns();
    const std::string clean = sanitize_utf8(text);
    TitleAndWhen out;
    out.when = parse_clean(clean, reference(now));

    std::string title = clean;
    for (const Regex& phrase : p.time_phrases) title = phrase.replace_all(title, " ");
    title = p.white_space.replace_all(title, " ");
    title = trim(title, " -,:.");
    if (auto m = p.leading_filler.match(title)) title.erase(0, m->end());
    title = trim(title);
    out.only_time = title.empty();
    out.title = title.empty() ? trim(clean) : title;
    return out;
}

}  // namespace tavrin
