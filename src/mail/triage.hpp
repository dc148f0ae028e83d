// Inbox triage as pure functions: the score and hint of one message against what the user's
// contacts and upcoming events make important, and the triage text of a ranked list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mail/mail_message.hpp"

namespace tavrin {

// What makes a message matter beyond its own words.
struct TriageContext {
    std::vector<std::string> addresses;     // contact e-mail addresses, trimmed, lower-case
    std::vector<std::string> names;         // contact names and their first words, lower-case
    std::vector<std::string> event_titles;  // upcoming event titles in start order, lower-case
};

struct TriageScore {
    int score = 1;
    std::string hint;
};

inline constexpr int TRIAGE_ATTENTION = 8;  // a score this high is flagged
inline constexpr int TRIAGE_UNREAD_BONUS = 2;

TriageScore triage_score(const MailMessage& message, const TriageContext& context);

// The contact half of the context: each address and name trimmed and lower-cased, and the first
// word of a name when it is longer than 2 characters. Empty texts are left out.
void add_triage_contact(TriageContext& context, std::string_view name, std::string_view email);

// The snippet as a triage line shows it: the first 117 characters and "..." when it is longer
// than 120 characters.
std::string triage_snippet(std::string_view snippet);

// A text from a message as one line a terminal shows as it is: control characters dropped,
// line breaks and tabs made blanks, malformed UTF-8 replaced.
std::string mail_display_text(std::string_view text);

struct ScoredMessage {
    MailMessage message;
    TriageScore score;
};

// The triage text for `top` (already ranked) out of `total` collected messages; `too_large`
// messages that could not be read for their size are counted in it.
std::string triage_text(const std::vector<ScoredMessage>& top, std::size_t total,
                        std::size_t too_large = 0);
// The line that counts messages left out for their size ("" for none).
std::string too_large_text(std::size_t too_large);

// The example address the usage texts show.
inline constexpr const char* MAIL_EXAMPLE_ADDRESS = "name@example.com";

}  // namespace tavrin
