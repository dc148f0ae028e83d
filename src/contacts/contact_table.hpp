// Companies, contacts and notes about them. Every operation runs as one store operation
// (db/store.hpp). Text search is SQLite's LIKE with the trimmed query between two wildcards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/store.hpp"

namespace tavrin {

struct Company {
    std::int64_t id = 0;
    std::string name;
    std::string domain;
    std::string notes;
    std::string created_at;
    std::string updated_at;
};

struct Contact {
    std::int64_t id = 0;
    std::string source;
    std::optional<std::string> external_id;
    std::string name;
    std::string email;
    std::string phone;
    std::string company;
    std::string title;
    std::string notes;
    std::string created_at;
    std::string updated_at;
    std::string sync_id;
};

struct CrmNote {
    std::int64_t id = 0;
    std::optional<std::int64_t> contact_id;
    std::optional<std::int64_t> company_id;
    std::string body;
    std::string created_at;
    std::optional<std::string> contact_name;
};

// A company matched by name without regard to case is updated (its domain replaced, its notes
// only when given); fails with "Company name required" for an empty name.
std::int64_t upsert_company(Store& store, std::string_view name, std::string_view domain = {},
                            std::string_view notes = {});
std::optional<Company> get_company(Store& store, std::int64_t id);

struct ContactFields {
    std::string name;
    std::string email;
    std::string phone;
    std::string company;
    std::string title;
    std::string notes;
};
// With an external id, the contact of that source and id is updated when it exists (notes only
// when given).
std::int64_t upsert_contact(Store& store, std::string_view source, std::string_view external_id,
                            const ContactFields& fields);
std::optional<Contact> get_contact(Store& store, std::int64_t id);
// Contacts whose name, e-mail, company or phone contains the query, by name.
std::vector<Contact> search_contacts(Store& store, std::string_view query, int limit = 10);
// Most recently updated first.
std::vector<Contact> list_contacts(Store& store, int limit = 50);
std::int64_t add_crm_note(Store& store, std::optional<std::int64_t> contact_id,
                          std::string_view body,
                          std::optional<std::int64_t> company_id = std::nullopt);
// Newest first, each with the name of its contact; with a contact id, only that contact's.
std::vector<CrmNote> list_crm_notes(Store& store,
                                    std::optional<std::int64_t> contact_id = std::nullopt,
                                    int limit = 20);

}  // namespace tavrin
