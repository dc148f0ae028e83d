// The chat services and the sentences that drive them: "check slack", "send slack to #general
// hello team", "whatsapp +1 555 123 4567 running late", "open whatsapp to +1555… about lunch".
#pragma once

#include <optional>
#include <string>

#include "config/settings.hpp"
#include "messaging/slack_connector.hpp"
#include "messaging/whatsapp_connector.hpp"

namespace tavrin {

class MessagingService {
  public:
    explicit MessagingService(const Settings& settings);

    SlackConnector& slack() { return slack_; }
    WhatsAppConnector& whatsapp() { return whatsapp_; }

    // "Slack ✓ · WhatsApp — not connected".
    std::string status_blurb() const;
    std::string slack_recent(int limit = 8);
    std::string whatsapp_status() const;

    // The reply to a messaging sentence, or absent when the text is none. The services'
    // failures (not connected, no such channel or person, a bad number, a refusal) are thrown
    // with their text for the user.
    std::optional<std::string> handle_command(const std::string& text);

  private:
    SlackConnector slack_;
    WhatsAppConnector whatsapp_;
};

}  // namespace tavrin
