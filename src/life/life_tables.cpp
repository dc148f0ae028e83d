/*
 * Reads and writes the bills, health_entries and medications tables, and words their changes for
 * undo. Each operation passes a lambda to Store::read or Store::write and does all its SQL inside
 * it, so a lookup and the update that depends on it belong to one store operation. Rows become
 * structs through a column list and a reader that must agree by position. Times are kept as text,
 * and filters and sorting compare them as text. Bills are marked paid, not removed, and a
 * medication is updated in place while it is active.
 */
#include "life/life_tables.hpp"

#include "db/queries.hpp"
#include "util/text.hpp"

namespace tavrin {
namespace {

// The readers below fetch by position, so a column added or moved here needs the same change in
// the matching reader, and in the struct, whose fields are filled in the same order.
constexpr std::string_view kBillColumns =
    "id, name, amount, due_at, notes, paid, paid_at, created_at, updated_at, sync_id";
constexpr std::string_view kHealthColumns =
    "id, kind, title, detail, amount, unit, logged_at, created_at, sync_id";
constexpr std::string_view kMedicationColumns =
    "id, name, schedule, notes, active, created_at, updated_at, sync_id";

Bill read_bill(const Statement& s) {
    // Amount, due time and payment time may be absent and use the optional getters; paid is stored
    // as an integer, with anything but 0 read as true.
    return {s.int64(0),      s.text(1),     s.opt_real(2), s.opt_text(3), s.text(4),
            s.int64(5) != 0, s.opt_text(6), s.text(7),     s.text(8),     s.text(9)};
}

HealthEntry read_health(const Statement& s) {
    return {s.int64(0), s.text(1), s.text(2), s.text(3), s.opt_real(4),
            s.text(5),  s.text(6), s.text(7), s.text(8)};
}

Medication read_medication(const Statement& s) {
    return {s.int64(0),      s.text(1), s.text(2), s.text(3),
            s.int64(4) != 0, s.text(5), s.text(6), s.text(7)};
}

}  // namespace

std::int64_t add_bill(Store& store, std::string_view name, std::optional<double> amount,
                      std::optional<std::string> due_at, std::string_view notes) {
    return store.write([&]() -> std::int64_t {
        // One stamp serves both columns, so a new row has equal creation and update times.
        std::string now = store.stamp();
        store.connection()
            .prepare(
                "INSERT INTO bills (name, amount, due_at, notes, paid, created_at, updated_at) "
                "VALUES (?, ?, ?, ?, 0, ?, ?)")
            .bind_all(trim(name), amount, due_at, notes, now, now)
            .run();
        return store.connection().last_insert_id();
    });
}

std::vector<Bill> list_bills(Store& store, bool unpaid_only, int limit) {
    return store.read([&]() -> std::vector<Bill> {
        // SQLite sorts NULL before other values, so "due_at IS NULL" comes first in the order: it
        // is 0 for dated bills and 1 for undated ones, which puts the undated last. A negative
        // limit means no limit in SQLite.
        auto s = store.connection().prepare(
            unpaid_only
                ? select_from(kBillColumns,
                              "bills WHERE paid = 0 ORDER BY due_at IS NULL, due_at, id LIMIT ?")
                : select_from(kBillColumns, "bills ORDER BY id DESC LIMIT ?"));
        s.bind(1, limit);
        return collect<Bill>(std::move(s), read_bill);
    });
}

std::optional<Bill> mark_bill_paid(Store& store, std::string_view query) {
    return store.write([&]() -> std::optional<Bill> {
        std::optional<Bill> bill;
        {
            auto s = store.connection().prepare(select_from(
                kBillColumns, "bills WHERE paid = 0 AND name LIKE ? ORDER BY id DESC LIMIT 1"));
            s.bind(1, contains_pattern(query));
            if (!s.step()) return std::nullopt;
            bill = read_bill(s);
        }  // the read is finished before the write
        std::string now = store.stamp();
        store.connection()
            .prepare("UPDATE bills SET paid = 1, paid_at = ?, updated_at = ? WHERE id = ?")
            .bind_all(now, now, bill->id)
            .run();
        // The struct was filled before the update, so it still says unpaid and has no new payment
        // time; callers use it to name the bill.
        return bill;
    });
}

std::optional<Bill> mark_bill_paid(Store& store, std::int64_t id) {
    return store.write([&]() -> std::optional<Bill> {
        std::optional<Bill> bill;
        {
            // The paid = 0 condition makes a repeated call return nothing and keeps the first
            // payment time. BillReminders::act relies on this to answer that a bill is already
            // paid.
            auto s = store.connection().prepare(
                select_from(kBillColumns, "bills WHERE paid = 0 AND id = ?"));
            s.bind(1, id);
            if (!s.step()) return std::nullopt;
            bill = read_bill(s);
        }
        std::string now = store.stamp();
        store.connection()
            .prepare("UPDATE bills SET paid = 1, paid_at = ?, updated_at = ? WHERE id = ?")
            .bind_all(now, now, id)
            .run();
        return bill;
    });
}

std::vector<Bill> bills_due_soon(Store& store, std::string_view until_local) {
    return store.read([&]() -> std::vector<Bill> {
        // The limit is compared as text, so it must have the same layout as the stored due times,
        // where the order of the text is also the order in time. Undated bills are left out, and
        // overdue ones come first.
        auto s = store.connection().prepare(
            select_from(kBillColumns,
                        "bills WHERE paid = 0 AND due_at IS NOT NULL AND "
                        "due_at <= ? ORDER BY due_at, id LIMIT 20"));
        s.bind(1, until_local);
        return collect<Bill>(std::move(s), read_bill);
    });
}

std::int64_t add_health_entry(Store& store, std::string_view kind, std::string_view title,
                              std::string_view detail, std::optional<double> amount,
                              std::string_view unit, std::optional<std::string> logged_at) {
    return store.write([&]() -> std::int64_t {
        // Kinds are stored trimmed and in lower case, so " Water " and "water" are one kind.
        // list_health_entries prepares its filter the same way, and the two must stay in step.
        std::string key = to_lower(trim(kind));
        if (key.empty()) key = "note";
        std::string now = store.stamp();
        store.connection()
            .prepare(
                "INSERT INTO health_entries (kind, title, detail, amount, unit, logged_at, "
                "created_at) "
                "VALUES (?, ?, ?, ?, ?, ?, ?)")
            .bind_all(key, trim(title), detail, amount, unit, logged_at.value_or(now), now)
            .run();
        return store.connection().last_insert_id();
    });
}

std::vector<HealthEntry> list_health_entries(Store& store, int limit,
                                             std::optional<std::string> kind) {
    return store.read([&]() -> std::vector<HealthEntry> {
        std::optional<std::string> key;
        if (kind) key = to_lower(trim(*kind));
        // The numbered parameter ?1 is used twice but bound once. Without a kind it is NULL, the
        // first test holds for each row and nothing is filtered out. Entries with the same
        // logged_at fall back to the higher id first.
        auto s = store.connection().prepare(
            select_from(kHealthColumns,
                        "health_entries WHERE ?1 IS NULL OR kind = ?1 ORDER BY "
                        "logged_at DESC, id DESC LIMIT ?2"));
        s.bind_all(key, limit);
        return collect<HealthEntry>(std::move(s), read_health);
    });
}

std::int64_t upsert_medication(Store& store, std::string_view name, std::string_view schedule,
                               std::string_view notes) {
    return store.write([&]() -> std::int64_t {
        std::string clean = trim(name);
        std::string now = store.stamp();
        // Only active rows are matched, so a name that exists solely as an inactive medication
        // gets a new row and the old one stays as it was. If several active rows share the name,
        // the lowest id is updated.
        std::optional<std::int64_t> existing =
            first_id(store.connection(),
                     "SELECT id FROM medications WHERE active = 1 AND casefold(name) = casefold(?) "
                     "ORDER BY id LIMIT 1",
                     clean);
        if (existing) {
            std::int64_t id = *existing;
            // An empty argument keeps the stored text. With "Aspirin" on file, a call with
            // "aspirin", "8am" and empty notes changes the schedule, keeps the notes and the
            // spelling "Aspirin", and returns the same id. A schedule therefore cannot be emptied
            // through this call.
            store.connection()
                .prepare(
                    "UPDATE medications SET schedule = CASE WHEN ?1 = '' THEN schedule ELSE ?1 "
                    "END, "
                    "notes = CASE WHEN ?2 = '' THEN notes ELSE ?2 END, updated_at = ?3 WHERE id = "
                    "?4")
                .bind_all(schedule, notes, now, id)
                .run();
            return id;
        }
        store.connection()
            .prepare(
                "INSERT INTO medications (name, schedule, notes, active, created_at, updated_at) "
                "VALUES (?, ?, ?, 1, ?, ?)")
            .bind_all(clean, schedule, notes, now, now)
            .run();
        return store.connection().last_insert_id();
    });
}

std::vector<Medication> list_medications(Store& store, bool active_only) {
    return store.read([&]() -> std::vector<Medication> {
        // The medication tick asks for the active rows; the "taken" answer asks for all of them.
        auto s = store.connection().prepare(
            active_only
                ? select_from(kMedicationColumns, "medications WHERE active = 1 ORDER BY name, id")
                : select_from(kMedicationColumns, "medications ORDER BY name, id"));
        return collect<Medication>(std::move(s), read_medication);
    });
}

RecordTable bills_record_table() {
    return {"bills", 20, 1, -1, [](const RecordChange& change, const std::string& bills) {
                if (change.kind == RecordChange::Kind::added) return "tracked the bill " + bills;
                if (change.kind == RecordChange::Kind::deleted) return "deleted the bill " + bills;
                // Marking a bill paid also changes paid_at and updated_at, so the paid column is
                // tested before the general wording is used.
                if (change.changed("paid")) return "marked " + bills + " paid";
                return "changed the bill " + bills;
            }};
}

RecordTable health_record_table() {
    return {"health_entries", 30, 2, -1, [](const RecordChange& change, const std::string& entries) {
                return (change.kind == RecordChange::Kind::added ? "logged "
                                                                 : "changed the log entry ") +
                       entries;
            }};
}

RecordTable medications_record_table() {
    // Adding and updating share one wording, as upsert_medication may do either.
    return {"medications", 40, 1, -1, [](const RecordChange&, const std::string& medications) {
                return "saved the medication " + medications;
            }};
}

}  // namespace tavrin
