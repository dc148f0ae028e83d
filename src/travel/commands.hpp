// The travel commands of the local engine: the trip summary, questions about trips and logging a
// trip. The trip summary joins the models' context.
#pragma once

namespace tavrin {

class CommandRegistry;
class TravelService;

// Without a service the travel sentences answer that it is unavailable. A logged trip with a
// departure time also goes on the EventBook offered through the registry, when one is.
void register_travel_commands(CommandRegistry& commands, TravelService* travel);

}  // namespace tavrin
