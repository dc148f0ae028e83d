/*
 * Copies the user's contacts from Google People and Microsoft Graph into the local store, and
 * answers look-ups, local additions, notes and a text summary from that store. A sync gets a
 * token, walks the provider's pages, turns each JSON entry into a ProviderContact and hands the
 * whole list to write(), which stores it in one transaction. Nothing is written until the last
 * page has arrived, so a sync that fails midway leaves the stored contacts as they were. Syncs
 * must start outside a store transaction; the local operations have no such check.
 */
#include "contacts/contacts_service.hpp"

#include <set>
#include <stdexcept>
#include <utility>

#include "contacts/contact_table.hpp"
#include "db/sqlite.hpp"
#include "google/google_auth.hpp"
#include "google/google_http.hpp"
#include "microsoft/graph_http.hpp"
#include "microsoft/graph_auth.hpp"
#include "net/http_client.hpp"
#include "net/http_session.hpp"
#include "util/json.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace tavrin {

namespace {

using nlohmann::json;

auto logger() {
    return get_logger("tavrin.contacts");
}

// The People API returns just the fields named in this mask, so a field newly read in
// contact_from_google_person must be added here too. The same holds for kGraphSelect and
// contact_from_graph.
constexpr const char* kPersonFields = "names,emailAddresses,phoneNumbers,organizations";
constexpr const char* kGraphSelect =
    "id,displayName,emailAddresses,businessPhones,mobilePhone,companyName,jobTitle";
// A provider whose pages never end is cut off rather than followed for ever.
constexpr int kMaxPages = 1000;
// The summary reads up to this many rows from the store; kListedContacts and kListedNotes then cap
// the lines written.
constexpr int kSummaryContacts = 50;
constexpr int kSummaryNotes = 10;
constexpr std::size_t kListedContacts = 12;
constexpr std::size_t kListedNotes = 5;

// The first element of an array member, when it is an object.
const json* first_of(const json& value, std::string_view name) {
    // A missing, empty or oddly shaped list gives null, so callers treat malformed provider data
    // like an absent field.
    const json* list = json_array(value, name);
    if (!list || list->empty() || !(*list)[0].is_object()) return nullptr;
    return &(*list)[0];
}

std::string first_text(const json& value, std::string_view list, std::string_view field) {
    const json* first = first_of(value, list);
    return first ? json_string_or(*first, field) : std::string();
}

// An empty name becomes the e-mail, else "Unknown".
void settle_name(ContactFields& fields) {
    // The trim is for the test alone: a name of blanks counts as empty, but the e-mail is copied
    // as it stands.
    if (!trim(fields.name).empty()) return;
    fields.name = trim(fields.email).empty() ? "Unknown" : fields.email;
}

}  // namespace

// Takes the first entry of each list and ignores further e-mails, phones or organisations. A
// person without a resource name is dropped, because that name is the external id by which the
// next sync finds the same row again.
std::optional<ProviderContact> contact_from_google_person(const json& person) {
    if (!person.is_object()) return std::nullopt;
    const std::string resource = json_string_or(person, "resourceName");
    if (resource.empty()) return std::nullopt;
    ProviderContact contact{resource, {}};
    ContactFields& f = contact.fields;
    if (const json* name = first_of(person, "names")) {
        f.name = json_string_or(*name, "displayName");
        if (f.name.empty()) f.name = json_string_or(*name, "givenName");
    }
    f.email = first_text(person, "emailAddresses", "value");
    f.phone = first_text(person, "phoneNumbers", "value");
    f.company = first_text(person, "organizations", "name");
    f.title = first_text(person, "organizations", "title");
    settle_name(f);
    return contact;
}

// Graph's counterpart, keyed by the item's id. The first business phone wins and the mobile number
// is used only when that is missing or empty: no business phones and mobile "555-0100" gives
// "555-0100".
std::optional<ProviderContact> contact_from_graph(const json& item) {
    if (!item.is_object()) return std::nullopt;
    const std::string id = json_string_or(item, "id");
    if (id.empty()) return std::nullopt;
    ProviderContact contact{id, {}};
    ContactFields& f = contact.fields;
    f.name = json_string_or(item, "displayName");
    f.email = first_text(item, "emailAddresses", "address");
    // Business phones are plain strings, not objects, so first_of would reject them.
    if (const json* phones = json_array(item, "businessPhones");
        phones && !phones->empty() && (*phones)[0].is_string())
        f.phone = (*phones)[0].get<std::string>();
    if (f.phone.empty()) f.phone = json_string_or(item, "mobilePhone");
    f.company = json_string_or(item, "companyName");
    f.title = json_string_or(item, "jobTitle");
    settle_name(f);
    return contact;
}

// A null auth object leaves its function empty, which the syncs report as a provider without a
// sign-in. The lambdas keep the bare pointers, so both auth objects must outlive the providers.
ContactsProviders contacts_providers(GoogleAuth* google, GraphAuth* microsoft) {
    ContactsProviders providers;
    if (google) providers.google = [google] { return google->access_token(); };
    if (microsoft) providers.graph = [microsoft] { return microsoft->ensure_token(); };
    return providers;
}

ContactsService::ContactsService(Store& store, const Settings& settings,
                                 ContactsProviders providers)
    : store_(store),
      providers_(std::move(providers)),
      people_base_(strip_trailing_slashes(settings.people_base_url)),
      graph_base_(strip_trailing_slashes(settings.graph_base_url)),
      http_(std::make_shared<HttpSession>(HttpSessionOptions{PROVIDER_CONNECTIONS, {}})) {}

void ContactsService::outside_transaction() {
    // A sync goes over the network: it must neither hold the store for its length nor run
    // twice when a busy database makes the surrounding transaction start over.
    if (store_.transaction_open_on_this_thread())
        throw OutsideTransactionRequired("contacts sync calls its providers");
}

std::optional<std::string> ContactsService::google_token() const {
    return borrowed_google_token(providers_.google, "tavrin.contacts");
}

namespace {

// A provider without a sign-in is no failure: it is logged quietly.
void log_sync_failure(const char* provider, const std::exception& e) {
    // The choice rests on the message text: "Outlook connector not configured." is logged as info.
    // Rewording such an error can turn it into a warning at every sync.
    const std::string text = e.what();
    if (contains(text, "not connected") || contains(text, "not configured"))
        logger()->info("{} not synchronised: {}", provider, text);
    else
        logger()->warn("{} sync failed: {}", provider, text);
}

}  // namespace

// Each provider runs in its own try block, so a failure of one does not stop the other. A count of
// -1 means that the sync failed, while 0 means that it succeeded and stored no contacts.
std::map<std::string, int> ContactsService::sync_all() {
    outside_transaction();
    std::map<std::string, int> counts{{CONTACTS_SOURCE_GOOGLE, -1}, {CONTACTS_SOURCE_GRAPH, -1}};
    try {
        counts[CONTACTS_SOURCE_GOOGLE] = sync_google();
    } catch (const OutsideTransactionRequired&) {
        // A call from inside a transaction is the caller's mistake, so it is passed on instead of
        // being counted as a provider failure.
        throw;
    } catch (const std::exception& e) {
        log_sync_failure("Google People", e);
    }
    try {
        counts[CONTACTS_SOURCE_GRAPH] = sync_graph();
    } catch (const OutsideTransactionRequired&) {
        throw;
    } catch (const std::exception& e) {
        log_sync_failure("Graph contacts", e);
    }
    return counts;
}

int ContactsService::sync_google() {
    outside_transaction();
    const auto token = google_token();
    if (!token) throw std::runtime_error(GOOGLE_CONTACTS_NOT_CONNECTED);

    std::vector<ProviderContact> contacts;
    std::set<std::string> seen_tokens;
    std::optional<std::string> page_token;
    for (int pages = 1;; ++pages) {
        HttpRequest request;
        request.url = people_base_ + "/people/me/connections";
        request.param("personFields", kPersonFields);
        request.param("pageSize", std::to_string(PEOPLE_PAGE_SIZE));
        if (page_token) request.param("pageToken", *page_token);
        const json answer =
            google_api_send(*http_, std::move(request), *token, "Google People list").json();
        if (const json* people = json_array(answer, "connections")) {
            for (const json& person : *people) {
                if (auto contact = contact_from_google_person(person))
                    contacts.push_back(std::move(*contact));
            }
        }
        // An absent or empty token marks the last page.
        page_token = json_string(answer, "nextPageToken");
        if (!page_token || page_token->empty()) break;
        // A token seen before means the pages run in a circle: tokens A, B, A stop at the third
        // page. The page limit catches tokens that keep changing; a list that ends exactly on page
        // 1000 still succeeds.
        if (!seen_tokens.insert(*page_token).second || pages >= kMaxPages)
            throw std::runtime_error("Google People sync stopped: the contact pages do not end");
    }
    const int count = write(CONTACTS_SOURCE_GOOGLE, contacts);
    logger()->info("Google People sync contacts={}", count);
    return count;
}

int ContactsService::sync_graph() {
    outside_transaction();
    if (!providers_.graph) throw std::runtime_error("Outlook connector not configured.");
    // One token serves all the pages of this sync.
    const std::string token = providers_.graph();

    std::vector<ProviderContact> contacts;
    std::set<std::string> visited;
    HttpRequest page;
    page.url = graph_base_ + "/me/contacts";
    page.param("$top", std::to_string(GRAPH_PAGE_SIZE));
    page.param("$select", kGraphSelect);
    for (int pages = 1;; ++pages) {
        const json body = graph_send(*http_, std::move(page), token).json();
        if (const json* items = json_array(body, "value")) {
            for (const json& item : *items) {
                if (auto contact = contact_from_graph(item))
                    contacts.push_back(std::move(*contact));
            }
        }
        // The check below wants a slash or question mark right after the base, since a bare prefix
        // test would let a base ending in "/v1.0" also match "/v1.0x/me".
        auto next = json_string(body, "@odata.nextLink");
        if (!next || next->empty()) break;
        // The bearer token travels with the request: only pages of the configured service.
        if (next->rfind(graph_base_ + "/", 0) != 0 && next->rfind(graph_base_ + "?", 0) != 0) {
            throw std::runtime_error("Graph contacts sync refused a next page outside " +
                                     url_for_message(graph_base_) + ": " + url_for_message(*next));
        }
        if (!visited.insert(*next).second || pages >= kMaxPages)
            throw std::runtime_error("Graph contacts sync stopped: the contact pages do not end");
        // The old request was moved from, so a fresh one is needed. The next link is a complete
        // address, so $top and $select are not added again.
        page = HttpRequest{};
        page.url = *next;
    }
    const int count = write(CONTACTS_SOURCE_GRAPH, contacts);
    logger()->info("Graph contacts sync count={}", count);
    return count;
}

int ContactsService::write(const std::string& source,
                           const std::vector<ProviderContact>& contacts) {
    // The count is reset inside the transaction because a busy store may run the body again:
    // without that, a restart after two of three contacts would return 5.
    int count = 0;
    store_.transaction([&] {
        count = 0;
        for (const ProviderContact& contact : contacts) {
            if (!trim(contact.fields.company).empty())
                upsert_company(store_, contact.fields.company);
            upsert_contact(store_, source, contact.external_id, contact.fields);
            ++count;
        }
    });
    return count;
}

std::vector<Contact> ContactsService::search(const std::string& query, int limit) {
    return search_contacts(store_, query, limit);
}

// The row's key is the first non-empty of external id, e-mail and name. Ann with an e-mail is
// keyed by the e-mail, so a later call with the same e-mail and a new phone updates her row. Added
// first by name alone and later with an e-mail, she gets a different key and the earlier row is
// not matched. Calls with none of the three share one fixed key.
std::int64_t ContactsService::upsert_local(const std::string& name, const std::string& email,
                                           const std::string& phone, const std::string& company,
                                           const std::string& title,
                                           const std::string& external_id) {
    std::string key = external_id;
    if (key.empty()) key = email;
    if (key.empty()) key = name;
    if (key.empty()) key = CONTACTS_SOURCE_LOCAL;
    std::int64_t id = 0;
    store_.transaction([&] {
        if (!trim(company).empty()) upsert_company(store_, company);
        id = upsert_contact(store_, CONTACTS_SOURCE_LOCAL, key,
                                   {name, email, phone, company, title, {}});
    });
    return id;
}

std::int64_t ContactsService::add_note(std::int64_t contact_id, const std::string& note) {
    return add_crm_note(store_, contact_id, note);
}

std::vector<Contact> ContactsService::list(int limit) { return list_contacts(store_, limit); }

std::vector<CrmNote> ContactsService::list_recent_interactions(int limit) {
    return list_crm_notes(store_, std::nullopt, limit);
}

// The "empty" answer needs both lists to be empty; notes without contacts still give a summary.
std::string ContactsService::crm_summary() {
    const std::vector<Contact> contacts = list_contacts(store_, kSummaryContacts);
    const std::vector<CrmNote> notes = list_crm_notes(store_, std::nullopt, kSummaryNotes);
    if (contacts.empty() && notes.empty())
        return "CRM is empty. Sync Google/Outlook contacts or add someone locally.";
    std::vector<std::string> lines{"CRM summary — " + std::to_string(contacts.size()) +
                                   " contact(s) shown:"};
    for (std::size_t i = 0; i < contacts.size() && i < kListedContacts; ++i) {
        const Contact& c = contacts[i];
        std::vector<std::string> parts{c.name.empty() ? std::string("Unknown") : c.name};
        if (!c.company.empty()) parts.push_back(c.company);
        if (!c.email.empty()) parts.push_back(c.email);
        lines.push_back("• " + join(parts, " — "));
    }
    if (!notes.empty()) {
        lines.emplace_back("Recent notes:");
        for (std::size_t i = 0; i < notes.size() && i < kListedNotes; ++i) {
            // Trimmed before shortening, so that leading blanks do not use up the limit of 100.
            std::string body = trim(notes[i].body);
            body = shorten(body, 100);
            const std::string who =
                notes[i].contact_id ? std::to_string(*notes[i].contact_id) : std::string("None");
            lines.push_back("• [contact " + who + "] " + body);
        }
    }
    return join(lines, "\n");
}

}  // namespace tavrin
