// The time forms of replies, in English whatever the display language:
//   short_time  "Thu 03:00 PM"
//   long_time   "Thursday 03:00 PM"
//   dated_time  "Fri Mar 13 · 12:00 PM"
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

std::string short_time(std::chrono::local_seconds when);
std::string long_time(std::chrono::local_seconds when);
std::string dated_time(std::chrono::local_seconds when);

// A stored local time as a local date-time: ISO date and time with "T" or a blank between
// them, optional seconds and fraction, and no zone; a bare date reads as midnight. Absent for
// anything else, a zone offset included.
std::optional<std::chrono::local_seconds> read_local_datetime(std::string_view text);

}  // namespace tavrin
