// The service container: built once at start, it reads the settings, opens the store, applies
// the saved display language and constructs every service in a fixed order. Front ends (the
// terminal commands, the tray) reach the services only through the views it hands out
// (front_ends.hpp).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/front_ends.hpp"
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
class AddressBook;
class DocumentsService;
struct ReminderFire;

class Runtime {
public:
    // Without settings, get_settings() is used. Any failure propagates: the program does not start.
    explicit Runtime(std::optional<Settings> settings = std::nullopt);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    const Settings& settings() const { return settings_; }
    // The display language applied at start ("en", "de", …).
    const std::string& locale() const { return locale_; }

    // The front ends' views. The terminal's holds this runtime by reference: it must outlive
    // the view. The desktop's holds it (see DesktopBackend).
    TerminalBackend terminal();
    static DesktopBackend desktop(const std::shared_ptr<Runtime>& runtime);
    StatusReport status();

    // The services each area's terminal verbs (`tavrin calendar …`, `tavrin mail …`) drive.
    CalendarService& calendar() { return *calendar_; }
    MailService& mail() { return *mail_; }
    ContactsService& contacts() { return *contacts_; }
    // The address book the contacts registered, if any.
    AddressBook* address_book();
    // The document index the documents registered, if any.
    DocumentsService* documents();

    // Stops the background jobs and closes the store; called once at quit.
    void close();

private:
    friend struct RuntimeInternals;  // the tests' look at the services

    void add_reminder_listener(ReminderListener listener);
    void on_reminder(const ReminderFire& fire);

    Settings settings_;
    std::unique_ptr<Store> store_;
    std::string locale_;
    std::unique_ptr<AgendaService> agenda_;
    std::unique_ptr<QuietHours> quiet_;
    // The accounts (sign-in, token file, refresh) the calendar, mail and contacts reach Google
    // and Microsoft 365 through.
    std::unique_ptr<GoogleAuth> google_account_;
    std::unique_ptr<GraphAuth> microsoft_account_;
    std::unique_ptr<GoogleCalendarConnector> google_;
    std::unique_ptr<OutlookConnector> outlook_;
    std::unique_ptr<CalendarService> calendar_;
    std::unique_ptr<MailService> mail_;
    std::unique_ptr<ContactsService> contacts_;
    std::unique_ptr<TravelService> travel_;
    std::unique_ptr<LifeListsService> life_lists_;
    std::unique_ptr<BillsService> bills_;
    std::unique_ptr<HealthService> health_;
    std::unique_ptr<ChangeJournal> journal_;
    std::shared_ptr<LocalLLM> local_llm_;
    std::unique_ptr<LocalBrain> local_brain_;
    std::unique_ptr<ReminderService> reminders_;
    std::unique_ptr<CloudBrain> cloud_;
    std::unique_ptr<WebSearch> search_;
    std::unique_ptr<BrainRouter> brain_;
    // The one scheduler of background jobs; the front ends add the jobs they run and start it.
    // Last, so that it stops before the services its jobs use go away.
    std::unique_ptr<BackgroundJobs> jobs_;

    std::mutex listeners_mutex_;
    std::vector<ReminderListener> listeners_;
};

}  // namespace tavrin
