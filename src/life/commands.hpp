// The life-record commands of the local engine: lists, bills and health, each its own set.
#pragma once

namespace tavrin {

class CommandRegistry;
class LifeListsService;
class BillsService;
class HealthService;

// An absent service lets its sentences pass to the next handler; they still stay local.
void register_life_commands(CommandRegistry& commands, LifeListsService* lists, BillsService* bills,
                            HealthService* health);

}  // namespace tavrin
