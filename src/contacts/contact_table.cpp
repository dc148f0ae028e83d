/*
 * Keeps companies, contacts and notes in three SQLite tables. Each function hands its whole body
 * to store.write or store.read as a lambda and returns what that lambda returns. The two upserts
 * first look for a matching row and then update it or insert a new one, so look-up and change must
 * stay in the same lambda. Contact rows pass through one shared column list and one shared reader,
 * which have to agree with each other.
 */
#include "contacts/contact_table.hpp"

#include "db/queries.hpp"
#include "util/text.hpp"

namespace tavrin {
namespace {

// The order is a contract with read_contact, which picks columns by position: a column added or
// moved here must be added or moved there as well.
constexpr std::string_view kContactColumns =
    "id, source, external_id, name, email, phone, company, title, notes, created_at, updated_at, "
    "sync_id";

// Fills Contact as an aggregate, so the values also follow the order of the struct's members.
// external_id is the one column read as optional, since upsert_contact stores none for a contact
// without an id.
Contact read_contact(const Statement& s) {
    return {s.int64(0), s.text(1), s.opt_text(2), s.text(3), s.text(4),  s.text(5),
            s.text(6),  s.text(7), s.text(8),     s.text(9), s.text(10), s.text(11)};
}

}  // namespace

std::int64_t upsert_company(Store& store, std::string_view name, std::string_view domain,
                            std::string_view notes) {
    return store.write([&]() -> std::int64_t {
        std::string clean = trim(name);
        if (clean.empty()) throw StoreError("Company name required");
        std::string now = store.stamp();
        // casefold is not built into SQLite, so the connection has to provide it. Both sides are
        // folded, so "ACME" finds a stored "Acme"; if several rows match, the lowest id is taken.
        std::optional<std::int64_t> existing = first_id(
            store.connection(),
            "SELECT id FROM companies WHERE casefold(name) = casefold(?) ORDER BY id LIMIT 1",
            clean);
        if (existing) {
            std::int64_t id = *existing;
            // The stored name keeps its first spelling, as the statement doesn't set it. notes is
            // bound twice, once for the test against '' and once as the new value.
            store.connection()
                .prepare(
                    "UPDATE companies SET domain = ?, notes = CASE WHEN ? = '' THEN notes ELSE ? "
                    "END, "
                    "updated_at = ? WHERE id = ?")
                .bind_all(domain, notes, notes, now, id)
                .run();
            return id;
        }
        store.connection()
            .prepare(
                "INSERT INTO companies (name, domain, notes, created_at, updated_at) VALUES (?, ?, "
                "?, ?, ?)")
            .bind_all(clean, domain, notes, now, now)
            .run();
        // Refers to the latest insert on this connection, so it must be read here, before anything
        // else is inserted.
        return store.connection().last_insert_id();
    });
}

std::optional<Company> get_company(Store& store, std::int64_t id) {
    return store.read([&]() -> std::optional<Company> {
        auto s = store.connection().prepare(
            "SELECT id, name, domain, notes, created_at, updated_at FROM companies WHERE id = ?");
        s.bind(1, id);
        if (!s.step()) return std::nullopt;
        return Company{s.int64(0), s.text(1), s.text(2), s.text(3), s.text(4), s.text(5)};
    });
}

std::int64_t upsert_contact(Store& store, std::string_view source, std::string_view external_id,
                            const ContactFields& f) {
    return store.write([&]() -> std::int64_t {
        // The name falls back from the trimmed name to the trimmed e-mail and then to "Unknown",
        // so a stored name is never blank. A name of two spaces with no e-mail becomes "Unknown".
        std::string name = trim(f.name);
        if (name.empty()) name = trim(f.email);
        if (name.empty()) name = "Unknown";
        std::string now = store.stamp();
        // Only a contact with an external id can be matched to a row. Without one the look-up is
        // skipped and each call inserts another contact.
        if (!external_id.empty()) {
            std::optional<std::int64_t> existing =
                first_id(store.connection(),
                         "SELECT id FROM contacts WHERE source = ? AND external_id = ? ORDER BY id "
                         "LIMIT 1",
                         source, external_id);
            if (existing) {
                std::int64_t id = *existing;
                // The fields given replace the stored ones even when empty, so an empty phone
                // clears the old number; notes alone survive an empty value. The source, external
                // id and created_at stay as first written.
                store.connection()
                    .prepare(
                        "UPDATE contacts SET name = ?, email = ?, phone = ?, company = ?, title = "
                        "?, "
                        "notes = CASE WHEN ? = '' THEN notes ELSE ? END, updated_at = ? WHERE id = "
                        "?")
                    .bind_all(name, f.email, f.phone, f.company, f.title, f.notes, f.notes, now, id)
                    .run();
                return id;
            }
        }
        // An empty external id is stored as NULL rather than as '', so it reads back as absent.
        std::optional<std::string> ext;
        if (!external_id.empty()) ext = std::string(external_id);
        store.connection()
            .prepare(
                "INSERT INTO contacts (source, external_id, name, email, phone, company, title, "
                "notes, created_at, "
                "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
            .bind_all(source, ext, name, f.email, f.phone, f.company, f.title, f.notes, now, now)
            .run();
        return store.connection().last_insert_id();
    });
}

std::optional<Contact> get_contact(Store& store, std::int64_t id) {
    return store.read([&]() -> std::optional<Contact> {
        auto s = store.connection().prepare(select_from(kContactColumns, "contacts WHERE id = ?"));
        s.bind(1, id);
        if (!s.step()) return std::nullopt;
        return read_contact(s);
    });
}

std::vector<Contact> search_contacts(Store& store, std::string_view query, int limit) {
    return store.read([&]() -> std::vector<Contact> {
        std::string like = contains_pattern(query);
        auto s = store.connection().prepare(
            select_from(kContactColumns,
                        "contacts WHERE name LIKE ?1 OR email LIKE ?1 OR company LIKE ?1 "
                        "OR phone LIKE ?1 ORDER BY name, id LIMIT ?2"));
        // The numbered placeholder ?1 serves all four comparisons, so two values are enough: the
        // query "ann" is bound once as "%ann%". Ordering by id after name keeps contacts of the
        // same name in a fixed order.
        s.bind_all(like, limit);
        return collect<Contact>(std::move(s), read_contact);
    });
}

std::vector<Contact> list_contacts(Store& store, int limit) {
    return store.read([&]() -> std::vector<Contact> {
        // Contacts written in one sync can share a time stamp; the id then decides, with the newer
        // row first.
        auto s = store.connection().prepare(
            select_from(kContactColumns, "contacts ORDER BY updated_at DESC, id DESC LIMIT ?"));
        s.bind(1, limit);
        return collect<Contact>(std::move(s), read_contact);
    });
}

std::int64_t add_crm_note(Store& store, std::optional<std::int64_t> contact_id,
                          std::string_view body, std::optional<std::int64_t> company_id) {
    return store.write([&]() -> std::int64_t {
        store.connection()
            .prepare(
                "INSERT INTO crm_notes (contact_id, company_id, body, created_at) VALUES (?, ?, ?, "
                "?)")
            .bind_all(contact_id, company_id, trim(body), store.stamp())
            .run();
        return store.connection().last_insert_id();
    });
}

std::vector<CrmNote> list_crm_notes(Store& store, std::optional<std::int64_t> contact_id,
                                    int limit) {
    return store.read([&]() -> std::vector<CrmNote> {
        // One statement serves both cases: with no contact id, ?1 is NULL and the first condition
        // lets all notes through. The LEFT JOIN keeps notes that have no contact, whose
        // contact_name is then absent.
        auto s = store.connection().prepare(
            "SELECT n.id, n.contact_id, n.company_id, n.body, n.created_at, c.name FROM crm_notes "
            "n "
            "LEFT JOIN contacts c ON c.id = n.contact_id WHERE ?1 IS NULL OR n.contact_id = ?1 "
            "ORDER BY n.id DESC LIMIT ?2");
        s.bind_all(contact_id, limit);
        return collect<CrmNote>(std::move(s), [](const Statement& r) {
            return CrmNote{r.int64(0), r.opt_int64(1), r.opt_int64(2),
                           r.text(3),  r.text(4),      r.opt_text(5)};
        });
    });
}

}  // namespace tavrin
