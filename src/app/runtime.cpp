/*
 * Builds the assistant as one graph of objects and offers it to the front ends as bundles of
 * callbacks. The constructor opens the store, creates the services on it, registers their commands
 * with the local brain and puts the router on top. Reminders that fire come back through
 * on_reminder, which passes them to the listeners the front ends added. The callbacks of
 * terminal() borrow this object, while desktop() takes a shared_ptr and lets its callbacks share
 * or watch the ownership. No job is started until a front end asks, and close() ends the jobs
 * before the store.
 */
#include "app/runtime.hpp"

#include <filesystem>
#include <system_error>

#include "app/background_jobs.hpp"
#include "app/stored_locale.hpp"
#include "brain/cloud_brain.hpp"
#include "brain/local_brain.hpp"
#include "brain/local_llm.hpp"
#include "brain/router.hpp"
#include "brain/web_search.hpp"
#include "calendar/calendar_tables.hpp"
#include "calendar/calendar_service.hpp"
#include "calendar/commands.hpp"
#include "commands/offers.hpp"
#include "contacts/commands.hpp"
#include "contacts/contacts_service.hpp"
#include "db/change_journal.hpp"
#include "db/store.hpp"
#include "documents/commands.hpp"
#include "documents/documents_service.hpp"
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

// get_settings() is called only when the caller gave no settings. The order below matters: objects
// receive references or pointers to earlier ones, so each must be created after what it uses.
Runtime::Runtime(std::optional<Settings> given) : settings_(given ? std::move(*given) : get_settings()) {
    store_ = std::make_unique<Store>(settings_.db_path());
    locale_ = apply_locale_from_store(*store_);
    agenda_ = std::make_unique<AgendaService>(*store_);
    quiet_ = std::make_unique<QuietHours>(*store_);
    calendar_ = std::make_unique<CalendarService>(*store_);
    // One Google and one Microsoft account serve the calendar, mail and contacts. The calendar
    // providers are registered here, and only here.
    google_account_ = std::make_unique<GoogleAuth>(settings_);
    microsoft_account_ = std::make_unique<GraphAuth>(settings_);
    // The connectors get references to the account objects, which are therefore created first and
    // must stay alive as long as the connectors.
    google_ = std::make_unique<GoogleCalendarConnector>(*store_, settings_, *google_account_);
    outlook_ = std::make_unique<OutlookConnector>(*store_, settings_, *microsoft_account_);
    calendar_->register_provider(*google_);
    calendar_->register_provider(*outlook_);
    // Outlook desktop mail has no object-model implementation on this platform.
    mail_ = std::make_unique<MailService>(
        *store_, settings_, mail_providers(google_account_.get(), microsoft_account_.get()));
    contacts_ = std::make_unique<ContactsService>(
        *store_, settings_, contacts_providers(google_account_.get(), microsoft_account_.get()));
    travel_ = std::make_unique<TravelService>(*store_);
    life_lists_ = std::make_unique<LifeListsService>(*store_);
    bills_ = std::make_unique<BillsService>(*store_);
    health_ = std::make_unique<HealthService>(*store_, *agenda_);
    journal_ = std::make_unique<ChangeJournal>(*store_);
    // The settings row wins over the configuration; only a missing row falls back.
    local_llm_ = std::make_shared<LocalLLM>(settings_.ollama_url,
                                           store_->get_setting("local_llm_model", settings_.local_llm_model));
    // The model is held by shared_ptr because desktop() also asks it directly for its name and
    // readiness, beside the brain that uses it.
    local_brain_ = std::make_unique<LocalBrain>(local_llm_, journal_.get());
    // The callback holds a raw `this`, so the Runtime must stay at the same address for as long as
    // the service can fire.
    reminders_ = std::make_unique<ReminderService>(*store_, *quiet_,
                                                  [this](const ReminderFire& fire) { on_reminder(fire); });
    add_life_reminders(*reminders_, *store_);
    // Each subsystem's commands, answers when not connected, context and offers: one line each.
    CommandRegistry& commands = local_brain_->commands();
    // The registry belongs to the local brain. Services are handed over by pointer or reference
    // and remain owned by the Runtime.
    register_life_commands(commands, life_lists_.get(), bills_.get(), health_.get());
    register_agenda_commands(commands, *agenda_);
    register_reminder_commands(commands, *reminders_);
    register_calendar_commands(commands, *calendar_);
    register_mail_commands(commands, mail_.get());
    register_contacts_commands(commands, contacts_.get());
    register_travel_commands(commands, travel_.get());
    register_messaging_commands(commands, settings_);
    register_document_commands(commands, store_.get());
    cloud_ = std::make_unique<CloudBrain>(settings_);
    search_ = std::make_unique<WebSearch>(settings_);
    brain_ = std::make_unique<BrainRouter>(*store_, *local_brain_, *cloud_, *search_);
    // Nothing is scheduled here: run_reminders in terminal() or start_jobs in desktop() adds the
    // jobs and starts them.
    jobs_ = std::make_unique<BackgroundJobs>(*store_);
}

// Defined where the member classes are complete types, which unique_ptr needs in order to delete
// them.
Runtime::~Runtime() = default;

void Runtime::add_reminder_listener(ReminderListener listener) {
    // on_reminder copies this list under the same mutex, so a listener may be added while a
    // reminder fires on another thread.
    std::lock_guard lock(listeners_mutex_);
    listeners_.push_back(std::move(listener));
}

void Runtime::on_reminder(const ReminderFire& fire) {
    std::string message = reminder_message(fire);
    get_logger("tavrin.runtime")
        ->info("reminder: {} (toast={} speak={})", message, fire.toast ? "True" : "False", fire.speak ? "True" : "False");
    // The list is copied under the lock and the listeners run after its release. A slow listener
    // then does not hold up add_reminder_listener, and one that adds another does not deadlock;
    // the newcomer is first called for the next reminder.
    std::vector<ReminderListener> current;
    {
        std::lock_guard lock(listeners_mutex_);
        current = listeners_;
    }
    for (const auto& listener : current) {
        // A listener that throws is logged, and the ones after it still hear the reminder.
        try {
            listener(fire, message);
        } catch (const std::exception& e) {
            get_logger("tavrin.runtime")->debug("reminder listener failed: {}", e.what());
        }
    }
}

// The Runtime has no member for the address book; the local brain's registry is searched by type
// instead, as it is for the documents service below.
AddressBook* Runtime::address_book() { return local_brain_->commands().find<AddressBook>(); }

DocumentsService* Runtime::documents() { return local_brain_->commands().find<DocumentsService>(); }

// These callbacks capture a raw `this`, so the returned backend must not be used after the Runtime
// is destroyed.
TerminalBackend Runtime::terminal() {
    TerminalBackend backend;
    backend.data_dir = settings_.data_dir;
    backend.ask = [this](const std::string& text) { return brain_->ask(text); };
    backend.add_reminder_listener = [this](ReminderListener listener) {
        add_reminder_listener(std::move(listener));
    };
    // The terminal gets the reminder job alone, at the interval the caller picks; the calendar
    // sync job is added only by desktop().
    backend.run_reminders = [this](std::chrono::milliseconds every) {
        jobs_->add_reminders(*reminders_, every);
        jobs_->start();
    };
    backend.stop_jobs = [this] { jobs_->stop(); };
    return backend;
}

namespace {

// Copies each source into a plain view and adds the display name that the calendar service has for
// its kind. Both desktop() and status() use it, so they describe sources alike.
std::vector<CalendarSourceView> source_views(CalendarService& calendar) {
    std::vector<CalendarSourceView> views;
    for (const CalendarSource& s : calendar.list_sources())
        views.push_back({s.id, s.kind, calendar.kind_name(s.kind), s.label, s.enabled, s.last_sync_at});
    return views;
}

}  // namespace

// `runtime` must not be null, as it is read at once. Callbacks that capture it share ownership:
// the Runtime lives at least as long as the backend or any copy of such a callback.
DesktopBackend Runtime::desktop(const std::shared_ptr<Runtime>& runtime) {
    DesktopBackend b;
    b.data_dir = runtime->settings_.data_dir;
    b.locale = runtime->locale_;
    // The optional model is passed on to the router, a choice the terminal's ask does not offer.
    b.ask = [runtime](const std::string& text, const std::optional<std::string>& model) {
        return runtime->brain_->ask(text, model);
    };
    b.send_email = [runtime](const std::string& to, const std::string& subject, const std::string& body) {
        return runtime->mail_->send_email(to, subject, body);
    };
    b.whats_next = [runtime] { return runtime->agenda_->whats_next(); };
    // This asks the model object itself, while prepare_local_model below goes through the local
    // brain.
    b.local_model_ready = [runtime] { return runtime->local_llm_->ensure_ready(false); };
    b.prepare_local_model = [runtime] { return runtime->local_brain_->ensure_ready(); };
    b.local_model = [runtime] { return runtime->local_llm_->model(); };
    b.setting = [runtime](const std::string& key, const std::string& fallback) {
        return runtime->store_->get_setting(key, fallback);
    };
    b.set_setting = [runtime](const std::string& key, const std::string& value) {
        runtime->store_->set_setting(key, value);
    };
    b.calendar_sources = [runtime] { return source_views(*runtime->calendar_); };
    b.import_calendar_file = [runtime](const std::string& path) {
        // The import fills `notes` beside its count, and count_with_notes joins the two into the
        // one result the front end receives. Adding a calendar by URL works the same way.
        std::vector<std::string> notes;
        const int count = runtime->calendar_->import_ics_file(path, std::nullopt, &notes);
        return count_with_notes(count, notes);
    };
    b.add_calendar_url = [runtime](const std::string& url) {
        std::vector<std::string> notes;
        const int count = runtime->calendar_->add_ics_url(url, std::nullopt, &notes);
        return count_with_notes(count, notes);
    };
    b.connect_calendar = [runtime](const std::string& kind) { return runtime->calendar_->connect(kind); };
    b.sync_calendars = [runtime] { return sync_result_text(runtime->calendar_->sync_all()); };
    b.on_microsoft_sign_in_code = [runtime](DeviceCodeCallback callback) {
        runtime->outlook_->set_on_device_code(std::move(callback));
    };
    b.add_reminder_listener = [runtime](ReminderListener listener) {
        runtime->add_reminder_listener(std::move(listener));
    };
    // The two reminder callbacks only watch the Runtime, so keeping one of them does not keep it
    // alive. lock() holds it for the length of a call; once it is gone, dismissing does nothing
    // and acting returns an empty string.
    const std::weak_ptr<Runtime> weak = runtime;
    b.reminder_dismissed = [weak](const ReminderFire& fire) {
        if (auto held = weak.lock()) held->reminders_->dismissed(fire);
    };
    b.reminder_act = [weak](const ReminderFire& fire, const std::string& key) -> std::string {
        auto held = weak.lock();
        if (!held) return {};
        return held->reminders_->act(fire, key);
    };
    // Reminders run here at add_reminders' default interval, since none is passed.
    b.start_jobs = [runtime] {
        runtime->jobs_->add_reminders(*runtime->reminders_);
        runtime->jobs_->add_calendar_sync(*runtime->calendar_);
        runtime->jobs_->start();
    };
    b.stop_jobs = [runtime] { runtime->jobs_->stop(); };
    b.job_runs = [runtime] { return last_job_runs(*runtime->store_); };
    // Closing stops the jobs and closes the store but does not free the Runtime, which the
    // callbacks still share.
    b.close = [runtime] { runtime->close(); };
    return b;
}

StatusReport Runtime::status() {
    StatusReport report;
    report.data_dir = settings_.data_dir;
    report.database = store_->path();
    report.sources = source_views(*calendar_);
    std::error_code error;
    // An account counts as signed in when its token file exists; whether the token still works is
    // not checked. With the error_code overload a failed lookup gives false instead of throwing,
    // so the report is still produced.
    const bool google = std::filesystem::exists(google_account_->current_token_file(), error);
    const bool microsoft = std::filesystem::exists(microsoft_account_->token_path(), error);
    // Each entry pairs the account's name and state with the command that connects it.
    report.accounts = {{"Google (calendar, Gmail, contacts)", google, "tavrin connect google"},
                       {"Microsoft 365 (Outlook calendar, mail, contacts)", microsoft,
                        "tavrin connect outlook365"}};
    report.jobs = last_job_runs(*store_);
    return report;
}

void Runtime::close() {
    // The jobs work on the store, so they are stopped before it is closed.
    if (jobs_) jobs_->stop();
    if (store_) store_->close();
}

}  // namespace tavrin
