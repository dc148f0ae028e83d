// The contacts commands of the local engine: the contacts look-up ("sync contacts", "crm
// summary", "list contacts", "find contact …", "who is …") and notes on a contact ("note for
// Jordan: …"). The CRM summary joins the models' context, and the contact list is offered to the
// other subsystems as an AddressBook. Without a service the look-up answers "Contacts service
// unavailable.".
#pragma once

#include <map>
#include <string>
#include <vector>

#include "contacts/contact_table.hpp"

namespace tavrin {

class CommandRegistry;
class ContactsService;

void register_contacts_commands(CommandRegistry& commands, ContactsService* contacts);

// The answers the commands and the terminal verbs share.
// "Contacts sync: google=3, outlook_graph=-1".
std::string contacts_sync_text(const std::map<std::string, int>& counts);
// "Contacts:" and one "• {name} — {email} ({company})" line per contact.
std::string contact_lines(const std::vector<Contact>& hits);
// "No contacts matching “{query}”."
std::string no_contacts_text(const std::string& query);

}  // namespace tavrin
