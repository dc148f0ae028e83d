// One view of the user's mail over Gmail, Outlook through Microsoft Graph and Outlook desktop:
// recent inbox messages, the ranked triage text, sending through the first provider that
// works, and the context for a reply to a recent message. It owns no credential: the Google
// token and the Graph token come from loaders (the calendar's connectors lend theirs, see
// mail_providers()), called afresh on every operation. No mutable state: any thread may call.
// Operations that reach a provider refuse to run inside a store transaction
// (OutsideTransactionRequired), so a command never holds the store during a request nor sends
// twice when the transaction starts over.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/settings.hpp"
#include "db/store.hpp"
#include "mail/gmail_client.hpp"
#include "mail/mail_message.hpp"
#include "mail/outlook_mail_client.hpp"

namespace tavrin {

class AddressBook;

class GoogleAuth;
class GraphAuth;

// A mail operation that failed; the text is for the user.
class MailError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Where the providers' access comes from.
struct MailProviders {
    // The Google access token; empty function or absent token: Gmail is not connected. An error
    // it throws is logged at DEBUG and means the same.
    GoogleTokenLoader google;
    // The Graph access token; throws with the reason when there is none. Empty: "Outlook
    // connector not configured.".
    GraphTokenLoader graph;
    // Outlook desktop's object model; empty where the platform has none.
    OutlookApplicationFactory desktop;
};

// The loaders over the Google and the Microsoft account (either may be null).
MailProviders mail_providers(GoogleAuth* google, GraphAuth* microsoft,
                             OutlookApplicationFactory desktop = {});

inline constexpr const char* OUTLOOK_CONNECTOR_MISSING = "Outlook connector not configured.";

// What the inbox answers when no mail account is connected.
inline constexpr const char* MAIL_NOT_CONNECTED =
    "No mail account is connected. Connect one with `tavrin connect google` or `tavrin connect "
    "outlook365` in a terminal (or the Google and Outlook 365 buttons of the tray's Calendars "
    "window), then try again.";

class MailService {
  public:
    using LocalNow = std::function<std::string()>;  // local wall-clock text, 19 characters

    MailService(Store& store, const Settings& settings, MailProviders providers);
    MailService(const MailService&) = delete;
    MailService& operator=(const MailService&) = delete;

    // The clock that decides which events are upcoming (tests use fixed times).
    void set_local_now(LocalNow now);

    // At most `limit` messages: Gmail's, then Graph's while short, then Outlook desktop's while
    // still short. Never fails: a provider's error is logged and skipped.
    // `errors`, when given, receives each connected provider's failure ("Gmail: …");
    // `too_large` how many messages were left out because they were too large to read.
    std::vector<MailMessage> list_recent(int limit = 10, std::vector<std::string>* errors = nullptr,
                                         std::size_t* too_large = nullptr);
    // The ranked triage text of the recent messages.
    // With an address book, mail from the people on file ranks as from a known contact.
    std::string triage_inbox(int limit = 15, AddressBook* people = nullptr);
    // Sends through the chosen provider order; returns the confirmation, throws MailError.
    std::string send_email(const std::string& recipient, const std::string& subject = {},
                           const std::string& body = {}, const std::string& provider = {});
    // The recent message a reply is meant for, as context lines; a miss begins "No ",
    // "Could not" or "Provide".
    std::string reply_draft_context(const std::string& query);

    bool gmail_available();
    bool graph_available();
    // Whether any mail provider can be asked: a Google or Microsoft sign-in, or Outlook desktop.
    bool connected();

  private:
    // Throws OutsideTransactionRequired when this thread holds a store transaction.
    void outside_transaction();
    std::optional<std::string> google_token() const;
    std::string graph_token() const;

    Store& store_;
    MailProviders providers_;
    LocalNow now_;
    GmailClient gmail_;
    OutlookMailClient outlook_;
};

}  // namespace tavrin
