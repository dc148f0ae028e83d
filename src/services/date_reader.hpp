// A lenient reader of dates and times in free text ("dentist March 20", "the 15th",
// "3/15/27 17:30 UTC", "fri"). It picks out date and time elements and skips every other word:
//
//  - month names and their abbreviations (jan ... dec, sept);
//  - weekday names and abbreviations (mon, tue, tues, wed, thu, thur, thurs, fri, sat, sun): the
//    next such day, today included, unless a day of the month is given;
//  - day numbers with or without an ordinal ending (15, 15th);
//  - numeric dates with slashes, dashes or dots (3/15, 15.03.2026, 2026-03-15): month first when
//    both orders fit, day first when only that fits, year first when the first number cannot be
//    a month or a day; compact YYYYMMDD;
//  - years of four digits (1000 and later), and of two digits inside a date form ("3/15/26",
//    "4 Mar 26", "March 4th, '26"; placed within 50 years of the reference year);
//  - clock times H:MM[:SS[.fraction]], HhMM ("8h05") and hours with am/pm ("5pm", "5 p.m.",
//    "10:30 am"); a three- or four-digit HHMM right after a date ("sep 3, 2026, 0730");
//  - zones after a clock time: "Z", UTC and GMT with or without an offset ("UTC+2"), numeric
//    offsets (+01:00, -0500, +02) and the common abbreviations (EST, PST, CET, ...);
//  - a lone number up to 31 is a day of the month, one of four digits a year; other numbers, and
//    digits in codes ("ABC123", "Q7-88", "LH-4411"), are no date elements.
//
// Every field not found comes from the reference time; a time of day found in the text replaces
// the reference's time of day as a whole (an hour alone means that hour sharp). When the
// reference day does not exist in the month read (the 31st in April), the last day of that month
// is used. The reader finds nothing (absent) when the text has no date or time element, when a
// field is out of range (13/45, 25:00, the 30th of February), when more than three date numbers
// appear, or when a field appears twice (two month names).
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace tavrin {

struct ReadDateTime {
    // The date and time of day as written (or taken from the reference), whole seconds.
    std::chrono::local_seconds when;
    // The zone's offset from UTC when the text names one; `when` is then wall-clock time there.
    std::optional<std::chrono::seconds> utc_offset;
    bool has_date = false;  // the text names a day, month, year or weekday
    bool has_time = false;  // the text names a time of day
    // Which parts of the date the text names (the others come from the reference).
    bool has_day = false;
    bool has_month = false;
    bool has_year = false;
    bool has_weekday = false;
};

std::optional<ReadDateTime> read_date_time(std::string_view text,
                                           std::chrono::local_seconds reference);

}  // namespace tavrin
