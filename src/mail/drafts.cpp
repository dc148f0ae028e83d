/*
 * Builds an e-mail draft from one sentence by peeling parts off it until only the topic remains.
 * The trigger phrase goes first, then the recipient with its linking word, then stray punctuation
 * and a leading article. The topic is set into a fixed polite frame, the subject is picked by
 * keyword, and polish_email tidies both. When an address is known, the reply ends with a sentence
 * that the send command can read back.
 */
#include "mail/drafts.hpp"

#include <utility>
#include <vector>

#include "commands/offers.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace tavrin {
namespace {

// The text with its first letter upper-cased.
std::string capitalize(const std::string& text) {
    // Takes a whole UTF-8 character, not a byte, so a first letter such as "é" is not split.
    std::string first = utf8_prefix(text, 1);
    return to_upper(first) + text.substr(first.size());
}

// Every non-overlapping occurrence, left to right.
std::string replace_every(std::string text, std::string_view from, std::string_view to) {
    // `from` must not be empty: an empty match would leave `pos` where it is and the loop would
    // never end. Replaced text is not scanned again.
    std::string out;
    std::size_t pos = 0;
    for (std::size_t hit; (hit = text.find(from, pos)) != std::string::npos;
         pos = hit + from.size()) {
        out.append(text, pos, hit - pos);
        out.append(to);
    }
    out.append(text, pos);
    return out;
}

}  // namespace

// `lower` must be the lower-cased `text`: triggers and subject keywords are sought in `lower`,
// while the wording of the draft is cut from `text` to keep its capitals.
std::optional<std::string> email_draft(const std::string& text, const std::string& lower,
                                       AddressBook* people) {
    static const std::vector<std::string> triggers{"draft email", "write email", "compose email",
                                                   "email to", "draft a reply"};
    bool triggered = false;
    for (const auto& trigger : triggers)
        triggered = triggered || contains(lower, trigger);
    if (!triggered) return std::nullopt;

    static const Regex trigger_pattern(
        "draft email|write email|compose email|email to|draft a reply", Regex::kCaseBlind);
    std::string hint = trigger_pattern.replace_all(text, "");

    // The linking word is swallowed with the name, so " to Jordan about rescheduling" leaves just
    // "rescheduling" as the topic.
    static const Regex to_pattern(
        R"(\bto\s+([A-Za-z][\w.']*)\b(?:\s+(about|regarding|re|canceling|cancelling|cancel|for|on))?)",
        Regex::kCaseBlind);
    // A full address after "to" is taken whole: it is where the draft goes, and its name part
    // would otherwise greet "Hi jordan," and leave "@example.com" in the body.
    static const Regex to_address(
        R"(\bto\s+([\w.+'-]+@[\w-]+(?:\.[\w-]+)+)(?:\s+(about|regarding|re|canceling|cancelling|cancel|for|on)\b)?)",
        Regex::kCaseBlind);
    std::string recipient, address;
    if (auto m = to_address.search(hint)) {
        // No name is set for a full address, so the greeting is a plain "Hi,".
        address = m->str(1);
        hint = hint.substr(0, m->start()) + hint.substr(m->end());
    } else if (auto m = to_pattern.search(hint)) {
        recipient = trim(m->str(1));
        hint = hint.substr(0, m->start()) + hint.substr(m->end());
        // A name the contact list knows with an address: greeted in full, and sendable.
        if (people) {
            // A name that is unknown or has no address is still greeted as typed, but the draft
            // then carries no send line.
            if (auto person = people->find_person(recipient); person && !person->email.empty()) {
                address = person->email;
                recipient = person->name;
            }
        }
    }
    // Also drops the punctuation left by the cuts, as in "draft email: see you at noon".
    hint = trim(trim(hint), " :-\n");
    static const Regex article(R"(^an? )", Regex::kCaseBlind);
    hint = article.replace_all(hint, "");
    if (hint.empty()) hint = "following up on our conversation";

    // The first match wins, so the order matters: "cancel the meeting" becomes "Canceling our
    // meeting", not "Meeting update".
    std::string subject = contains(lower, "cancel")  ? "Canceling our meeting"
                          : contains(lower, "thank") ? "Thank you"
                          : contains(lower, "meeting") || contains(lower, "reschedul")
                              ? "Meeting update"
                              : "Following up";
    std::string body = (recipient.empty() ? std::string("Hi,") : "Hi " + recipient + ",") +
                       "\n\nI hope you're doing well. " + capitalize(hint) +
                       "\n\nPlease let me know if you have any questions.\n\nBest regards";
    EmailText polished = polish_email(subject, body);
    std::string reply =
        "Here's a professional draft — opening Compose so you can edit and send:\n\nSubject: " +
        polished.subject + "\n\n" + polished.body;
    // Follows the "send email to … subject … body …" form that the send command parses. The three
    // keywords and their order must match its pattern.
    if (!address.empty())
        reply += "\n\nTo send via Tavrin: send email to " + address + " subject " +
                 polished.subject + " body " + polished.body;
    return reply;
}

EmailText polish_email(std::string_view subject, std::string_view body) {
    std::string text = " " + std::string(body) + " ";
    static const std::pair<std::string_view, std::string_view> fixes[] = {
        {" i ", " I "},          {" im ", " I'm "},     {" i've ", " I've "},
        {" dont ", " don't "},   {" cant ", " can't "}, {" wont ", " won't "},
        {" thats ", " that's "}, {" its ", " it's "},   {"  ", " "},
    };
    for (const auto& [from, to] : fixes)
        text = replace_every(text, from, to);
    text = trim(text);
    // The empty test must come first, because back() on an empty string is undefined.
    if (text.empty() || (text.back() != '.' && text.back() != '!' && text.back() != '?'))
        text += ".";
    std::string clean_subject = trim(subject);
    if (clean_subject.empty()) clean_subject = "Following up";
    return {capitalize(clean_subject), text};
}

}  // namespace tavrin
