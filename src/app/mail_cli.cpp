/*
 * Registers the mail and contacts verbs with the argument parser and runs the chosen one. The add
 * functions store the parser's subcommand pointers in the command structs; the run functions test
 * those pointers to learn which verb was given, so registration and parsing must both come first.
 * Text from the services passes through printable_for_terminal before it is written, and each run
 * function returns 0 or 1 for the outcome.
 */
#include "app/mail_cli.hpp"

#include <CLI/CLI.hpp>

#include <ostream>

#include "contacts/commands.hpp"
#include "contacts/contacts_service.hpp"
#include "mail/mail_service.hpp"
#include "util/text.hpp"

namespace tavrin {

namespace {

// As many inbox messages as the local engine's triage shows.
constexpr int kTriageLimit = 12;
constexpr int kFindLimit = 8;

}  // namespace

void add_mail_command(CLI::App& cli, MailCommand& command) {
    command.command = cli.add_subcommand("mail", "Mail in the terminal: triage");
    command.command->require_subcommand(1);
    command.triage = command.command->add_subcommand(
        "triage", "Rank the recent inbox messages of the connected mail accounts");
}

void add_contacts_command(CLI::App& cli, ContactsCommand& command) {
    command.command = cli.add_subcommand("contacts", "Contacts in the terminal: sync, list, find");
    command.command->require_subcommand(1);
    command.sync =
        command.command->add_subcommand("sync", "Bring in the Google and Outlook 365 contacts");
    command.list = command.command->add_subcommand("list", "Summarise the contact list and notes");
    command.find =
        command.command->add_subcommand("find", "Find contacts by name, e-mail, company or phone");
    // required() makes the parser reject a bare `find`, so words has at least one entry when the
    // verb runs.
    command.find->add_option("text", command.words, "What to look for")->required();
}

// With triage as the sole verb and the parser demanding one, the command argument has nothing to
// tell and stays unnamed.
int run_mail_command(MailService& mail, AddressBook* people, const MailCommand&, std::ostream& out,
                     std::ostream& err) {
    if (!mail.connected()) {
        err << MAIL_NOT_CONNECTED << '\n';
        return 1;
    }
    out << printable_for_terminal(mail.triage_inbox(kTriageLimit, people)) << '\n';
    return 0;
}

int run_contacts_command(ContactsService& contacts, const ContactsCommand& command,
                         std::ostream& out, std::ostream& err) {
    if (*command.sync) {
        const auto counts = contacts.sync_all();
        const std::string line = printable_for_terminal(contacts_sync_text(counts));
        // One provider that synced is enough. Counts of -1 and 0 print the line on `out` and
        // return 0, as 0 is a success that counted nothing; -1 and -1, or no counts at all, fall
        // through to the error below.
        for (const auto& [provider, count] : counts) {
            if (count >= 0) {
                out << line << '\n';
                return 0;
            }
        }
        err << line << '\n'
            << "No contacts were synchronised. Connect an account with `tavrin connect google` or "
               "`tavrin connect outlook365` and try again; for one that is connected, the log "
               "(logs/tavrin.log in the data folder) says what failed.\n";
        return 1;
    }
    if (*command.list) {
        out << printable_for_terminal(contacts.crm_summary()) << '\n';
        return 0;
    }
    // Only `find` is left here. The shell split its text into words, so they are joined again:
    // `find Ann Lee` searches for "Ann Lee", as the quoted form does.
    const std::string query = trim(join(command.words, " "));
    const auto hits = contacts.search(query, kFindLimit);
    if (hits.empty()) {
        err << printable_for_terminal(no_contacts_text(query)) << '\n';
        return 1;
    }
    out << printable_for_terminal(contact_lines(hits)) << '\n';
    return 0;
}

}  // namespace tavrin
