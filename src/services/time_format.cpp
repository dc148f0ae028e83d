/*
 * Turns a local time into English text in three styles. Each public function has split compute the
 * calendar and 12-hour clock fields, then uses them to pick names from fixed tables, so the locale
 * plays no part.
 */
#include "services/time_format.hpp"

#include <fmt/format.h>


namespace tavrin {
namespace {

using namespace std::chrono;

// Indexed by c_encoding, where Sunday is 0, so both day tables must start on Sunday.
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
    // floor goes to the earlier midnight even before 1970, which keeps the remainder from being
    // negative.
    auto day_point = floor<days>(when);
    year_month_day ymd{day_point};
    hh_mm_ss hms{when - day_point};
    int hour = static_cast<int>(hms.hours().count());
    // Hour 0 gives 12 AM, 12 gives 12 PM and 15 gives 3 PM.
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
    // Months count from 1, so March (3) reads entry 2.
    return fmt::format("{} {} {:02d} · {:02d}:{:02d} {}", kShortDays[p.weekday], kShortMonths[p.month - 1], p.day,
                       p.hour12, p.minute, p.ampm);
}

}  // namespace tavrin
