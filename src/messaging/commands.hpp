// The messaging commands of the local engine (Slack and WhatsApp). Their sentences stay local,
// and the help text offers them.
#pragma once

namespace tavrin {

class CommandRegistry;

void register_messaging_commands(CommandRegistry& commands);

}  // namespace tavrin
