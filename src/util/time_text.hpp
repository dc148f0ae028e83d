// The two time text forms used throughout the store:
//  - stamps: UTC, whole seconds, offset "+00:00"      2026-03-14T09:05:00+00:00
//  - local wall-clock times: 19 characters, no offset 2026-03-14T15:00:00
// Local conversions follow the process time zone (TZ), daylight-saving changes included.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

using Clock = std::chrono::system_clock;

std::string utc_stamp(Clock::time_point when);
std::string utc_stamp();  // now

std::string local_text(Clock::time_point when);
std::string local_now_text();

// Reads a 19-character local time text; absent when malformed or out of range.
std::optional<std::chrono::local_seconds> parse_local_text(std::string_view text);
std::string format_local(std::chrono::local_seconds when);

// The local wall-clock time of an instant in the process time zone, whole seconds (the fraction
// dropped). Holds for every year from 1 to 9999.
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

}  // namespace tavrin
