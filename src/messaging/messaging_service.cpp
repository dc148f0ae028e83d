/*
 * Recognises a chat sentence by regular expressions and passes its parts to the Slack or WhatsApp
 * connector. handle_command tries the forms in a fixed order and the first one that fits decides
 * the reply. The connection state is asked of the connectors each time and not stored here.
 */
#include "messaging/messaging_service.hpp"

#include "util/regex.hpp"
#include "util/text.hpp"

namespace tavrin {

MessagingService::MessagingService(const Settings& settings)
    : slack_(settings), whatsapp_(settings) {}

std::string MessagingService::status_blurb() const {
    return std::string(slack_.connected() ? "Slack ✓" : "Slack — not connected") + " · " +
           (whatsapp_.connected() ? "WhatsApp ✓" : "WhatsApp — not connected");
}

std::string MessagingService::slack_recent(int limit) { return slack_.recent(limit); }

std::string MessagingService::whatsapp_status() const { return whatsapp_.status(); }

std::optional<std::string> MessagingService::handle_command(const std::string& text_in) {
    static const Regex slack_read(R"(\b(slack recent|recent slack|check slack|slack inbox|triage slack)\b)",
                                  Regex::kCaseBlind | Regex::kDotAll);
    static const Regex whatsapp_state(R"(\b(whatsapp status|check whatsapp|whatsapp connected)\b)",
                                      Regex::kCaseBlind | Regex::kDotAll);
    static const Regex slack_send(R"(^(?:send\s+)?slack(?:\s+to)?\s+(\S+)\s+(.+)$)",
                                  Regex::kCaseBlind | Regex::kDotAll);
    static const Regex whatsapp_send(R"(^(?:send\s+)?whatsapp(?:\s+to)?\s+(\+?[\d\s().-]{8,})\s+(.+)$)",
                                     Regex::kCaseBlind | Regex::kDotAll);
    static const Regex whatsapp_draft(
        R"(^open\s+whatsapp\s+(?:to\s+)?(\+?[\d\s().-]{8,})(?:\s+(?:about|re|:)\s+(.+))?$)",
        Regex::kCaseBlind | Regex::kDotAll);

    // The send and draft forms are matched against the trimmed text and not the lower-cased copy,
    // so the message keeps its capitals and a Slack conversation id stays recognisable to resolve.
    const std::string text = trim(text_in);
    const std::string lower = to_lower(text);
    // Has to come before the send form: "slack recent messages" would otherwise be read as the
    // message "messages" for a target called "recent".
    if (slack_read.search(lower)) return slack_.recent(8);
    if (whatsapp_state.search(lower)) return whatsapp_.status();
    if (auto m = slack_send.full_match(text)) {
        const std::string message = trim(m->str(2));
        // In "slack hello to bob" the pattern takes "hello" as the target and "to bob" as the
        // message; such a sentence is declined instead of sent.
        if (to_lower(message).starts_with("to ")) return std::nullopt;
        // Not connected is an answer, not a failure.
        if (!slack_.connected()) return std::string(SLACK_NOT_CONNECTED);
        return slack_.send(m->str(1), message);
    }
    if (auto m = whatsapp_send.full_match(text)) {
        if (!whatsapp_.connected()) return std::string(WHATSAPP_NOT_CONNECTED);
        return whatsapp_.send(m->str(1), trim(m->str(2)));
    }
    // Drafts are not held back by a connected() check here, unlike sends. The topic is optional,
    // and without one open_draft gets an empty string.
    if (auto m = whatsapp_draft.full_match(text))
        return whatsapp_.open_draft(m->str(1), m->has(2) ? m->str(2) : std::string());
    return std::nullopt;
}

}  // namespace tavrin
