// What each front end reaches of the running program. The terminal chat, `tavrin status` and the
// desktop program get these views from the Runtime, never its services; the chat and calendars
// windows get narrower ones still (ChatBackend, CalendarActions), made from the desktop's.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/background_jobs.hpp"

namespace tavrin {

struct ReminderFire;

// Receives each reminder firing with its message ("Follow-up due: …", "In 15 minutes: …").
// Listener failures are logged and never stop the reminder job.
using ReminderListener = std::function<void(const ReminderFire& fire, const std::string& message)>;

// `tavrin ask` and `tavrin chat`.
struct TerminalBackend {
    std::filesystem::path data_dir;
    // Answers one request (the local commands, then the models). May throw.
    std::function<std::string(const std::string& text)> ask;
    std::function<void(ReminderListener listener)> add_reminder_listener;
    // Adds the reminder job, ticking every `every`, and starts the background jobs.
    std::function<void(std::chrono::milliseconds every)> run_reminders;
    // Stops the background jobs and waits for a running one.
    std::function<void()> stop_jobs;
};

// A calendar source as the front ends show it.
struct CalendarSourceView {
    std::int64_t id = 0;
    std::string kind;
    std::string kind_name;  // "ICS file", "Google Calendar", …
    std::string label;
    bool enabled = true;
    std::optional<std::string> last_sync_at;  // stored local wall-clock text
};

// An account the calendar, mail and contacts reach a service through.
struct AccountView {
    std::string name;
    bool connected = false;
    std::string connect_with;  // the terminal command that connects it
};

// What `tavrin status` shows.
struct StatusReport {
    std::filesystem::path data_dir;
    std::filesystem::path database;
    std::vector<CalendarSourceView> sources;
    std::vector<AccountView> accounts;
    std::vector<JobRun> jobs;
};

// The desktop program: the tray's menu, its toasts and the windows' backends. Every function
// may throw with a text for the user (or the log). Each holds the runtime, so work still
// running on a worker at quit finds its services (and the store closed); the reminder actions
// hold it weakly, since the runtime keeps the listeners that call them.
struct DesktopBackend {
    std::filesystem::path data_dir;
    std::string locale;

    std::function<std::string(const std::string& text, const std::optional<std::string>& model)> ask;
    std::function<std::string(const std::string& to, const std::string& subject,
                              const std::string& body)>
        send_email;
    std::function<std::string()> whats_next;

    // Whether the local model server has the model, without downloading one.
    std::function<bool()> local_model_ready;
    // The same, downloading the model when it is missing.
    std::function<bool()> prepare_local_model;
    std::function<std::string()> local_model;

    // The settings rows (speak_replies, wake_phrase_enabled, …).
    std::function<std::string(const std::string& key, const std::string& fallback)> setting;
    std::function<void(const std::string& key, const std::string& value)> set_setting;

    std::function<std::vector<CalendarSourceView>()> calendar_sources;
    // The count of events taken in, then what the user should know about them, a line each.
    std::function<std::string(const std::string& path)> import_calendar_file;
    std::function<std::string(const std::string& url)> add_calendar_url;
    // Connects a source of a provider's kind ("google", "outlook", "outlook_graph"); its id.
    std::function<std::int64_t(const std::string& kind)> connect_calendar;
    // Every enabled source synchronised; the result in words.
    std::function<std::string()> sync_calendars;
    // Where a Microsoft 365 sign-in's code goes: (message, code, address).
    std::function<void(std::function<void(const std::string&, const std::string&, const std::string&)>)>
        on_microsoft_sign_in_code;

    std::function<void(ReminderListener listener)> add_reminder_listener;
    // A reminder's toast closed without a press, or its button `key` pressed (the confirmation).
    std::function<void(const ReminderFire& fire)> reminder_dismissed;
    std::function<std::string(const ReminderFire& fire, const std::string& key)> reminder_act;

    // The reminder job and the calendars' synchronisation, started; and stopped.
    std::function<void()> start_jobs;
    std::function<void()> stop_jobs;
    std::function<std::vector<JobRun>()> job_runs;

    // Stops the jobs and closes the store.
    std::function<void()> close;
};

}  // namespace tavrin
