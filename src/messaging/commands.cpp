#include "messaging/commands.hpp"

#include "commands/command_registry.hpp"

namespace tavrin {

void register_messaging_commands(CommandRegistry& commands) {
    // No chat service is connected in this build: the sentences stay local and end with the
    // local model or the help text.
    CommandSet set{.name = "messaging"};
    set.local_phrases = {"slack recent", "check slack", "send slack", "whatsapp", "open whatsapp"};
    set.local_patterns = {R"(^(send slack|slack |whatsapp |open whatsapp)\b)"};
    set.help = {{help_line::mail_and_chat, 20, "slack recent / send slack to #general …"},
                {help_line::whatsapp, 10,
                 "whatsapp +15551212 hello / open whatsapp to +1555… about follow up"}};
    commands.add(std::move(set));
}

}  // namespace tavrin
