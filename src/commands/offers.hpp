// The narrow services subsystems offer each other through the command registry, so that none
// links another: the calendar offers an EventBook (scheduling and trips put events on it), the
// contacts an AddressBook (drafts and mail find people's addresses in it); contacts and
// documents contribute sections of the meeting brief, travel a part of the day's context.
//
//   registry.provide<EventBook>(std::make_shared<CalendarEventBook>(calendar));   // calendar
//   if (EventBook* book = registry.find<EventBook>()) book->create_event({...});  // travel
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

struct NewEvent {
    std::string title;
    std::chrono::local_seconds start;
    std::optional<std::chrono::local_seconds> end;  // absent: one hour after the start
    std::string location;
    std::string notes;
};

class EventBook {
  public:
    virtual ~EventBook() = default;
    // Puts the event on the first connected calendar that takes it, else on this machine; the
    // sentence that says where it went. May call a network peer.
    virtual std::string create_event(const NewEvent& event) = 0;
};

struct Person {
    std::string name;
    std::string email;  // may be empty
};

class AddressBook {
  public:
    virtual ~AddressBook() = default;
    // The best match for a name (or other words of a contact), or absent.
    virtual std::optional<Person> find_person(std::string_view words) = 0;
    // The people on file, most recently updated first, at most `limit`.
    virtual std::vector<Person> known_people(int limit) = 0;
};

// An event as the meeting brief describes it.
struct BriefEvent {
    std::string title;
    std::string notes;
    std::string location;
};

// A section of the meeting brief another subsystem adds: its heading and lines ("Related
// contacts:", "• Jordan Lee — jordan@example.com"), or nothing.
class BriefSection {
  public:
    virtual ~BriefSection() = default;
    virtual std::vector<std::string> brief_lines(const BriefEvent& event) = 0;
};

// A part of the day's context for the models another subsystem adds: its heading and lines
// ("Trips on file:", "- Berlin offsite (2026-03-20T08:00:00)"), or nothing.
class DayContextSection {
  public:
    virtual ~DayContextSection() = default;
    virtual std::vector<std::string> context_lines() = 0;
};

}  // namespace tavrin
