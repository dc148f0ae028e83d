#include "services/time_format.hpp"

#include <fmt/format.h>

#include "util/regex.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace {

using namespace std::chrono;

constexpr const char* kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kLongDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr const char* kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct Parts {
    unsigned weekday, month, day;
    int hour12, minute;
    const char* ampm;
};

Parts split(local_seconds when) {
    auto day_point = floor<days>(when);
    year_month_day ymd{day_point};
    hh_mm_ss hms{when - day_point};
    int hour = static_cast<int>(hms.hours().count());
    return {weekday{day_point}.c_encoding(), static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
            hour % 12 == 0 ? 12 : hour % 12, static_cast<int>(hms.minutes().count()), hour < 12 ? "AM" : "PM"};
}

}  // namespace

std::string short_time(local_seconds when) {
    Parts p = split(when);
    return fmt::format("{} {:02d}:{:02d} {}", kShortDays[p.weekday], p.hour12, p.minute, p.ampm);
}

std::string long_time(local_seconds when) {
    Parts p = split(when);
    return fmt::format("{} {:02d}:{:02d} {}", kLongDays[p.weekday], p.hour12, p.minute, p.ampm);
}

std::string dated_time(local_seconds when) {
    Parts p = split(when);
    return fmt::format("{} {} {:02d} · {:02d}:{:02d} {}", kShortDays[p.weekday], kShortMonths[p.month - 1], p.day,
                       p.hour12, p.minute, p.ampm);
}

std::optional<local_seconds> read_local_datetime(std::string_view text) {
    if (text.size() == 19 && text[10] == 'T') return parse_local_text(text);  // the stored form, fast
    static const Regex form(R"(^([0-9]{4})-([0-9]{2})-([0-9]{2})(?:[T ]([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:\.[0-9]{1,9})?)?)?$)");
    auto m = form.match(text);
    if (!m) return std::nullopt;
    auto number = [&](int g) { return m->has(g) ? std::stoi(m->str(g)) : 0; };
    year_month_day ymd{year{number(1)}, month{static_cast<unsigned>(number(2))}, day{static_cast<unsigned>(number(3))}};
    int h = number(4), mi = number(5), s = number(6);
    if (!ymd.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
    return local_days{ymd} + hours{h} + minutes{mi} + seconds{s};
}

}  // namespace tavrin
