// A small subsystem kept in the test tree to show what adding one takes: a plant-watering log
// with its own table, its sentences ("water the fern", "when did I water the fern"), a help line,
// a part of the local model's context and undo, all registered with one call.
#pragma once

namespace tavrin {

class CommandRegistry;
class Store;

// Creates the plant_waterings table when it is missing and registers the plant commands.
void register_plant_commands(CommandRegistry& commands, Store& store);

}  // namespace tavrin
