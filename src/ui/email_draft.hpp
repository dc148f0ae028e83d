// Reading an e-mail draft out of an assistant reply, and the other text decisions of the chat
// window that need no widgets.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

struct EmailDraft {
    std::string to;
    std::string subject;
    std::string body;

    bool operator==(const EmailDraft&) const = default;
};

// Recipient, subject and body of a draft.
//  1. A send command anywhere in the text ("send email to ADDR subject SUBJ body BODY", any
//     letter case, across lines) wins: the three parts, trimmed.
//  2. Otherwise the body is the whole text, trimmed; the first "To:" line gives the recipient;
//     the first "Subject:" line gives the subject and the body becomes what follows that line,
//     up to a "To send via Tavrin:" line, trimmed.
EmailDraft parse_email_draft(std::string_view text);

// True when a reply reads like an e-mail draft: it mentions "subject:" and one of "best
// regards", "hi,", "hello," or "compose" (letter case ignored).
bool looks_like_email_draft(std::string_view reply);

// The research model a request names while live research is on: "sonar-deep-research" when
// the text holds the word "deep" (any letter case, as a whole word), else "sonar-pro".
std::string research_model_for(std::string_view text);

}  // namespace tavrin
