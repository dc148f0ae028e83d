#include "app/runtime.hpp"

#include "app/background_jobs.hpp"
#include "app/stored_locale.hpp"
#include "brain/cloud_brain.hpp"
#include "brain/local_brain.hpp"
#include "brain/local_llm.hpp"
#include "brain/router.hpp"
#include "brain/web_search.hpp"
#include "calendar/calendar_service.hpp"
#include "calendar/commands.hpp"
#include "contacts/commands.hpp"
#include "contacts/contacts_service.hpp"
#include "db/change_journal.hpp"
#include "db/store.hpp"
#include "documents/commands.hpp"
#include "google/google_auth.hpp"
#include "google/google_calendar.hpp"
#include "i18n/locale.hpp"
#include "life/bills.hpp"
#include "life/commands.hpp"
#include "life/health.hpp"
#include "life/life_reminders.hpp"
#include "life/lists.hpp"
#include "mail/commands.hpp"
#include "mail/mail_service.hpp"
#include "messaging/commands.hpp"
#include "microsoft/graph_auth.hpp"
#include "microsoft/outlook_connector.hpp"
#include "services/agenda.hpp"
#include "services/commands.hpp"
#include "services/reminders.hpp"
#include "travel/commands.hpp"
#include "travel/travel.hpp"
#include "util/log.hpp"

namespace tavrin {

Runtime::Runtime(std::optional<Settings> given) : settings(given ? std::move(*given) : get_settings()) {
    store = std::make_unique<Store>(settings.db_path());
    locale = apply_locale_from_store(*store);
    agenda = std::make_unique<AgendaService>(*store);
    quiet = std::make_unique<QuietHours>(*store);
    calendar = std::make_unique<CalendarService>(*store);
    // One Google and one Microsoft account serve the calendar, mail and contacts. The calendar
    // providers are registered here, and only here.
    google_account = std::make_unique<GoogleAuth>(settings);
    microsoft_account = std::make_unique<GraphAuth>(settings);
    google = std::make_unique<GoogleCalendarConnector>(*store, settings, *google_account);
    outlook = std::make_unique<OutlookConnector>(*store, settings, *microsoft_account);
    calendar->register_provider(*google);
    calendar->register_provider(*outlook);
    // Outlook desktop mail has no object-model implementation on this platform.
    mail = std::make_unique<MailService>(
        *store, settings, mail_providers(google_account.get(), microsoft_account.get()));
    contacts = std::make_unique<ContactsService>(
        *store, settings, contacts_providers(google_account.get(), microsoft_account.get()));
    travel = std::make_unique<TravelService>(*store);
    life_lists = std::make_unique<LifeListsService>(*store);
    bills = std::make_unique<BillsService>(*store);
    health = std::make_unique<HealthService>(*store, *agenda);
    journal = std::make_unique<ChangeJournal>(*store);
    // The settings row wins over the configuration; only a missing row falls back.
    local_llm = std::make_shared<LocalLLM>(settings.ollama_url,
                                           store->get_setting("local_llm_model", settings.local_llm_model));
    local_brain = std::make_unique<LocalBrain>(local_llm, journal.get());
    reminders = std::make_unique<ReminderService>(*store, *quiet,
                                                  [this](const ReminderFire& fire) { on_reminder(fire); });
    add_life_reminders(*reminders, *store);
    // Each subsystem's commands, answers when not connected, context and offers: one line each.
    CommandRegistry& commands = local_brain->commands();
    register_life_commands(commands, life_lists.get(), bills.get(), health.get());
    register_agenda_commands(commands, *agenda);
    register_reminder_commands(commands, *reminders);
    register_calendar_commands(commands, *calendar);
    register_mail_commands(commands, mail.get());
    register_contacts_commands(commands, contacts.get());
    register_travel_commands(commands, travel.get());
    register_messaging_commands(commands);
    register_document_commands(commands, store.get());
    cloud = std::make_unique<CloudBrain>(settings);
    search = std::make_unique<WebSearch>(settings);
    brain = std::make_unique<BrainRouter>(*store, *local_brain, *cloud, *search);
    jobs = std::make_unique<BackgroundJobs>(*store);
}

Runtime::~Runtime() = default;

void Runtime::add_reminder_listener(ReminderListener listener) {
    std::lock_guard lock(listeners_mutex_);
    listeners_.push_back(std::move(listener));
}

void Runtime::on_reminder(const ReminderFire& fire) {
    std::string message = reminder_message(fire);
    get_logger("tavrin.runtime")
        ->info("reminder: {} (toast={} speak={})", message, fire.toast ? "True" : "False", fire.speak ? "True" : "False");
    std::vector<ReminderListener> current;
    {
        std::lock_guard lock(listeners_mutex_);
        current = listeners_;
    }
    for (const auto& listener : current) {
        try {
            listener(fire, message);
        } catch (const std::exception& e) {
            get_logger("tavrin.runtime")->debug("reminder listener failed: {}", e.what());
        }
    }
}

void Runtime::close() {
    if (jobs) jobs->stop();
    if (store) store->close();
}

}  // namespace tavrin
