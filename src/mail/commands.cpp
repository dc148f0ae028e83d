#include "mail/commands.hpp"

#include <optional>
#include <string>

#include "commands/command_registry.hpp"
#include "commands/mail_sentences.hpp"
#include "contacts/contacts_service.hpp"
#include "db/sqlite.hpp"
#include "mail/mail_service.hpp"
#include "mail/triage.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace tavrin {

namespace {

constexpr int kInboxLimit = 12;

std::optional<std::string> inbox(MailService& mail, const CommandRequest& r) {
    if (contains_any(r.lower, {"send email", "email send", "reply to ", "draft email",
                               "write email", "compose email"}) ||
        !contains_any(r.lower, {"triage inbox", "check inbox", "inbox triage", "unread mail",
                                "check email", "check my email", "show inbox", "my inbox",
                                "what's in my inbox", "whats in my inbox"}))
        return std::nullopt;
    try {
        return mail.triage_inbox(kInboxLimit);
    } catch (const OutsideTransactionRequired&) {
        throw;
    } catch (const std::exception& e) {
        return std::string("Inbox triage failed: ") + e.what();
    }
}

std::optional<std::string> send(MailService& mail, ContactsService* contacts,
                                const CommandRequest& r) {
    if (!contains(r.lower, "send email") && r.lower.rfind("email send", 0) != 0)
        return std::nullopt;
    static const Regex send_form(R"(send email\s+to\s+(.+?)\s+subject\s+(.+?)\s+body\s+(.+)$)",
                                 Regex::kCaseBlind | Regex::kDotAll);
    static const Regex email_send_form(
        R"(email send\s+to\s+(.+?)\s+subject\s+(.+?)\s+body\s+(.+)$)",
        Regex::kCaseBlind | Regex::kDotAll);
    auto found = send_form.search(r.text);
    if (!found) found = email_send_form.search(r.text);
    if (!found) {
        return std::string("To send: “send email to ") + MAIL_EXAMPLE_ADDRESS +
               " subject Hello body Your message…”\n"
               "Or draft first: “draft email to Jordan about rescheduling”, then send.\n"
               "(Workspace → Connect Google or Outlook first.)";
    }
    std::string to = trim(found->str(1));
    const std::string subject = trim(found->str(2));
    const std::string body = trim(found->str(3));
    // A name goes to the address the contact list has for it.
    if (contacts && !contains(to, "@")) {
        const auto hits = contacts->search(to, 1);
        if (hits.empty() || hits.front().email.empty())
            return "No email on file for “" + to + "”. Sync contacts or use a full address (" +
                   MAIL_EXAMPLE_ADDRESS + ").";
        to = hits.front().email;
    }
    try {
        return mail.send_email(to, subject, body);
    } catch (const OutsideTransactionRequired&) {
        throw;
    } catch (const std::exception& e) {
        const std::string error = e.what();
        const std::string lower = to_lower(error);
        if (contains(error, "403") || contains(lower, "insufficient") || contains(lower, "scope")) {
            return "Send failed (permissions): " + error +
                   "\nOpen Workspace → Connect Google again so Gmail send scope is granted.";
        }
        return "Send failed: " + error;
    }
}

}  // namespace

void register_mail_commands(CommandRegistry& commands, MailService& mail,
                            ContactsService* contacts) {
    CommandSet set{.name = "mail"};
    set.steps.push_back(
        {{CommandStage::lookup, 40}, [&mail](const CommandRequest& r) { return inbox(mail, r); }});
    set.steps.push_back({{CommandStage::action, 20}, [&mail, contacts](const CommandRequest& r) {
                             return send(mail, contacts, r);
                         }});
    describe_mail_commands(set);
    commands.add(std::move(set));
}

}  // namespace tavrin
