/*
 * Formats the start, and the end when there is one, as local text and passes both to add_event
 * under the tag "local". A missing end stays absent.
 */
#include "calendar/local_calendar.hpp"

#include "calendar/calendar_tables.hpp"
#include "db/store.hpp"
#include "util/time_text.hpp"

namespace tavrin {

std::int64_t LocalCalendar::add(std::string_view title, std::chrono::local_seconds start,
                                std::optional<std::chrono::local_seconds> end,
                                std::string_view notes, std::string_view location) {
    std::optional<std::string> ends_at;
    if (end) ends_at = format_local(*end);
    return add_event(store_, title, format_local(start), ends_at, "local", {}, location, notes);
}

}  // namespace tavrin
