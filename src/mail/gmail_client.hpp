// Gmail over its REST API: the inbox's recent messages (one list request, then one request per
// message, a few at a time, the results in the list's order) and sending a composed message.
// The access token comes from the loader at every operation and is never kept; the connections
// are, in the client's HttpSession, so that a listing pays for its handshakes once and later
// calls not at all while the connections last.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mail/mail_message.hpp"

namespace tavrin {

class HttpSession;

// The Google access token for a request, or absent when Google is not connected.
using GoogleTokenLoader = std::function<std::optional<std::string>()>;

inline constexpr const char* GMAIL_NOT_CONNECTED =
    "Gmail not connected — Google credentials unavailable.";

class GmailClient {
  public:
    // Messages fetched at the same time while listing: the mail service asks for at most 25,
    // which then arrive in one wave after the list, about two round trips in all. Over HTTP/2
    // they share one connection; 25 message reads are half of Gmail's per-user quota for a
    // second.
    static constexpr std::size_t FETCH_PARALLELISM = 25;

    // `base_url` is the API root with its version (setting gmail_base_url). `http` carries the
    // requests; without one the client makes its own, with FETCH_PARALLELISM connections.
    GmailClient(std::string base_url, GoogleTokenLoader tokens,
                std::shared_ptr<HttpSession> http = nullptr);

    // Up to max(limit, 1) inbox messages in the order Gmail lists them. A message that cannot
    // be fetched is logged at DEBUG and left out; a failing list request throws. `too_large`,
    // when given, receives how many were left out because their answer passed the size limit.
    std::vector<MailMessage> list_messages(int limit = 10, std::size_t* too_large = nullptr);
    // One message's record (From, Subject, Date headers, snippet, read state).
    MailMessage get_message(const std::string& id);
    // Sends a plain-text message to `to`; returns its id, or "sent" when Gmail gives none.
    std::string send(const std::string& to, const std::string& subject, const std::string& body);

  private:
    std::string token() const;
    MailMessage fetch(const std::string& id, const std::string& token) const;

    std::string base_url_;
    GoogleTokenLoader tokens_;
    std::shared_ptr<HttpSession> http_;
};

}  // namespace tavrin
