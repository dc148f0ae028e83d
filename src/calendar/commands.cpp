/*
 * Plugs the calendar into the command registry, so that other commands can create events through
 * the EventBook interface without knowing the calendar service that does the work.
 */
#include "calendar/commands.hpp"

#include <memory>

#include "calendar/calendar_service.hpp"
#include "calendar/calendar_tables.hpp"
#include "commands/command_registry.hpp"
#include "commands/offers.hpp"

namespace tavrin {
namespace {

class CalendarEventBook : public EventBook {
  public:
    explicit CalendarEventBook(CalendarService& calendar) : calendar_(calendar) {}
    std::string create_event(const NewEvent& event) override {
        return calendar_.create_event(event.title, event.start, event.end, event.location,
                                      event.notes);
    }

  private:
    // Held by reference, so the service must outlive the book, which the registry shares.
    CalendarService& calendar_;
};

}  // namespace

void register_calendar_commands(CommandRegistry& commands, CalendarService& calendar) {
    commands.provide<EventBook>(std::make_shared<CalendarEventBook>(calendar));
    commands.contribute<RecordTable>(std::make_shared<RecordTable>(events_record_table()));
}

}  // namespace tavrin
