// The one home of the time text forms used throughout the program:
//  - stamps: UTC, whole seconds, offset "+00:00"      2026-03-14T09:05:00+00:00
//  - local wall-clock times: 19 characters, no offset 2026-03-14T15:00:00
//    (appointment and due times as the store keeps them, so that text order is time order)
// and their conversions. Local conversions follow the process time zone (TZ), daylight-saving
// changes included. Everything here holds for the years 1 to 9999.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

using Clock = std::chrono::system_clock;

// The local wall-clock time of an instant in the process time zone, whole seconds (the fraction
// dropped).
std::chrono::local_seconds to_local(std::chrono::sys_seconds when);
template <class Duration>
std::chrono::local_seconds to_local(std::chrono::sys_time<Duration> when) {
    return to_local(std::chrono::floor<std::chrono::seconds>(when));
}
// The local wall-clock time now, whole seconds.
std::chrono::local_seconds local_now();
// The instant of a local wall-clock time. A wall time that occurs twice (the hour repeated when
// clocks go back) is its first occurrence; one that does not occur (the hour skipped when clocks
// go forward) is read with the offset in force before the change, so 02:30 on a night that jumps
// from 02:00 to 03:00 is the instant of 03:30.
std::chrono::sys_seconds to_utc(std::chrono::local_seconds when);

// Writing. The fraction of a second is dropped.
std::string format_local(std::chrono::local_seconds when);
template <class Duration>
std::string format_local(std::chrono::local_time<Duration> when) {
    return format_local(std::chrono::floor<std::chrono::seconds>(when));
}
std::string utc_stamp(std::chrono::sys_seconds when);
template <class Duration>
std::string utc_stamp(std::chrono::sys_time<Duration> when) {
    return utc_stamp(std::chrono::floor<std::chrono::seconds>(when));
}
std::string utc_stamp();  // now
// An instant as local wall-clock text.
template <class Duration>
std::string local_text(std::chrono::sys_time<Duration> when) {
    return format_local(to_local(when));
}
std::string local_now_text();

// Reading.
// Exactly the 19-character local form; absent when malformed or out of range.
std::optional<std::chrono::local_seconds> parse_local_text(std::string_view text);
// A stored local time: ISO date and time with "T" or a blank between them, optional seconds
// and fraction, and no zone; a bare date reads as midnight. Absent for anything else, a zone
// offset included.
std::optional<std::chrono::local_seconds> read_local_datetime(std::string_view text);
// An ISO 8601 date ("2026-03-14", midnight) or date and time: separator "T" or a blank, hours
// and minutes, optional seconds, optional fraction of any length, optional offset ("Z",
// "+01:00", "+0100", "+01"). The basic forms without separators ("20260314T150000") read too.
// With an offset the time is converted to local time; without one it is local already. The
// fraction is dropped. Absent for empty or unreadable text and for values out of range.
std::optional<std::chrono::local_seconds> parse_iso(std::string_view text);

}  // namespace tavrin
