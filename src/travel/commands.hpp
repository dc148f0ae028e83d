// The travel commands of the local engine: the trip summary and logging a trip.
#pragma once

namespace tavrin {

class CommandRegistry;
class TravelService;
class CalendarService;

// Without a service the travel sentences answer that it is unavailable. With a calendar, a
// logged trip with a departure time also goes into the calendar.
void register_travel_commands(CommandRegistry& commands, TravelService* travel,
                              CalendarService* calendar = nullptr);

}  // namespace tavrin
