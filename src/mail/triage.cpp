/*
 * Rates a message by looking for fixed words in its lower-cased subject, snippet and sender,
 * adjusts the rating with the user's contacts and event titles, and prints a ranked list as text.
 * add_triage_contact fills the contact half of the context that triage_score reads; both
 * lower-case their text because matching is plain equality or substring search. triage_text
 * neither scores nor sorts: it takes the list in the order given and flags entries by the score
 * already stored in them.
 */
#include "mail/triage.hpp"

#include <algorithm>
#include <initializer_list>
#include <map>

#include <fmt/format.h>

#include "util/regex.hpp"
#include "util/text.hpp"

namespace tavrin {

namespace {

// Compiled at the first call and shared by later ones. Blanks and angle brackets are outside both
// character classes, so the match is the bare address even when the sender also carries a display
// name.
const Regex& address_pattern() {
    static const Regex pattern(R"([\w.+-]+@[\w.-]+)");
    return pattern;
}

bool has_any(std::string_view haystack, std::initializer_list<std::string_view> words) {
    return contains_any(haystack, words);
}

// Blank-separated words of a text, empty pieces left out.
std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() &&
               (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
            ++i;
        std::size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\n' &&
               text[i] != '\r')
            ++i;
        if (i > start) out.emplace_back(text.substr(start, i - start));
    }
    return out;
}

}  // namespace

void add_triage_contact(TriageContext& context, std::string_view name, std::string_view email) {
    const std::string address = to_lower(trim(email));
    if (!address.empty()) context.addresses.push_back(address);
    const std::string full = to_lower(trim(name));
    if (!full.empty()) {
        context.names.push_back(full);
        auto words = words_of(full);
        // A one-word name is stored twice. That changes no score, since triage_score stops at the
        // first name that matches.
        if (!words.empty() && utf8_length(words.front()) > 2)
            context.names.push_back(words.front());
    }
}

// The score starts at 1 and a later check may replace the hint of an earlier one, so the order of
// the checks decides which hint is shown. An unread message with "invoice" and no other match gets
// 1 + 8 + 2 = 11 and the priority hint; with "unsubscribe" as well it falls to 7, below
// TRIAGE_ATTENTION, and shows the newsletter hint.
TriageScore triage_score(const MailMessage& message, const TriageContext& context) {
    const std::string subject = to_lower(message.subject);
    const std::string snippet = to_lower(message.snippet);
    const std::string sender = to_lower(message.from);
    const std::string haystack = subject + " " + snippet + " " + sender;

    TriageScore result{1, "FYI / archive candidate"};
    if (has_any(haystack,
                {"urgent", "asap", "action required", "please review", "deadline", "invoice",
                 "overdue", "payment", "contract", "signature", "sign here", "time sensitive"})) {
        result.score += 8;
        result.hint = "Priority — reply or act today";
    }
    if (has_any(haystack,
                {"meeting", "invite", "calendar", "zoom", "teams", "reschedule", "cancel"})) {
        result.score += 4;
        result.hint = "Calendar / meeting related";
    }
    if (has_any(haystack, {"re:", "fw:", "fwd:", "?", "can you", "could you", "please confirm"})) {
        result.score += 3;
        // Tested after the 3 points are added: a lone "?" gives 4 and sets the hint, while a
        // meeting word before it gives 1 + 4 + 3 = 8, so the meeting hint stays.
        if (result.score < TRIAGE_ATTENTION) result.hint = "Likely needs a reply";
    }
    // A message whose read state is unknown counts as read and gets no bonus.
    if (message.unread.value_or(false)) result.score += TRIAGE_UNREAD_BONUS;
    if (has_any(haystack,
                {"newsletter", "unsubscribe", "noreply", "no-reply", "marketing", "promotion"})) {
        result.score -= 4;
        result.hint = "Low priority / newsletter";
    }

    bool known = false;
    if (auto found = address_pattern().search(sender)) {
        const std::string address = found->str();
        if (std::find(context.addresses.begin(), context.addresses.end(), address) !=
            context.addresses.end()) {
            result.score += 5;
            result.hint = "Known contact";
            // Skips the name check below, so a contact known by address gets 5 points and not 5 +
            // 3.
            known = true;
        }
    }
    if (!known) {
        for (const std::string& name : context.names) {
            // The length is checked again because add_triage_contact limits only the first word; a
            // full name of one or two characters is still in the list and would be found inside
            // many unrelated words.
            if (utf8_length(name) > 2 && (contains(sender, name) || contains(subject, name))) {
                result.score += 3;
                if (result.score < TRIAGE_ATTENTION) result.hint = "Matches a CRM contact";
                break;
            }
        }
    }

    // Titles are compared as they stand with the lower-cased haystack, so the caller has to supply
    // them in lower case. At most one title counts, however many match.
    for (const std::string& title : context.event_titles) {
        std::vector<std::string> words;
        for (auto& word : words_of(title)) {
            if (utf8_length(word) > 3) words.push_back(std::move(word));
        }
        if (words.empty()) continue;
        const auto hits = std::count_if(words.begin(), words.end(), [&](const std::string& word) {
            return contains(haystack, word);
        });
        // Half of the longer words, rounded down, must occur: five words need 2 hits and three
        // need 1. A single word gives 0 by the division and is raised to 1, as 0 would let every
        // message match.
        const auto needed =
            std::max<std::ptrdiff_t>(1, static_cast<std::ptrdiff_t>(words.size()) / 2);
        if (hits >= needed) {
            result.score += 4;
            result.hint = "Related to upcoming meeting";
            break;
        }
    }
    return result;
}

std::string mail_display_text(std::string_view text) {
    std::string out = printable_for_terminal(text);
    std::replace_if(
        out.begin(), out.end(), [](char c) { return c == '\n' || c == '\t'; }, ' ');
    return out;
}

std::string triage_snippet(std::string_view snippet) {
    return shorten(snippet, 120);
}

std::string too_large_text(std::size_t too_large) {
    if (too_large == 0) return {};
    return fmt::format("Skipped {} {} too large to read.", too_large,
                       too_large == 1 ? "message" : "messages");
}

std::string triage_text(const std::vector<ScoredMessage>& top, std::size_t total,
                        std::size_t too_large) {
    std::vector<std::string> lines;
    lines.push_back(
        fmt::format("Inbox triage — {} of {} recent (highest priority first):", top.size(), total));
    if (too_large > 0) lines.push_back(too_large_text(too_large));
    const auto urgent = std::count_if(top.begin(), top.end(), [](const ScoredMessage& m) {
        return m.score.score >= TRIAGE_ATTENTION;
    });
    if (urgent > 0) lines.push_back(fmt::format("Needs attention: {}", urgent));

    // A vector of pairs instead of a map, so the providers are listed in the order they first
    // appear in the ranking.
    std::vector<std::pair<std::string, int>> sources;
    for (const ScoredMessage& item : top) {
        const MailMessage& m = item.message;
        const std::string provider = m.provider.empty() ? "mail" : mail_display_text(m.provider);
        // Cleaned before trimming, so line breaks at the ends have become blanks that trim
        // removes, and a subject of nothing but such characters still gets the placeholder.
        std::string subject = shorten(trim(mail_display_text(m.subject)), 120);
        if (subject.empty()) subject = "(no subject)";
        std::string sender = shorten(trim(mail_display_text(m.from)), 80);
        if (sender.empty()) sender = "unknown";
        lines.push_back(fmt::format("• {}[{}] {} — from {}",
                                    item.score.score >= TRIAGE_ATTENTION ? "⚠ " : "", provider,
                                    subject, sender));
        lines.push_back("  → " + item.score.hint);
        const std::string snippet = trim(mail_display_text(m.snippet));
        if (!snippet.empty()) lines.push_back("  " + triage_snippet(snippet));

        auto seen = std::find_if(sources.begin(), sources.end(),
                                 [&](const auto& entry) { return entry.first == provider; });
        if (seen == sources.end())
            sources.emplace_back(provider, 1);
        else
            ++seen->second;
    }
    std::vector<std::string> counts;
    for (const auto& [provider, count] : sources)
        counts.push_back(provider + "=" + std::to_string(count));
    lines.push_back("Sources: " + join(counts, ", "));
    lines.push_back(std::string("Tip: “reply to <subject or sender> about …” drafts from context; "
                                "“send email to ") +
                    MAIL_EXAMPLE_ADDRESS + " subject … body …” sends.");
    return join(lines, "\n");
}

}  // namespace tavrin
