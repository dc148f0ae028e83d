// `tavrin slack …` and `tavrin whatsapp …`: connecting the chat services from a terminal, and
// their status. The access token WhatsApp needs is read from standard input (not echoed on a
// terminal), never from the command line, where other users' `ps` would see it.
#pragma once

#include <iosfwd>
#include <string>

namespace CLI {
class App;
}

namespace tavrin {

struct Settings;

struct MessagingCommand {
    CLI::App* slack = nullptr;
    CLI::App* slack_connect = nullptr;
    CLI::App* slack_recent = nullptr;
    CLI::App* whatsapp = nullptr;
    CLI::App* whatsapp_connect = nullptr;
    CLI::App* whatsapp_status = nullptr;
    std::string phone_number_id;
    std::string display_phone;
};

void add_messaging_commands(CLI::App& cli, MessagingCommand& command);
bool messaging_command_chosen(const MessagingCommand& command);

// Runs the chosen verb: its answer on `out` with 0, or the failure on `err` with 1.
int run_messaging_command(const Settings& settings, const MessagingCommand& command,
                          std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace tavrin
