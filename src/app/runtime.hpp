// The service container: built once at start, it reads the settings, opens the store, applies
// the saved display language and constructs every service in a fixed order. Front ends (the
// terminal chat, the tray) reach the services only through it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.hpp"

namespace tavrin {

class Store;
class AgendaService;
class QuietHours;
class CalendarService;
class GoogleAuth;
class GraphAuth;
class GoogleCalendarConnector;
class OutlookConnector;
class MailService;
class ContactsService;
class TravelService;
class LifeListsService;
class BillsService;
class HealthService;
class ChangeJournal;
class LocalLLM;
class LocalBrain;
class ReminderService;
class CloudBrain;
class WebSearch;
class BrainRouter;
class BackgroundJobs;
struct ReminderFire;

class Runtime {
public:
    // Receives each reminder firing with its message ("Follow-up due: …", "In 15 minutes: …").
    using ReminderListener = std::function<void(const ReminderFire& fire, const std::string& message)>;

    // Without settings, get_settings() is used. Any failure propagates: the program does not start.
    explicit Runtime(std::optional<Settings> settings = std::nullopt);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    Settings settings;
    std::unique_ptr<Store> store;
    std::string locale;
    std::unique_ptr<AgendaService> agenda;
    std::unique_ptr<QuietHours> quiet;
    // The accounts (sign-in, token file, refresh) the calendar, mail and contacts reach Google
    // and Microsoft 365 through.
    std::unique_ptr<GoogleAuth> google_account;
    std::unique_ptr<GraphAuth> microsoft_account;
    std::unique_ptr<GoogleCalendarConnector> google;
    std::unique_ptr<OutlookConnector> outlook;
    std::unique_ptr<CalendarService> calendar;
    std::unique_ptr<MailService> mail;
    std::unique_ptr<ContactsService> contacts;
    std::unique_ptr<TravelService> travel;
    std::unique_ptr<LifeListsService> life_lists;
    std::unique_ptr<BillsService> bills;
    std::unique_ptr<HealthService> health;
    std::unique_ptr<ChangeJournal> journal;
    std::shared_ptr<LocalLLM> local_llm;
    std::unique_ptr<LocalBrain> local_brain;
    std::unique_ptr<ReminderService> reminders;
    std::unique_ptr<CloudBrain> cloud;
    std::unique_ptr<WebSearch> search;
    std::unique_ptr<BrainRouter> brain;
    // The one scheduler of background jobs; the front ends add the jobs they run and start it.
    // Last, so that it stops before the services its jobs use go away.
    std::unique_ptr<BackgroundJobs> jobs;

    // Front ends add how a reminder reaches the user (print, notification, speech). Listener
    // failures are logged and never stop the reminder loop.
    void add_reminder_listener(ReminderListener listener);

    // Stops the background jobs and closes the store; called once at quit.
    void close();

private:
    void on_reminder(const ReminderFire& fire);

    std::mutex listeners_mutex_;
    std::vector<ReminderListener> listeners_;
};

}  // namespace tavrin
