// What the calendar service needs of a calendar provider that lives in another library (Google,
// Microsoft): the kinds of calendar it keeps, with their names and ranks; connect a source,
// mirror a source into the event table, create an event remotely and keep its copy, and say
// where it went. The service keeps one provider per source kind and knows no kind of its own
// but the ICS files and subscriptions; the runtime builds the providers and hands them over.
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

// One kind of calendar source a provider keeps.
struct CalendarKind {
    std::string kind;  // as the sources store it: "google", "outlook_graph"
    std::string name;  // as replies name it: "Google Calendar"
    // A new event goes to the enabled kind of lowest rank first, then the next.
    int rank = 0;
};

class CalendarProvider {
  public:
    virtual ~CalendarProvider() = default;

    virtual std::vector<CalendarKind> kinds() const = 0;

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
    // Where create_event put it, as the reply says: "Google Calendar #3 (remote evt-created-…)".
    virtual std::string created_text(std::string_view kind,
                                     const CreatedCalendarEvent& created) const = 0;
};

}  // namespace tavrin
