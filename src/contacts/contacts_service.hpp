// The local contact list (the workspace's small CRM): filled from Google contacts (People API)
// and Outlook contacts (Microsoft Graph), searched, annotated with notes, and summarised for
// the user and for the language models' context. It owns no credential: the Google token and
// the Graph token come from loaders (the calendar's connectors lend theirs, see
// contacts_providers()), called afresh on every sync; the connections to both are kept between
// syncs, in the service's HttpSession. No other state: any thread may call.
// A sync reaches the providers and so refuses to run inside a store transaction
// (OutsideTransactionRequired).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/settings.hpp"
#include "contacts/contact_table.hpp"
#include "db/store.hpp"

namespace tavrin {

class GoogleAuth;
class GraphAuth;
class HttpSession;

// Where the providers' access comes from.
struct ContactsProviders {
    // The Google access token; empty function or absent token: Google is not connected. An
    // error it throws is logged at DEBUG and means the same.
    std::function<std::optional<std::string>()> google;
    // The Graph access token; throws with the reason when there is none. Empty: "Outlook
    // connector not configured.".
    std::function<std::string()> graph;
};

// The loaders over the Google and the Microsoft account (either may be null).
ContactsProviders contacts_providers(GoogleAuth* google, GraphAuth* microsoft);

inline constexpr const char* CONTACTS_SOURCE_GOOGLE = "google";
inline constexpr const char* CONTACTS_SOURCE_GRAPH = "outlook_graph";
inline constexpr const char* CONTACTS_SOURCE_LOCAL = "local";
inline constexpr const char* GOOGLE_CONTACTS_NOT_CONNECTED =
    "Google not connected — cannot sync People contacts.";

// One provider contact as it is stored: its id at the provider and the contact's fields.
struct ProviderContact {
    std::string external_id;
    ContactFields fields;
};

// A Google person (People API) as a contact: the first name's display name (else its given
// name), the first e-mail, phone and organisation. Absent without a resource name.
std::optional<ProviderContact> contact_from_google_person(const nlohmann::json& person);
// A Graph contact: displayName, the first e-mail address, the first business phone (else the
// mobile phone), companyName, jobTitle. Absent without an id.
std::optional<ProviderContact> contact_from_graph(const nlohmann::json& contact);

class ContactsService {
  public:
    static constexpr int PEOPLE_PAGE_SIZE = 100;
    static constexpr int GRAPH_PAGE_SIZE = 50;
    // Connections to each provider at once: the pages are read one after another.
    static constexpr std::size_t PROVIDER_CONNECTIONS = 2;

    ContactsService(Store& store, const Settings& settings, ContactsProviders providers);
    ContactsService(const ContactsService&) = delete;
    ContactsService& operator=(const ContactsService&) = delete;

    // Google, then Graph: the contacts each wrote, or -1 for a provider that failed (logged as a
    // warning; the other still runs). Exactly the keys "google" and "outlook_graph".
    std::map<std::string, int> sync_all();
    // Each provider's sync alone: the number of contacts written; throws with the reason. All
    // pages are read before anything is written, and a provider's contacts are written together.
    int sync_google();
    int sync_graph();

    std::vector<Contact> search(const std::string& query, int limit = 10);
    // Most recently updated first.
    std::vector<Contact> list(int limit = 50);
    // A contact of this machine, keyed by `external_id`, else the e-mail, else the name.
    std::int64_t upsert_local(const std::string& name, const std::string& email = {},
                              const std::string& phone = {}, const std::string& company = {},
                              const std::string& title = {}, const std::string& external_id = {});
    std::int64_t add_note(std::int64_t contact_id, const std::string& note);
    std::vector<CrmNote> list_recent_interactions(int limit = 10);
    // The first contacts and latest notes as a short text.
    std::string crm_summary();

  private:
    void outside_transaction();
    std::optional<std::string> google_token() const;
    // Writes one provider's contacts (and their companies) as one transaction.
    int write(const std::string& source, const std::vector<ProviderContact>& contacts);

    Store& store_;
    ContactsProviders providers_;
    std::string people_base_;
    std::string graph_base_;
    std::shared_ptr<HttpSession> http_;  // to both providers
};

}  // namespace tavrin
