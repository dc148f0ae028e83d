// What the calendar service needs of a calendar provider that lives in another library (Google,
// Microsoft): connect a source, mirror a source into the event table, create an event remotely
// and keep its copy. The service keeps one provider per source kind; the runtime builds the
// providers and hands them over, so mail and contacts can borrow the same objects' credentials.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// A new event on its way to a provider. Times are local wall-clock times; the service has
// already filled a missing end (start plus one hour).
struct NewCalendarEvent {
    std::string title;
    std::chrono::local_seconds start;
    std::chrono::local_seconds end;
    std::string location;
    std::string notes;
};

struct CreatedCalendarEvent {
    std::string remote_id;  // the provider's id; empty when it gave none
    std::int64_t local_id = 0;
};

class CalendarProvider {
  public:
    virtual ~CalendarProvider() = default;

    // The source kinds this provider keeps ("google"; "outlook", "outlook_graph").
    virtual std::vector<std::string> kinds() const = 0;

    // Signs in or attaches as the kind requires, adds (or for Google reuses) the source row,
    // synchronises it once and returns its id. Throws std::exception with a text for the user;
    // a source added before a failing first synchronisation stays.
    virtual std::int64_t connect(std::string_view kind) = 0;

    // Mirrors one source into the event table and returns the number of events written; 0 for
    // a missing source, one that is not enabled, or one of another kind. Throws on failure,
    // having deleted nothing.
    virtual int sync_source(std::int64_t source_id) = 0;

    // Creates the event with the provider behind `kind` and stores its copy in the event table.
    virtual CreatedCalendarEvent create_event(std::string_view kind,
                                              const NewCalendarEvent& event) = 0;
};

}  // namespace tavrin
