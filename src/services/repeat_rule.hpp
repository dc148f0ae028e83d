// Repeating reminders: "every Thursday at 7pm", "every weekday at 8", "every other Monday", "on
// the first of every month", "daily at 9". A repeat is kept as iCalendar recurrence rule text
// (RRULE, as in "FREQ=WEEKLY;BYDAY=TH"), which phones and calendars read too, and its
// occurrences are local wall-clock times: 19:00 stays 19:00 across a daylight-saving change.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

struct RepeatPhrase {
    std::string rule;                       // RRULE text without the "RRULE:" prefix
    std::chrono::local_seconds first{};     // the first occurrence after the reference time
    std::string title;                      // the text without the repeat and clock words
    bool has_clock = false;                 // the text named a time of day
    std::size_t starts_at = 0;              // byte offset of the repeat words in the text
};

// Reads a repeat in ordinary words anywhere in `text`, with the time of day it names ("at 7pm",
// "at 8", "19:30", "morning", "noon"; 09:00 when none). Absent when the text names no repeat.
//   every day | daily | every morning/evening/night      FREQ=DAILY
//   every 3 days | every other day                       FREQ=DAILY;INTERVAL=3
//   every weekday | on weekdays | every weekend          FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR | SA,SU
//   every Thursday | on Mondays and Thursdays | weekly   FREQ=WEEKLY;BYDAY=TH | MO,TH | (none)
//   every other Monday | every 2 weeks on Friday         FREQ=WEEKLY;INTERVAL=2;BYDAY=MO
//   on the first of every month | monthly on the 15th   FREQ=MONTHLY;BYMONTHDAY=1 | 15
//   the last day of every month                          FREQ=MONTHLY;BYMONTHDAY=-1
//   the first Monday of every month                      FREQ=MONTHLY;BYDAY=1MO
//   every year on March 3 | every March 3rd              FREQ=YEARLY;BYMONTH=3;BYMONTHDAY=3
//   every hour | every 2 hours                           FREQ=HOURLY;INTERVAL=2
// The first occurrence is the first one after `now` (to the minute); "every other Monday"
// counts from the coming Monday.
std::optional<RepeatPhrase> read_repeat(std::string_view text, std::chrono::local_seconds now);

// The first occurrence strictly after `after` of the series that `rule` makes from `anchor` (an
// occurrence of it, usually the one reminded of last). Absent when the rule is unreadable or the
// series has ended.
std::optional<std::chrono::local_seconds> next_occurrence(std::string_view rule,
                                                          std::chrono::local_seconds anchor,
                                                          std::chrono::local_seconds after);

// The rule in words for replies: "every Thursday", "every weekday", "every other Monday", "every
// month on the 1st", "every year on Mar 3". Falls back to "repeating".
std::string describe_repeat(std::string_view rule);

// Whether libical reads the rule (its FREQ is known).
bool valid_repeat_rule(std::string_view rule);

}  // namespace tavrin
