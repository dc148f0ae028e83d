// WhatsApp two ways: text messages through the WhatsApp Business Cloud API (Meta's Graph API,
// v21.0) from a business number the user owns, with the access token and phone number id kept
// in whatsapp_cloud.json in the data folder (sealed with the user's key; a plain file from an
// earlier install is still read); and drafts opened in the personal WhatsApp through its
// click-to-chat link in the browser (nothing is read or sent there).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/settings.hpp"
#include "platform/protection.hpp"

namespace tavrin {

inline constexpr const char* WHATSAPP_CONFIG_FILE = "whatsapp_cloud.json";
inline constexpr const char* WHATSAPP_NOT_CONNECTED =
    "Connect WhatsApp Cloud API first, or use “open whatsapp to <number> about …” to draft in the "
    "personal WhatsApp app.";

class WhatsAppError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The decimal digits of a text: "+1 (555) 123-4567" → "15551234567".
std::string digits_only(std::string_view text);

class WhatsAppConnector {
  public:
    using OpenAddress = std::function<void(const std::string& address)>;

    explicit WhatsAppConnector(Settings settings);

    // How a draft's link reaches the browser (tests look at it instead).
    void set_open_address(OpenAddress open);
    void set_protector(DataProtector protector);

    bool connected() const;
    // Saves the credentials, verifies them with the service and says so. Throws WhatsAppError.
    std::string connect(const std::string& access_token, const std::string& phone_number_id,
                        const std::string& display_phone = {});
    std::string status() const;
    // Sends `text` to the number; the confirmation. Throws WhatsAppError.
    std::string send(const std::string& number, const std::string& text);
    // Opens a personal WhatsApp draft to the number; the confirmation. Throws WhatsAppError.
    std::string open_draft(const std::string& number, const std::string& text);

  private:
    nlohmann::json config() const;
    void save(const nlohmann::json& value) const;
    // One Graph request to `path` (its parts already encoded); the answer, an error answer
    // read as any other.
    nlohmann::json graph(const std::string& verb, const std::string& path,
                         const std::vector<std::pair<std::string, std::string>>& query,
                         const std::optional<nlohmann::json>& body, const std::string& token) const;

    Settings settings_;
    OpenAddress open_;
    std::optional<DataProtector> protector_;
};

}  // namespace tavrin
