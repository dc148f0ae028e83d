/*
 * Parses the `tavrin` command line and sends it to one of three places: the desktop program when
 * no subcommand was given, the messaging verbs with settings alone, or a Runtime that serves the
 * other commands. The add_ functions register their subcommands on one CLI::App, and the command
 * structs they fill must live until the chosen verb has run. Settings are read after
 * prepare_environment and logging is set up from them before the Runtime takes them over.
 */
#include "app/cli.hpp"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <unistd.h>
#include <iostream>

#include "app/calendar_cli.hpp"
#include "app/documents_cli.hpp"
#include "app/mail_cli.hpp"
#include "app/messaging_cli.hpp"
#include "app/runtime.hpp"
#include "app/sibling_program.hpp"
#include "app/status_cli.hpp"
#include "app/terminal_chat.hpp"
#include "calendar/calendar_service.hpp"
#include "config/settings.hpp"
#include "contacts/contacts_service.hpp"
#include "documents/documents_service.hpp"
#include "mail/mail_service.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace tavrin {
namespace {

// Logging for the terminal commands: everything to logs/tavrin.log, only warnings and worse
// to the terminal so the conversation stays readable.
LogOptions terminal_logging(const Settings& settings) {
    LogOptions log;
    log.stderr_level = spdlog::level::warn;
    log.file = settings.log_dir() / "tavrin.log";
    configure_logging(log);
    return log;
}

}  // namespace

int run_cli(int argc, char** argv) {
    CLI::App cli{"Tavrin — a desktop day companion.", "tavrin"};
    CommonOptions options;
    std::vector<std::string> words;
    add_common_options(cli, options);
    auto* ask = cli.add_subcommand("ask", "Answer one request and exit, e.g. tavrin ask \"what's next\"");
    ask->add_option("text", words, "The request")->required();
    auto* chat = cli.add_subcommand("chat", "Talk with Tavrin in the terminal (Ctrl-D or \"quit\" to leave)");
    auto* status = cli.add_subcommand(
        "status", "Show the data folder, calendar sources, accounts and background jobs");
    CalendarCommand calendar;
    add_calendar_command(cli, calendar);
    MailCommand mail;
    add_mail_command(cli, mail);
    ContactsCommand contacts;
    add_contacts_command(cli, contacts);
    MessagingCommand messaging;
    add_messaging_commands(cli, messaging);
    DocumentsCommand documents;
    add_documents_command(cli, documents);
    // At most one top-level subcommand is accepted. None at all is valid too and means the desktop
    // program.
    cli.require_subcommand(0, 1);
    // A value means the run is already decided, for example by bad usage, and is the exit status.
    // It is returned before settings are read or logging is set up.
    if (const std::optional<int> done = parse_common(cli, options, argc, argv)) return *done;
    try {
        // A new top-level subcommand must be added to this condition as well, or choosing it would
        // start the desktop program.
        if (!*ask && !*chat && !*status && !calendar_command_chosen(calendar) && !*mail.command &&
            !*contacts.command && !messaging_command_chosen(messaging) && !*documents.command) {
            // The desktop program checks for a graphical session itself and comes back as
            // `tavrin chat` when there is none; this program never loads the GUI toolkit.
            exec_sibling_program(kDesktopProgram, std::vector<std::string>(argv + 1, argv + argc));
        }
        prepare_environment();
        Settings settings = get_settings();
        // Has to come before `settings` is moved into the Runtime, since it reads the log folder
        // from it. The options are kept because the terminal chat takes them.
        const LogOptions logging = terminal_logging(settings);
        // The chat services' verbs need their own files only, not the whole runtime.
        if (messaging_command_chosen(messaging)) {
            settings.ensure_dirs();
            return run_messaging_command(settings, messaging, std::cin, std::cout, std::cerr);
        }
        Runtime runtime(std::move(settings));
        if (calendar_command_chosen(calendar)) {
            // The status is stored first so that the runtime is closed after the verb has finished
            // and before returning. A std::exception from close() still reaches the catch below
            // and gives status 1.
            const int status = run_calendar_command(runtime.calendar(), calendar, std::cout, std::cerr);
            runtime.close();
            return status;
        }
        if (*mail.command) {
            const int status = run_mail_command(runtime.mail(), runtime.address_book(), mail,
                                                 std::cout, std::cerr);
            runtime.close();
            return status;
        }
        if (*contacts.command) {
            const int status =
                run_contacts_command(runtime.contacts(), contacts, std::cout, std::cerr);
            runtime.close();
            return status;
        }
        if (*documents.command) {
            // Starts as failure, so a null documents service ends with status 1 without running a
            // verb. The last argument tests the error stream because the progress line goes there;
            // redirecting standard output alone does not turn it off.
            int status = 1;
            if (DocumentsService* index = runtime.documents())
                status = run_documents_command(*index, documents, std::cout, std::cerr,
                                               ::isatty(STDERR_FILENO) != 0);
            runtime.close();
            return status;
        }
        if (*status) {
            write_status(runtime.status(), std::cout);
            runtime.close();
            return 0;
        }
        // The request may come unquoted: `tavrin ask what is next` arrives as three words and is
        // joined to "what is next".
        if (*ask) {
            // Replies and stored items may hold anything; the terminal gets only printable text.
            std::cout << printable_for_terminal(runtime.terminal().ask(join(words, " "))) << '\n';
            runtime.close();
            return 0;
        }
        // Only `chat` is left here, as the other subcommands have returned above.
        int status = run_terminal_chat(runtime.terminal(), logging);
        runtime.close();
        return status;
    } catch (const std::exception& e) {
        std::cerr << "tavrin: " << e.what() << '\n';
        return 1;
    }
}

}  // namespace tavrin
