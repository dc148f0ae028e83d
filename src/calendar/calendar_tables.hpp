// The events table (appointments made here and copies of calendar entries) and the calendar
// sources, with the default reminder lead times new events get. Every operation runs as one
// store operation (db/store.hpp): under the store lock, committed before it returns, or joined
// to the transaction open on this thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/change_journal.hpp"
#include "db/store.hpp"

namespace tavrin {

struct Event {
    std::int64_t id = 0;
    std::string title;
    std::string starts_at;
    std::optional<std::string> ends_at;
    std::string source;
    std::optional<std::string> external_id;
    std::string location;
    std::string notes;
    std::string remind_minutes;  // JSON array of whole minutes, as stored
    std::string created_at;
    std::string updated_at;
    std::string sync_id;
};

// Reminder lead times: whole minutes before an event's start (a negative lead fires after it).
inline const std::vector<int> DEFAULT_LEAD_MINUTES{15, 5};
// A stored lead list (an event's remind_minutes, the reminder_leads setting): a JSON array of
// numbers, fractions cut toward zero. Every lead must lie strictly between -10,000,000 and
// 10,000,000 minutes (about 19 years either way); anything else - empty text, no array, an
// entry that is no number or out of bounds - reads as DEFAULT_LEAD_MINUTES.
std::vector<int> read_lead_minutes(std::string_view stored);

struct CalendarSource {
    std::int64_t id = 0;
    std::string kind;
    std::string label;
    std::string config_json;
    bool enabled = true;
    std::optional<std::string> last_sync_at;
    std::string created_at;
    nlohmann::json config = nlohmann::json::object();  // parsed config_json; {} when unreadable
};

// The default lead times: the reminder_leads setting, or 15 and 5 minutes when it is not a list
// of numbers.
std::vector<int> reminder_leads(Store& store);
// Stores the distinct values sorted from largest to smallest as a JSON array.
void set_reminder_leads(Store& store, const std::vector<int>& minutes);

struct EventFields {
    std::string title;
    std::string starts_at;
    std::optional<std::string> ends_at;
    std::string location;
    std::string notes;
    std::optional<std::vector<int>> remind_minutes;  // absent: reminder_leads()
};
std::int64_t add_event(Store& store, std::string_view title, std::string_view starts_at,
                       std::optional<std::string> ends_at = std::nullopt,
                       std::string_view source = "local", std::string_view external_id = {},
                       std::string_view location = {}, std::string_view notes = {},
                       std::optional<std::vector<int>> remind_minutes = std::nullopt);
// With an external id, the event of that source and id is updated when it exists.
std::int64_t upsert_event(Store& store, std::string_view source, std::string_view external_id,
                          const EventFields& fields);
// One synchronisation of a source's events as one store operation: each event written as
// upsert_event would (the source's event of that external id updated, else a new one; an empty
// external id always inserts), then the source's events whose external id is not among them
// deleted, as delete_events_for_source with that keep set (no events at all: every event of the
// source). The default lead times are read once and every row gets the same stamp.
void write_source_events(Store& store, std::string_view source,
                         const std::vector<std::pair<std::string, EventFields>>& events);
std::optional<Event> get_event(Store& store, std::int64_t id);
// Deletes the source's events; with a keep set, only those whose external id is not in it (and
// never those without an external id).
int delete_events_for_source(
    Store& store, std::string_view source,
    const std::optional<std::set<std::string>>& keep_external_ids = std::nullopt);
std::vector<Event> upcoming_events(Store& store, std::string_view from_local, int limit = 20);
std::optional<Event> next_event(Store& store, std::string_view from_local);
// The events starting at `from_local` or later and before `until_local` (local texts compared
// as text, so a bare date "2026-03-12" bounds a whole day), by start.
std::vector<Event> events_between(Store& store, std::string_view from_local,
                                  std::string_view until_local, int limit = 50);
// Moves an event to a new start and end; false when no such event.
bool move_event(Store& store, std::int64_t id, std::string_view starts_at,
                std::optional<std::string> ends_at);
// Deletes one event; false when no such event.
bool delete_event(Store& store, std::int64_t id);
std::vector<Event> events_needing_reminders(Store& store);
// The lead lists in use by events, each once (remind_minutes as stored). A list no event uses
// any more may linger until the next start; it only widens the reminder window.
std::vector<std::string> reminder_lead_lists(Store& store);
// The events that can start after `after` and no later than `until` (local times), by start,
// with only what the due test needs. Starts are compared as text through the start index; a
// start in another readable form near the bounds may be among them too, so the caller reads
// each start before it decides.
struct ReminderCandidate {
    std::int64_t id = 0;
    std::string starts_at;
    std::string remind_minutes;
};
std::vector<ReminderCandidate> reminder_candidates(Store& store, std::chrono::local_seconds after,
                                                   std::chrono::local_seconds until);

std::int64_t add_calendar_source(Store& store, std::string_view kind, std::string_view label,
                                 const nlohmann::json& config);
std::vector<CalendarSource> list_calendar_sources(Store& store);
// Deletes the source row; whether there was one.
bool delete_calendar_source(Store& store, std::int64_t id);
// Each value left absent keeps the stored one; nothing happens when the id does not exist.
void update_calendar_source(Store& store, std::int64_t id,
                            std::optional<nlohmann::json> config = std::nullopt,
                            std::optional<std::string> last_sync_at = std::nullopt,
                            std::optional<bool> enabled = std::nullopt,
                            std::optional<std::string> label = std::nullopt);

// The events as undo describes their changes: "scheduled “sync with Jordan”", "moved “Standup”".
RecordTable events_record_table();

}  // namespace tavrin
