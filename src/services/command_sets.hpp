// The day's command sets that register_agenda_commands adds besides its look-ups.
#pragma once

namespace tavrin {

class AgendaService;
class CommandRegistry;

// "tasks", "schedule" and "reminders".
void register_task_commands(CommandRegistry& commands, AgendaService& agenda);
// "agenda_changes".
void register_change_commands(CommandRegistry& commands, AgendaService& agenda);

}  // namespace tavrin
