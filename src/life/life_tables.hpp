// Bills, the health log and medications. Every operation runs as one store operation
// (db/store.hpp). Text matching is SQLite's LIKE with the trimmed query between two wildcards;
// medications are matched by name without regard to case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/change_journal.hpp"
#include "db/store.hpp"

namespace tavrin {

struct Bill {
    std::int64_t id = 0;
    std::string name;
    std::optional<double> amount;
    std::optional<std::string> due_at;
    std::string notes;
    bool paid = false;
    std::optional<std::string> paid_at;
    std::string created_at;
    std::string updated_at;
    std::string sync_id;
};

struct HealthEntry {
    std::int64_t id = 0;
    std::string kind;
    std::string title;
    std::string detail;
    std::optional<double> amount;
    std::string unit;
    std::string logged_at;
    std::string created_at;
    std::string sync_id;
};

struct Medication {
    std::int64_t id = 0;
    std::string name;
    std::string schedule;
    std::string notes;
    bool active = true;
    std::string created_at;
    std::string updated_at;
    std::string sync_id;
};

std::int64_t add_bill(Store& store, std::string_view name,
                      std::optional<double> amount = std::nullopt,
                      std::optional<std::string> due_at = std::nullopt,
                      std::string_view notes = {});
// Unpaid: dated bills first by due time, undated after them; otherwise all, newest first.
std::vector<Bill> list_bills(Store& store, bool unpaid_only = true, int limit = 40);
// Marks the newest unpaid bill whose name contains the query paid; the bill as it was read.
std::optional<Bill> mark_bill_paid(Store& store, std::string_view query);
// Marks the bill with this id paid; absent when there is none unpaid.
std::optional<Bill> mark_bill_paid(Store& store, std::int64_t id);
// Unpaid bills due no later than `until_local`, by due time, at most 20.
std::vector<Bill> bills_due_soon(Store& store, std::string_view until_local);

std::int64_t add_health_entry(Store& store, std::string_view kind, std::string_view title,
                              std::string_view detail = {},
                              std::optional<double> amount = std::nullopt,
                              std::string_view unit = {},
                              std::optional<std::string> logged_at = std::nullopt);
// Newest first; with a kind, only that kind.
std::vector<HealthEntry> list_health_entries(Store& store, int limit = 30,
                                             std::optional<std::string> kind = std::nullopt);
// An active medication of the same name (ignoring case) is updated: its schedule and notes
// each only when given.
std::int64_t upsert_medication(Store& store, std::string_view name, std::string_view schedule = {},
                               std::string_view notes = {});
// By name; only active ones unless asked for all.
std::vector<Medication> list_medications(Store& store, bool active_only = true);

// The bills, the health log and the medications as undo describes their changes ("marked
// “Netflix” paid", "logged “Water”"). A bill comes before the to-do it adds.
RecordTable bills_record_table();
RecordTable health_record_table();
RecordTable medications_record_table();

}  // namespace tavrin
