/*
 * Recognises mail sentences by their phrases and turns them into inbox triage, a sent message, a
 * reply draft or a plain draft. Each step in the registry returns nothing for a sentence that is
 * not its own, and otherwise the text to show. A reply is built in two stages: the mail service
 * supplies the context of a recent message, then email_draft writes the answer under it. The
 * address book is looked up in the registry at each request, so one offered after registration is
 * still used.
 */
#include "mail/commands.hpp"

#include <optional>
#include <string>

#include "commands/command_registry.hpp"
#include "commands/offers.hpp"
#include "mail/drafts.hpp"
#include "mail/mail_service.hpp"
#include "mail/sentences.hpp"
#include "mail/triage.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace tavrin {

namespace {

constexpr int kInboxLimit = 12;
constexpr const char* kUnavailable = "Mail service unavailable.";

// The send and draft phrases veto the inbox ones, so "send email to Sam subject Hi body see my
// inbox" is not mistaken for a triage request.
bool asks_inbox(const std::string& lower) {
    return !contains_any(lower, {"send email", "email send", "reply to ", "draft email",
                                 "write email", "compose email"}) &&
           contains_any(lower, {"triage inbox", "check inbox", "inbox triage", "unread mail",
                                "check email", "check my email", "show inbox", "my inbox",
                                "what's in my inbox", "whats in my inbox"});
}

// "send email" counts anywhere in the sentence, "email send" only at its start.
bool asks_send(const std::string& lower) {
    return contains(lower, "send email") || lower.starts_with("email send");
}

// Needs all three parts in the order to, subject, body. A send sentence lacking one gets the usage
// text as its reply, so it is still claimed by this step.
std::optional<std::string> send(MailService& mail, AddressBook* people, const CommandRequest& r) {
    // The first two groups are lazy: the recipient ends at the first " subject " and the subject
    // at the next " body ". The body runs to the end, line breaks included, so it may contain
    // those words again.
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
               "(Connect an account first: `tavrin connect google` or `tavrin connect outlook365`.)";
    }
    std::string to = trim(found->str(1));
    const std::string subject = trim(found->str(2));
    const std::string body = trim(found->str(3));
    // A name goes to the address the contact list has for it.
    if (people && !contains(to, "@")) {
        // Anything without "@" is treated as a contact name, and an unknown contact stops the
        // send. With no address book this block is skipped and the text goes to the mail service
        // as typed.
        const auto person = people->find_person(to);
        if (!person || person->email.empty())
            return "No email on file for “" + to + "”. Sync contacts or use a full address (" +
                   MAIL_EXAMPLE_ADDRESS + ").";
        to = person->email;
    }
    return mail.send_email(to, subject, body);
}

// Sorts a failure by the wording of its error, since only text arrives here. "403", "insufficient"
// or "scope" adds the advice to sign in again; the original error is kept in both replies.
std::string send_failure(std::string_view error_view) {
    const std::string error(error_view);
    const std::string lower = to_lower(error);
    if (contains(error, "403") || contains(lower, "insufficient") || contains(lower, "scope")) {
        return "Send failed (permissions): " + error +
               "\nSign in to Google again (`tavrin connect google`) so Gmail may send.";
    }
    return "Send failed: " + error;
}

// "reply to <subject, sender or words of the message> [about <topic>]": the recent message's
// context and a draft answering it.
std::optional<std::string> reply_draft(MailService& mail, AddressBook* people,
                                       const CommandRequest& r) {
    // "remind me to reply to Sam" asks for a reminder.
    if (r.lower.starts_with("remind me")) return std::nullopt;
    // The lazy first group grows until " about " or the end of the text: "reply to Sam about
    // lunch" gives the query "Sam" and the topic "lunch". Without "about" the topic stays empty
    // and is filled in further down.
    static const Regex form(
        R"((?:reply to|draft a reply to|draft reply to)\s+(.+?)(?:\s+about\s+(.+))?$)",
        Regex::kCaseBlind | Regex::kDotAll);
    std::string query, topic;
    if (auto m = form.search(r.text)) {
        query = trim(m->str(1));
        topic = trim(m->str(2));
    } else if (contains(r.lower, "draft a reply")) {
        static const Regex lead(R"(^.*?draft a reply\s*)", Regex::kCaseBlind | Regex::kDotAll);
        // Strips everything up to and including the phrase: "please draft a reply for Sam"
        // searches for "for Sam". When nothing is left, the whole sentence becomes the query.
        query = lead.replace_all(r.text, "");
        if (query.empty()) query = r.text;
    } else {
        return std::nullopt;
    }
    // The mail service reports a failed search as ordinary text, told apart only by these
    // openings. Rewording those messages there means changing this test too, or a draft would be
    // appended to an error.
    const std::string context = mail.reply_draft_context(query);
    if (context.starts_with("No ") || context.starts_with("Could not") ||
        context.starts_with("Provide"))
        return context;
    std::optional<std::string> subject;
    for (const std::string& line : split(context, "\n")) {
        if (to_lower(line).starts_with("subject:")) {
            // Cuts at the first colon only, so "Subject: Re: lunch" keeps "Re: lunch".
            subject = trim(line.substr(line.find(':') + 1));
            break;
        }
    }
    // The colon right after "to" matters: email_draft looks for "to" followed by a space and a
    // name, so the word after this one is not taken as the recipient.
    if (topic.empty()) topic = "replying to: " + (subject ? *subject : query);
    // Starts with one of email_draft's triggers, without which it would return no draft.
    const std::string text = "draft a reply about " + topic;
    return trim(context + "\n\n" + email_draft(text, to_lower(text), people).value_or(""));
}

}  // namespace

// `mail` may be null. The steps keep the pointer and a reference to the registry, so both must
// outlive every request, and the registry must stay at the same address.
void register_mail_commands(CommandRegistry& commands, MailService* mail) {
    CommandSet set{.name = "mail"};
    set.steps.push_back({{CommandStage::lookup, 40},
                         [mail, &commands](const CommandRequest& r) -> std::optional<std::string> {
                             // The sentence is tested before the service, so the unavailable reply
                             // goes only to those who asked about mail.
                             if (!asks_inbox(r.lower)) return std::nullopt;
                             if (!mail) return std::string(kUnavailable);
                             return mail->triage_inbox(kInboxLimit, commands.find<AddressBook>());
                         },
                         reply_failure_with("Inbox triage failed: ")});
    set.steps.push_back({{CommandStage::action, 20},
                         [mail, &commands](const CommandRequest& r) -> std::optional<std::string> {
                             if (!asks_send(r.lower)) return std::nullopt;
                             if (!mail) return std::string(kUnavailable);
                             return send(*mail, commands.find<AddressBook>(), r);
                         },
                         send_failure});
    // After the tasks and reminders, so that "add a task to reply to Sam" and "every Monday at 9
    // reply to the team" are theirs.
    if (mail)
        set.steps.push_back(
            {{CommandStage::action, 57}, [mail, &commands](const CommandRequest& r) {
                 return reply_draft(*mail, commands.find<AddressBook>(), r);
             }});
    // Has to run before the set is moved into the registry on the next line.
    describe_mail_commands(set);
    commands.add(std::move(set));

    // The template answers only when the local model could not.
    CommandSet drafts{.name = "email_drafts"};
    // Needs no mail service, so drafts are registered either way.
    drafts.steps.push_back({{CommandStage::drafting, 10}, [&commands](const CommandRequest& r) {
                                return email_draft(r.text, r.lower, commands.find<AddressBook>());
                            }});
    drafts.local_phrases = {"draft email", "write email", "compose email", "draft a reply"};
    drafts.local_patterns = {
        R"(^(draft email|write email|compose email|email to|draft a reply)\b)"};
    commands.add(std::move(drafts));
}

}  // namespace tavrin
