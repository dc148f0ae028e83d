// The messaging commands of the local engine (Slack and WhatsApp): their sentences, kept local,
// the help text's lines and the models' note of what is connected.
#pragma once

#include <memory>

namespace tavrin {

class CommandRegistry;
class MessagingService;
struct Settings;

// With a service, the sentences reach it and the registry offers it (find<MessagingService>);
// without one they stay local and end with the local model or the help text.
void register_messaging_commands(CommandRegistry& commands,
                                 std::shared_ptr<MessagingService> service = nullptr);
// The program's: a service built from the settings.
void register_messaging_commands(CommandRegistry& commands, const Settings& settings);

}  // namespace tavrin
