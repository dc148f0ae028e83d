/*
 * Converts between instants, local wall-clock times and their text forms. The time zone enters
 * only through offset_at, on which to_local and to_utc rest. Reading goes through scan_iso, which
 * tries the strict 19-character form first and a regular expression after it, and reports the time
 * as written, its offset and whether separators were left out. read_local_datetime and parse_iso
 * then decide which of those results they accept. Writing goes through format_local, for UTC
 * stamps too.
 */
#include "util/time_text.hpp"

#include <fmt/format.h>

#include <ctime>

#include "util/regex.hpp"

namespace tavrin {
namespace {

using namespace std::chrono;

constexpr year kFirstYear{1};
constexpr year kLastYear{9999};

// Reads `count` ASCII digits, or gives -1 at the first other character, a sign or blank included.
// The caller must make sure the range lies inside the text.
int digits(std::string_view text, std::size_t pos, std::size_t count) {
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// UTC offset of the process time zone at an instant.
seconds offset_at(sys_seconds when) {
    std::time_t t = static_cast<std::time_t>(when.time_since_epoch().count());
    std::tm tm{};
    // An instant the system cannot convert is treated as having no offset, that is, as UTC.
    if (!localtime_r(&t, &tm)) return seconds{0};
    return seconds{tm.tm_gmtoff};
}

bool in_range(local_seconds when) {
    const year y = year_month_day{floor<days>(when)}.year();
    return y >= kFirstYear && y <= kLastYear;
}

// An ISO date-time as written, before any offset is applied.
struct IsoParts {
    local_seconds wall;
    std::optional<seconds> offset;
    bool basic = false;  // written without separators ("20260314T150000")
};

std::optional<IsoParts> scan_iso(std::string_view text) {
    // Extended (2026-03-14T15:00:00+01:00) or basic (20260314T150000+0100) form; the offset only
    // after a time of day.
    static const Regex kIso(
        R"(([0-9]{4})-?([0-9]{2})-?([0-9]{2}))"
        R"((?:[T ]([0-9]{2}):?([0-9]{2})(?::?([0-9]{2})(?:[.,][0-9]+)?)?)"
        R"((?:([+-])([0-9]{2})(?::?([0-9]{2})(?::?([0-9]{2})(?:[.,][0-9]+)?)?)?)?)?)");
    if (text.empty()) return std::nullopt;
    if (auto stored = parse_local_text(text)) return IsoParts{*stored, std::nullopt, false};
    std::string subject;
    subject.reserve(text.size() + 8);
    for (char c : text) {
        // Spelling "Z" as a numeric offset lets one pattern cover both. A "Z" in any other place
        // becomes text the pattern refuses.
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
    // With separators the day starts at character 8, without them at 6. "202603-14" has its month
    // at 4 and its day at 7, so it is refused.
    if (m->start(3) != (extended_date ? 8u : 6u)) return std::nullopt;
    auto number = [&](std::size_t group) { return digits(m->str(group), 0, m->str(group).size()); };

    const year_month_day date{year{number(1)}, month{static_cast<unsigned>(number(2))},
                              day{static_cast<unsigned>(number(3))}};
    if (!date.ok() || date.year() < kFirstYear) return std::nullopt;
    IsoParts parts{local_seconds{local_days{date}}, std::nullopt, !extended_date};
    if (m->has(4)) {
        const int h = number(4), mi = number(5), s = m->has(6) ? number(6) : 0;
        if (h > 23 || mi > 59 || s > 59) return std::nullopt;
        parts.wall += hours{h} + minutes{mi} + seconds{s};
        // Minutes directly after the two hour digits mean the colon was left out, so
        // "2026-03-14T1500" counts as basic although its date has separators.
        if (m->start(5) == m->start(4) + 2 || (m->has(6) && m->start(6) == m->start(5) + 2))
            parts.basic = true;
    }
    if (m->has(7)) {
        const int oh = number(8), om = m->has(9) ? number(9) : 0;
        const int os = m->has(10) ? number(10) : 0;
        if (oh > 23 || om > 59 || os > 59) return std::nullopt;
        seconds offset = hours{oh} + minutes{om} + seconds{os};
        // The sign is applied after the parts are added up, so "-01:30" is 90 minutes behind UTC,
        // not 30.
        if (m->str(7) == "-") offset = -offset;
        parts.offset = offset;
    }
    return parts;
}

}  // namespace

local_seconds to_local(sys_seconds when) { return local_seconds{when.time_since_epoch() + offset_at(when)}; }

local_seconds local_now() { return to_local(Clock::now()); }

sys_seconds to_utc(local_seconds when) {
    // The wall time read as if it were UTC; the real instant is it minus the offset in force then.
    const sys_seconds as_utc{when.time_since_epoch()};
    // A day to either side gives the offsets before and after a nearby clock change; away from
    // one, they are the same.
    const seconds before = offset_at(as_utc - days{1});
    const seconds after = offset_at(as_utc + days{1});
    const sys_seconds with_before = as_utc - before;
    const sys_seconds with_after = as_utc - after;
    // A candidate is right only if the zone really has the assumed offset at that instant.
    const bool before_fits = offset_at(with_before) == before;
    const bool after_fits = offset_at(with_after) == after;
    // Both fit when the hour repeats. If clocks go from +02:00 back to +01:00 at 03:00, 02:30 is
    // 00:30 or 01:30 UTC, and the earlier is taken.
    if (before_fits && after_fits) return std::min(with_before, with_after);
    if (after_fits) return with_after;
    // Also reached when neither fits, in a skipped hour. If +01:00 changes to +02:00 at 02:00,
    // then 02:30 becomes 01:30 UTC, which the clock shows as 03:30.
    return with_before;
}

std::string format_local(local_seconds when) {
    auto day_point = floor<days>(when);
    year_month_day ymd{day_point};
    hh_mm_ss hms{when - day_point};
    const int y = static_cast<int>(ymd.year());
    // The template below has room for four year digits; `put` would cut 12026 to "2026".
    if (y < 0 || y > 9999)
        return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", y,
                           static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                           hms.hours().count(), hms.minutes().count(), hms.seconds().count());
    // Written by hand: an import writes two of these per event, and fmt's parsing of the format
    // cost more than the rest of the conversion.
    std::string text = "0000-00-00T00:00:00";
    // Fills a field from its last digit back, so short values get leading zeros: 3 in width 2
    // writes "3", then "0".
    auto put = [&text](std::size_t at, unsigned value, int width) {
        for (int i = width - 1; i >= 0; --i, value /= 10)
            text[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
    };
    put(0, static_cast<unsigned>(y), 4);
    put(5, static_cast<unsigned>(ymd.month()), 2);
    put(8, static_cast<unsigned>(ymd.day()), 2);
    put(11, static_cast<unsigned>(hms.hours().count()), 2);
    put(14, static_cast<unsigned>(hms.minutes().count()), 2);
    put(17, static_cast<unsigned>(hms.seconds().count()), 2);
    return text;
}

std::string utc_stamp(sys_seconds when) {
    // The UTC count is only relabelled as local time to share format_local; no zone conversion
    // takes place.
    return format_local(local_seconds{when.time_since_epoch()}) + "+00:00";
}

std::string utc_stamp() { return utc_stamp(Clock::now()); }

std::string local_now_text() { return local_text(Clock::now()); }

std::optional<local_seconds> parse_local_text(std::string_view text) {
    // The length is tested first, which makes all the fixed positions read here and below valid.
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':')
        return std::nullopt;
    int y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
    int h = digits(text, 11, 2), mi = digits(text, 14, 2), s = digits(text, 17, 2);
    if (y < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || s < 0 || h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // Catches days the month does not have, such as 2026-02-30, which two-digit fields alone let
    // through.
    if (!ymd.ok()) return std::nullopt;
    return local_days{ymd} + hours{h} + minutes{mi} + seconds{s};
}

std::optional<local_seconds> read_local_datetime(std::string_view text) {
    auto parts = scan_iso(text);
    // A time with an offset is refused rather than converted, since stored times carry no zone.
    if (!parts || parts->offset || parts->basic) return std::nullopt;
    return parts->wall;
}

std::optional<local_seconds> parse_iso(std::string_view text) {
    auto parts = scan_iso(text);
    if (!parts) return std::nullopt;
    local_seconds wall = parts->wall;
    // Taking the offset away gives the UTC instant, and to_local adds this zone's own: 15:00+01:00
    // is 14:00 UTC, or 16:00 where the zone is at +02:00.
    if (parts->offset) wall = to_local(sys_seconds{wall.time_since_epoch() - *parts->offset});
    // Checked after the conversion, which can cross a year's end: "9999-12-31T23:30:00Z" falls in
    // the year 10000 in a zone at +01:00.
    if (!in_range(wall)) return std::nullopt;
    return wall;
}

}  // namespace tavrin
