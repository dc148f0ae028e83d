// Outlook mail two ways: Microsoft 365 over Microsoft Graph (the inbox's recent messages with
// their read state, one message, sendMail), and Outlook desktop through its object model. The
// Graph token comes from the loader at every operation and is never kept; the connections to
// Graph are, in the client's HttpSession.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mail/mail_message.hpp"
#include "microsoft/outlook_object_model.hpp"

namespace tavrin {

class HttpSession;

// The Graph access token; throws with the reason when there is none.
using GraphTokenLoader = std::function<std::string()>;

inline constexpr const char* GRAPH_MAIL_NO_LOADER =
    "Outlook Graph not configured — no token loader.";
inline constexpr const char* GRAPH_MAIL_NO_TOKEN =
    "Outlook Graph not connected — token unavailable.";
inline constexpr const char* OUTLOOK_MAIL_NO_AUTOMATION =
    "COM automation support is required for Outlook desktop mail.";

class OutlookMailClient {
  public:
    // Connections to Graph at once: the client sends one request at a time.
    static constexpr std::size_t GRAPH_CONNECTIONS = 2;

    // `graph_base_url` is the Graph root with its version (setting graph_base_url). Without a
    // token loader the Graph side fails; without a factory the desktop side does. `http`
    // carries the Graph requests; without one the client makes its own.
    OutlookMailClient(std::string graph_base_url, GraphTokenLoader tokens,
                      OutlookApplicationFactory desktop = {},
                      std::shared_ptr<HttpSession> http = nullptr);

    std::vector<MailMessage> list_messages_graph(int limit = 10);
    MailMessage get_message_graph(const std::string& id);
    std::string send_graph(const std::string& to, const std::string& subject,
                           const std::string& body);

    // Up to max(limit, 1) inbox items, newest first; an item that fails is logged at DEBUG and
    // skipped.
    std::vector<MailMessage> list_messages_com(int limit = 10);
    MailMessage get_message_com(const std::string& entry_id);
    std::string send_com(const std::string& to, const std::string& subject,
                         const std::string& body);

    // Graph first when a token loader exists, Outlook desktop after any Graph failure.
    std::vector<MailMessage> list_messages(int limit = 10);
    // Graph is asked only for ids that hold "/" or are longer than 40 characters.
    MailMessage get_message(const std::string& id);
    std::string send(const std::string& to, const std::string& subject, const std::string& body);

    // Whether this system has an Outlook desktop object model to use.
    bool has_desktop() const { return static_cast<bool>(desktop_); }

  private:
    std::string token() const;
    std::unique_ptr<OutlookApplication> open_outlook() const;

    std::string base_url_;
    GraphTokenLoader tokens_;
    OutlookApplicationFactory desktop_;
    std::shared_ptr<HttpSession> http_;
};

}  // namespace tavrin
