// The time forms of replies, in English whatever the display language:
//   short_time  "Thu 03:00 PM"
//   long_time   "Thursday 03:00 PM"
//   dated_time  "Fri Mar 13 · 12:00 PM"
#pragma once

#include <chrono>
#include <string>

namespace tavrin {

std::string short_time(std::chrono::local_seconds when);
std::string long_time(std::chrono::local_seconds when);
std::string dated_time(std::chrono::local_seconds when);

}  // namespace tavrin
