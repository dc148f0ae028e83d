// The local engine with the subsystems' commands registered the way the runtime registers them;
// the subsystems a test leaves out answer as not connected.
#pragma once

#include <memory>
#include <utility>

#include "brain/local_brain.hpp"
#include "calendar/commands.hpp"
#include "contacts/commands.hpp"
#include "documents/commands.hpp"
#include "life/commands.hpp"
#include "mail/commands.hpp"
#include "messaging/commands.hpp"
#include "services/commands.hpp"
#include "travel/commands.hpp"

namespace tavrin {

// EngineParts holds nothing but pointers, so declaring the names is enough for it.
class AgendaService;
class Store;
class BillsService;
class CalendarService;
class ContactsService;
class HealthService;
class LifeListsService;
class MailService;
class ReminderService;
class TravelService;

// The pointers are borrowed: nothing here deletes them, and the caller owns the services. A
// designated initializer must name the fields in this order, so moving a field breaks callers that
// build the struct that way.
struct EngineParts {
    Store* store = nullptr;  // the document index, for the meeting brief
    AgendaService* agenda = nullptr;
    LifeListsService* lists = nullptr;
    BillsService* bills = nullptr;
    HealthService* health = nullptr;
    TravelService* travel = nullptr;
    CalendarService* calendar = nullptr;
    MailService* mail = nullptr;
    ContactsService* contacts = nullptr;
    ReminderService* reminders = nullptr;
};

// A null part is handled in two ways. Agenda, reminders and calendar are dereferenced, so their
// commands are left unregistered when the pointer is null. The others take the pointer itself and
// are registered even when it is null.
inline void register_subsystems(CommandRegistry& commands, const EngineParts& parts) {
    register_life_commands(commands, parts.lists, parts.bills, parts.health);
    if (parts.agenda) register_agenda_commands(commands, *parts.agenda);
    if (parts.reminders) register_reminder_commands(commands, *parts.reminders);
    if (parts.calendar) register_calendar_commands(commands, *parts.calendar);
    register_mail_commands(commands, parts.mail);
    register_contacts_commands(commands, parts.contacts);
    register_travel_commands(commands, parts.travel);
    register_messaging_commands(commands);
    register_document_commands(commands, parts.store);
}

class Engine : public LocalBrain {
  public:
    explicit Engine(std::shared_ptr<LocalLLM> llm, EngineParts parts = {},
                    ChangeJournal* journal = nullptr)
        : LocalBrain(std::move(llm), journal) {
        // The base class is fully built before this body runs, so its command registry already
        // exists here.
        register_subsystems(commands(), parts);
    }
};

}  // namespace tavrin
