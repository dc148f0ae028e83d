// `tavrin mail …` and `tavrin contacts …`: mail and contacts for people without a desktop. Each
// verb prints what the local engine would answer for the same request.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace tavrin {

class AddressBook;

class ContactsService;
class MailService;

struct MailCommand {
    CLI::App* command = nullptr;  // the `mail` subcommand
    CLI::App* triage = nullptr;
};

struct ContactsCommand {
    CLI::App* command = nullptr;  // the `contacts` subcommand
    CLI::App* sync = nullptr;
    CLI::App* list = nullptr;
    CLI::App* find = nullptr;
    std::vector<std::string> words;  // what `find` looks for
};

void add_mail_command(CLI::App& cli, MailCommand& command);
void add_contacts_command(CLI::App& cli, ContactsCommand& command);

// `mail triage`: the inbox triage on `out` (with the people on file ranked as known); 0.
int run_mail_command(MailService& mail, AddressBook* people, const MailCommand& command, std::ostream& out,
                     std::ostream& err);
// `contacts sync`: the providers' counts, on `out` with 0 when one of them synced, else on `err`
// with 1. `contacts list`: the CRM summary; 0. `contacts find TEXT`: the matching contacts on
// `out` with 0, or "No contacts matching “TEXT”." on `err` with 1.
int run_contacts_command(ContactsService& contacts, const ContactsCommand& command,
                         std::ostream& out, std::ostream& err);

}  // namespace tavrin
