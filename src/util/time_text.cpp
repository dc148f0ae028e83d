#include "util/time_text.hpp"

#include <fmt/format.h>

#include <ctime>

namespace tavrin {
namespace {

std::string format_tm(const std::tm& tm) {
    return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", tm.tm_year + 1900, tm.tm_mon + 1,
                       tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

int digits(std::string_view text, std::size_t pos, std::size_t count) {
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// UTC offset of the process time zone at an instant.
std::chrono::seconds offset_at(std::chrono::sys_seconds when) {
    std::time_t t = static_cast<std::time_t>(when.time_since_epoch().count());
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return std::chrono::seconds{0};
    return std::chrono::seconds{tm.tm_gmtoff};
}

}  // namespace

std::string utc_stamp(Clock::time_point when) {
    std::time_t t = Clock::to_time_t(std::chrono::floor<std::chrono::seconds>(when));
    std::tm tm{};
    gmtime_r(&t, &tm);
    return format_tm(tm) + "+00:00";
}

std::string utc_stamp() { return utc_stamp(Clock::now()); }

std::string local_text(Clock::time_point when) {
    std::time_t t = Clock::to_time_t(std::chrono::floor<std::chrono::seconds>(when));
    std::tm tm{};
    localtime_r(&t, &tm);
    return format_tm(tm);
}

std::string local_now_text() { return local_text(Clock::now()); }

std::optional<std::chrono::local_seconds> parse_local_text(std::string_view text) {
    using namespace std::chrono;
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':')
        return std::nullopt;
    int y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
    int h = digits(text, 11, 2), mi = digits(text, 14, 2), s = digits(text, 17, 2);
    if (y < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || s < 0 || h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    if (!ymd.ok()) return std::nullopt;
    return local_days{ymd} + hours{h} + minutes{mi} + seconds{s};
}

std::string format_local(std::chrono::local_seconds when) {
    using namespace std::chrono;
    auto day_point = floor<days>(when);
    year_month_day ymd{day_point};
    hh_mm_ss hms{when - day_point};
    return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                       hms.hours().count(), hms.minutes().count(), hms.seconds().count());
}

std::chrono::local_seconds to_local(std::chrono::sys_seconds when) {
    return std::chrono::local_seconds{when.time_since_epoch() + offset_at(when)};
}

std::chrono::local_seconds local_now() { return to_local(Clock::now()); }

std::chrono::sys_seconds to_utc(std::chrono::local_seconds when) {
    using namespace std::chrono;
    // The wall time read as if it were UTC; the real instant is it minus the offset in force then.
    const sys_seconds as_utc{when.time_since_epoch()};
    const seconds before = offset_at(as_utc - days{1});
    const seconds after = offset_at(as_utc + days{1});
    const sys_seconds with_before = as_utc - before;
    const sys_seconds with_after = as_utc - after;
    const bool before_fits = offset_at(with_before) == before;
    const bool after_fits = offset_at(with_after) == after;
    if (before_fits && after_fits) return std::min(with_before, with_after);
    if (after_fits) return with_after;
    return with_before;
}

}  // namespace tavrin
