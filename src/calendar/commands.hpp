// What the calendar offers the local engine: an EventBook that puts new events on the first
// connected calendar that takes them, else on this machine (scheduling and trips use it).
#pragma once

namespace tavrin {

class CalendarService;
class CommandRegistry;

void register_calendar_commands(CommandRegistry& commands, CalendarService& calendar);

}  // namespace tavrin
