// The travel commands of the local engine: the trip summary and logging a trip.
#pragma once

namespace tavrin {

class CommandRegistry;
class TravelService;

// Without a service the travel sentences answer that it is unavailable.
void register_travel_commands(CommandRegistry& commands, TravelService* travel);

}  // namespace tavrin
