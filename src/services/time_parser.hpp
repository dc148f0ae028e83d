// Time expressions in ordinary words: "tomorrow at 3pm", "in 20 minutes", "friday at 12pm",
// "next week", "dentist March 20". Results are local wall-clock times to the minute. Neither
// operation fails: any text (empty, very long, malformed UTF-8, control characters) gives a time
// or absent.
//
// The reference time `now` defaults to the current local time; a reference given by the caller
// is used to the minute (its seconds are dropped).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

// The first rule that applies decides:
//  1. A relative offset, "in|within N units", "N units from now" or "N units later" (seconds,
//     minutes, hours, days, weeks, months; sec(s), min(s), hr(s)): that long after now, to the
//     minute; months are calendar months (the same day, or the month's last when shorter).
//  2. "day after tomorrow", 3. "tomorrow": that day at the clock in the text, else 09:00.
//  4. "tonight": today at the clock in the text, 1 to 11 meaning the afternoon or evening, else
//     20:00 (an hour from now once that has passed); "today": at the clock in the text (even
//     when past), else an hour from now.
//  5. A full weekday name (Monday first, whatever the order in the text): the next such day at
//     the clock, else 09:00; the named day is today only when its clock time is still ahead.
//     With "next week" ("next week thursday", "friday next week"): that day of the coming week.
//  6. "next week": seven days from today at the clock, else 09:00.
//  7. A clock and no date element: today at that time when it is still ahead, else tomorrow.
//  8. Otherwise the lenient date reader on the text without its command words: a written date
//     at its clock ("on 3/15 at 9am"); a time alone that has passed is tomorrow's; a past date
//     of a text without a clock moves to 09:00 and, if still past, a year ahead.
// The clock is the first "H[:MM] am|pm" (also "a.m.", "P.M.") anywhere in the text, else the first
// of "at H[:MM]" (read as written: at 5 is 05:00), "at HHMM", "H:MM" and "HhMM"; an hour above 23
// or minutes above 59 mean no clock. No result lies before the year 1000.
std::optional<std::chrono::local_seconds> parse_when(
    std::string_view text, std::optional<std::chrono::local_seconds> now = std::nullopt);

// Whether the text names a time of day: a clock, "tonight", or an offset in seconds, minutes or
// hours. Without one, parse_when's result is a day whose clock carries no meaning.
bool names_time_of_day(std::string_view text);

struct TitleAndWhen {
    std::string title;
    std::optional<std::chrono::local_seconds> when;
    bool only_time = false;  // the text held nothing but time phrases; `title` is then the whole text
};

// `when` is parse_when of the whole text; `title` is the text with the time phrases removed
// (relative offsets, day words, weekday names, clock times, "on 3/15" dates, "by"), trimmed, and
// without a leading "to", "that" or "me". When nothing is left the title is the whole text.
TitleAndWhen split_title_and_when(std::string_view text,
                                  std::optional<std::chrono::local_seconds> now = std::nullopt);

}  // namespace tavrin
