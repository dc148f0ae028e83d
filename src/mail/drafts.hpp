// E-mail drafts from a sentence ("draft email to Jordan about rescheduling"): a greeting, the
// topic in a polite frame, and a send line when the recipient's address is known.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

class AddressBook;

struct EmailText {
    std::string subject;
    std::string body;
};

// The subject trimmed and capitalised ("Following up" when empty); the body with common
// lower-case slips fixed (" i " → " I ", " dont " → " don't ", …) and a closing full stop.
EmailText polish_email(std::string_view subject, std::string_view body);

// The draft reply for a sentence holding a draft trigger ("draft email", "write email",
// "compose email", "email to", "draft a reply"), or absent without one. A recipient named after
// "to" is looked up in the address book when there is one: greeted in full, and sendable.
std::optional<std::string> email_draft(const std::string& text, const std::string& lower,
                                       AddressBook* people);

}  // namespace tavrin
