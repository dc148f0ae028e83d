/*
 * Declares the slack and whatsapp verbs and runs the one the user chose. Parsing fills the
 * pointers and strings in MessagingCommand; messaging_command_chosen tells whether either group
 * was used, and run_messaging_command then builds just the connector that group needs, for that
 * one call. A standard exception from a connector becomes a line on the error stream and a return
 * value of 1.
 */
#include "app/messaging_cli.hpp"

#include <CLI/CLI.hpp>
#include <termios.h>
#include <unistd.h>

#include <iostream>

#include "config/settings.hpp"
#include "messaging/slack_connector.hpp"
#include "messaging/whatsapp_connector.hpp"
#include "util/text.hpp"

namespace tavrin {
namespace {

// One line from `in`; on a terminal, asked for with `prompt` and not echoed.
std::string read_secret(std::istream& in, std::ostream& err, const char* prompt) {
    // The terminal calls below act on descriptor 0, so they apply only when `in` is std::cin
    // itself and that descriptor is a terminal. A pipe or another stream is read without a prompt.
    const bool terminal = &in == &std::cin && ::isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        // The prompt goes to `err`, which keeps `out` for the answer alone, and is flushed so that
        // it shows before the read blocks.
        err << prompt << std::flush;
        ::tcgetattr(STDIN_FILENO, &saved);
        // Echo is switched off in a copy; `saved` keeps the earlier state to put back after the
        // read.
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    // At end of input `line` stays empty, and so does the returned secret.
    std::getline(in, line);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        // The user's Enter was not echoed, so the cursor is moved to a new line here.
        err << '\n';
    }
    return trim(line);
}

}  // namespace

void add_messaging_commands(CLI::App& cli, MessagingCommand& command) {
    command.slack = cli.add_subcommand("slack", "Slack in the terminal: connect, recent");
    command.slack->require_subcommand(1);
    command.slack_connect = command.slack->add_subcommand(
        "connect", "Sign in to a Slack workspace in the browser (the address is printed too)");
    command.slack_recent =
        command.slack->add_subcommand("recent", "The latest message of your conversations");
    command.whatsapp =
        cli.add_subcommand("whatsapp", "WhatsApp Business Cloud API: connect, status");
    command.whatsapp->require_subcommand(1);
    command.whatsapp_connect = command.whatsapp->add_subcommand(
        "connect",
        "Save and check the Cloud API credentials; the access token is read from standard input");
    command.whatsapp_connect
        ->add_option("phone-number-id", command.phone_number_id,
                     "The business phone number id from Meta Business")
        ->required();
    command.whatsapp_connect->add_option("display-number", command.display_phone,
                                         "The number as shown, e.g. +1 555 123 4567");
    command.whatsapp_status =
        command.whatsapp->add_subcommand("status", "Whether WhatsApp Business is connected");
}

bool messaging_command_chosen(const MessagingCommand& command) {
    // The null checks let this be asked of a struct whose verbs were never registered. A CLI::App
    // tests true once the parser has met it.
    return (command.slack && *command.slack) || (command.whatsapp && *command.whatsapp);
}

int run_messaging_command(const Settings& settings, const MessagingCommand& command,
                          std::istream& in, std::ostream& out, std::ostream& err) {
    try {
        // Whatever is not slack is taken to be whatsapp, so call this only when
        // messaging_command_chosen is true.
        if (*command.slack) {
            SlackConnector slack(settings);
            if (*command.slack_connect) {
                out << slack.connect() << '\n';
                return 0;
            }
            const std::string recent = slack.recent(8);
            // The text from recent() is printed either way; being connected decides only the
            // stream and the return value.
            if (!slack.connected()) {
                err << recent << '\n';
                return 1;
            }
            out << printable_for_terminal(recent) << '\n';
            return 0;
        }
        WhatsAppConnector whatsapp(settings);
        if (*command.whatsapp_connect) {
            const std::string token = read_secret(in, err, "WhatsApp Cloud API access token: ");
            out << whatsapp.connect(token, command.phone_number_id, command.display_phone) << '\n';
            return 0;
        }
        out << printable_for_terminal(whatsapp.status()) << '\n';
        // The status is printed in both cases, and a script can tell them apart by the return
        // value.
        return whatsapp.connected() ? 0 : 1;
    } catch (const std::exception& e) {
        err << printable_for_terminal(e.what()) << '\n';
        return 1;
    }
}

}  // namespace tavrin
