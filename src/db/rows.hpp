// Typed rows of the store's tables. Nullable columns are optional members.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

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

struct Task {
    std::int64_t id = 0;
    std::string title;
    std::optional<std::string> due_at;
    bool done = false;
    std::string notes;
    std::string created_at;
    std::string updated_at;
    std::string sync_id;
    // An RRULE ("FREQ=WEEKLY;BYDAY=TH") when the task repeats; due_at is then the occurrence
    // reminded of last or next.
    std::string repeat_rule;
};

struct ChatMessage {
    std::string role;
    std::string content;
    std::optional<std::string> model;
    std::string created_at;
};

struct QuietHoursSettings {
    bool enabled = false;
    std::string start = "22:00";
    std::string end = "08:00";
};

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

struct Trip {
    std::int64_t id = 0;
    std::string title;
    std::string destination;
    std::optional<std::string> departs_at;
    std::optional<std::string> returns_at;
    std::string confirmation;
    std::string notes;
    std::string created_at;
    std::string updated_at;
    std::string sync_id;
};

struct Document {
    std::int64_t id = 0;
    std::string path;
    std::string name;
    std::string ext;
    std::int64_t size = 0;
    std::optional<double> mtime;  // absent when empty or not a number
    std::string snippet;
    std::string indexed_at;
    std::string sync_id;
};

// One file for `replace_document_index`.
struct DocumentInput {
    std::string path;
    std::string name;
    std::optional<std::string> ext;
    std::optional<std::int64_t> size;
    std::optional<double> mtime;
    std::optional<std::string> snippet;
};

struct ListItem {
    std::int64_t id = 0;
    std::string list_name;
    std::string body;
    bool done = false;
    std::string created_at;
    std::optional<std::string> completed_at;
    std::string sync_id;
};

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

}  // namespace tavrin
