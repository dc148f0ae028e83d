/*
 * Gathers the messaging sentences, their help lines and the connection note into one CommandSet
 * and hands it to the registry. Phrases, patterns and help are set with or without a service; the
 * handling step, the note and the offered service need one. The Settings overload builds the
 * service and then takes the same path.
 */
#include "messaging/commands.hpp"

#include "commands/command_registry.hpp"
#include "messaging/messaging_service.hpp"

namespace tavrin {

void register_messaging_commands(CommandRegistry& commands,
                                 std::shared_ptr<MessagingService> service) {
    CommandSet set{.name = "messaging"};
    if (service) {
        set.steps.push_back({{CommandStage::messaging, 10},
                             [service](const CommandRequest& r) { return service->handle_command(r.text); },
                             // Not connected, no such channel, a bad number: said as it is.
                             reply_failure_with("")});
        // The text is built at each call and status_blurb reads the Slack token then, so a sign-in
        // made after registration shows up. The captured shared_ptr keeps the service alive for as
        // long as the lambda exists.
        set.context = {{70, ContextAudience::every_model,
                        [service](std::optional<std::chrono::local_seconds>) {
                            return "Messaging: " + service->status_blurb();
                        }}};
        commands.provide<MessagingService>(service);
    }
    set.local_phrases = {"slack recent", "check slack", "send slack", "whatsapp", "open whatsapp"};
    set.local_patterns = {R"(^(send slack|slack |whatsapp |open whatsapp)\b)"};
    set.help = {{help_line::mail_and_chat, 20, "slack recent / send slack to #general …"},
                {help_line::whatsapp, 10,
                 "whatsapp +15551212 hello / open whatsapp to +1555… about follow up"}};
    commands.add(std::move(set));
}

void register_messaging_commands(CommandRegistry& commands, const Settings& settings) {
    register_messaging_commands(commands, std::make_shared<MessagingService>(settings));
}

}  // namespace tavrin
