#include "services/event_time.hpp"

#include "util/regex.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace {

using namespace std::chrono;

constexpr year kFirstYear{1};
constexpr year kLastYear{9999};

bool in_range(local_seconds when) {
    const year y = year_month_day{floor<days>(when)}.year();
    return y >= kFirstYear && y <= kLastYear;
}

int number(const RegexMatch& m, std::size_t group) {
    int value = 0;
    for (char c : m.str(group)) value = value * 10 + (c - '0');
    return value;
}

}  // namespace

std::string to_local_iso(sys_seconds instant) { return format_local(to_local(instant)); }

std::string to_local_iso(local_seconds wall) { return format_local(wall); }

std::optional<local_seconds> coerce_dt(const CalendarValue& value, bool all_day_end) {
    if (const auto* instant = std::get_if<sys_time<microseconds>>(&value)) {
        return to_local(floor<seconds>(*instant));
    }
    if (const auto* wall = std::get_if<local_time<microseconds>>(&value)) {
        return floor<seconds>(*wall);
    }
    if (const auto* date = std::get_if<year_month_day>(&value)) {
        if (!date->ok()) return std::nullopt;
        const local_days day{*date};
        if (all_day_end) return day - days{1} + 23h + 59min;
        return day + 9h;
    }
    return std::nullopt;
}

std::optional<local_seconds> parse_iso(std::string_view text) {
    // Extended (2026-03-14T15:00:00+01:00) or basic (20260314T150000+0100) form; the offset only
    // after a time of day.
    static const Regex kIso(
        R"(([0-9]{4})-?([0-9]{2})-?([0-9]{2}))"
        R"((?:[T ]([0-9]{2}):?([0-9]{2})(?::?([0-9]{2})(?:[.,][0-9]+)?)?)"
        R"((?:([+-])([0-9]{2})(?::?([0-9]{2})(?::?([0-9]{2})(?:[.,][0-9]+)?)?)?)?)?)");
    if (text.empty()) return std::nullopt;
    std::string subject;
    subject.reserve(text.size() + 8);
    for (char c : text) {
        if (c == 'Z') {
            subject += "+00:00";
        } else {
            subject += c;
        }
    }
    const auto m = kIso.full_match(subject);
    if (!m) return std::nullopt;
    // Mixed forms such as "2026-0314" are not ISO 8601.
    const bool extended_date = m->start(2) == 5;
    if (m->start(3) != (extended_date ? 8u : 6u)) return std::nullopt;

    const year_month_day date{year{number(*m, 1)}, month{static_cast<unsigned>(number(*m, 2))},
                              day{static_cast<unsigned>(number(*m, 3))}};
    if (!date.ok() || date.year() < kFirstYear) return std::nullopt;
    local_seconds wall{local_days{date}};
    if (m->has(4)) {
        const int h = number(*m, 4), mi = number(*m, 5), s = m->has(6) ? number(*m, 6) : 0;
        if (h > 23 || mi > 59 || s > 59) return std::nullopt;
        wall += hours{h} + minutes{mi} + seconds{s};
    }
    if (m->has(7)) {
        const int oh = number(*m, 8), om = m->has(9) ? number(*m, 9) : 0;
        const int os = m->has(10) ? number(*m, 10) : 0;
        if (oh > 23 || om > 59 || os > 59) return std::nullopt;
        seconds offset = hours{oh} + minutes{om} + seconds{os};
        if (m->str(7) == "-") offset = -offset;
        wall = to_local(sys_seconds{wall.time_since_epoch() - offset});
    }
    if (!in_range(wall)) return std::nullopt;
    return wall;
}

TimeWindow window_bounds(local_seconds now, int days_back, int days_forward) {
    // Local wall-clock arithmetic: a day is the same wall-clock time on the neighbouring date.
    return {now - days{days_back}, now + days{days_forward}};
}

TimeWindow window_bounds(int days_back, int days_forward) {
    return window_bounds(local_now(), days_back, days_forward);
}

}  // namespace tavrin
