// The mail commands of the local engine: the inbox triage, sending an e-mail, answering a recent
// message ("reply to …") and the e-mail draft template. Without a mail service the inbox and send
// sentences answer "Mail service unavailable." and drafts are still written.
#pragma once

namespace tavrin {

class CommandRegistry;
class MailService;

// "send email to Jordan …" and drafts go to the address the AddressBook offered through the
// registry has for Jordan, when one is offered.
void register_mail_commands(CommandRegistry& commands, MailService* mail);

}  // namespace tavrin
