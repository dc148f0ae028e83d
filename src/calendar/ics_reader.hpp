// iCalendar text (RFC 5545) read through libical into the events one synchronisation writes.
// Recurring events are expanded inside the sync window; every time is brought to the local
// wall-clock text the store keeps, whatever zone form the feed writes (see ics_zones.hpp).
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/calendar_tables.hpp"
#include "db/store.hpp"
#include "services/event_time.hpp"

namespace tavrin {

// The text is no iCalendar object. Nothing has been written when this is thrown.
class IcsParseError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct IcsEvent {
    std::string external_id;
    EventFields fields;
};

struct IcsReading {
    std::vector<IcsEvent> events;       // document order; an id may repeat (the last one wins)
    std::vector<std::string> warnings;  // one per zone that could not be read, and the like
};

// Longest DESCRIPTION kept, in characters; and longest SUMMARY and LOCATION.
inline constexpr std::size_t ICS_NOTES_LIMIT = 2000;
inline constexpr std::size_t ICS_TITLE_LIMIT = 500;

// The events of `text` that touch `window`:
//  - a VEVENT without RRULE or RDATE is one event identified by its UID, or, without one, by
//    its title, "|" and its start text;
//  - a series (RRULE, RDATE, EXDATE) gives each occurrence in the window, identified by the UID
//    (or the title), "|" and the occurrence's original start text; a VEVENT with the series'
//    UID and a RECURRENCE-ID replaces that occurrence, and removes it when its STATUS is
//    CANCELLED; DTEND or DURATION gives every occurrence its length.
// An event is skipped when it ends before the window starts, starts after the window ends, or
// starts before the window without an end. Throws IcsParseError for text that is no VCALENDAR.
IcsReading read_ics(std::string_view text, const TimeWindow& window);

}  // namespace tavrin
