// The mail commands of the local engine: the inbox triage and sending an e-mail. They take the
// place of the set that said mail was unavailable, with the same phrases and help line.
#pragma once

namespace tavrin {

class CommandRegistry;
class ContactsService;
class MailService;

// With contacts, "send email to Jordan …" goes to the address the contact list has for Jordan.
void register_mail_commands(CommandRegistry& commands, MailService& mail,
                            ContactsService* contacts = nullptr);

}  // namespace tavrin
