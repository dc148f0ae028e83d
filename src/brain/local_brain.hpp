// The local command engine: answers an utterance without any cloud service through the cascade
// of its command registry — life records, look-up intents, action commands, the local model, an
// e-mail draft template — and finally a help text. The first handler that produces a reply ends
// the cascade. Each subsystem adds its handlers, local phrases and help lines as one command set
// (commands/command_registry.hpp); the engine registers the sets of the services it is given.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_registry.hpp"

namespace tavrin {

class AgendaService;
class LocalLLM;
class LifeListsService;
class BillsService;
class HealthService;
class TravelService;
class CalendarService;
class ContactsService;
class MailService;
class ChangeJournal;

struct EmailText {
    std::string subject;
    std::string body;
};

// The optional collaborators of the local engine; absent ones make their commands answer that
// the service is unavailable (or let the utterance pass to the next stage). They also give the
// local model its context.
struct LocalBrainServices {
    LifeListsService* life_lists = nullptr;
    BillsService* bills = nullptr;
    HealthService* health = nullptr;
    TravelService* travel = nullptr;
    CalendarService* calendar = nullptr;
    // Replies to recent mail ("reply to …"); mail's other commands register themselves.
    MailService* mail = nullptr;
    // Recipients of drafts, and the CRM summary in the models' context; the contacts commands
    // register themselves.
    ContactsService* contacts = nullptr;
    // With a journal, the last change a command makes can be undone ("undo").
    ChangeJournal* journal = nullptr;
};

class LocalBrain {
public:
    static constexpr const char* SYSTEM =
        "You are Tavrin, a warm full-life personal assistant on the user's Windows PC (v1.0). You help with work "
        "and home — calendar, mail, CRM, travel, documents, grocery lists, errands, bills/due dates, personal "
        "health logs and medication reminders (not medical advice, not bank login) — except answering phones "
        "(later). Use day/CRM/list context provided. Keep replies concise unless asked for detail.";

    using Services = LocalBrainServices;
    using TimeSource = std::function<std::chrono::local_seconds()>;

    static constexpr const char* HELP_HEADING =
        "I'm Tavrin — your full-life assistant for work and home (phones later). Try:";

    // Without a model client one with the default address and model is made. Registers the
    // command sets of the agenda, the action commands, the life records, travel and the local
    // model, and the sets that answer for services not connected yet.
    LocalBrain(AgendaService& agenda, std::shared_ptr<LocalLLM> llm = nullptr, Services services = {});

    // The reply to an utterance; never empty. Blocks for the network calls of the services used.
    // The same as command_reply(), and when that is absent, conversation_reply().
    std::string reply(std::string_view utterance);
    // The first stages of the cascade: life records, look-up intents and action commands, or
    // nothing when none of them takes the utterance. They call no network service and change
    // nothing but the store, so they may run inside a store transaction, and again when that
    // transaction is retried.
    std::optional<std::string> command_reply(std::string_view utterance);
    // The rest of the cascade, for an utterance command_reply() left alone: the local model (a
    // network call, never to be made inside a store transaction), the e-mail draft template and
    // the help text. Never empty; writes nothing.
    std::string conversation_reply(std::string_view utterance);
    // Whether the local model is usable, downloading it when missing.
    bool ensure_ready();

    static EmailText polish_email(std::string_view subject, std::string_view body);

    // The registered commands. More sets are added at start, before replies run on other threads.
    CommandRegistry& commands() { return commands_; }
    const CommandRegistry& commands() const { return commands_; }
    // The help text the cascade ends with.
    std::string help_text() const { return commands_.help_text(HELP_HEADING); }

    AgendaService& agenda() { return agenda_; }
    LocalLLM& llm() { return *llm_; }
    TravelService* travel() { return services_.travel; }
    ContactsService* contacts() { return services_.contacts; }

    // Reference time for time phrases (tests use a fixed one); the current time by default.
    void set_time_source(TimeSource now) { now_ = std::move(now); }
    // The time source's reading, absent without one (the services then read the clock).
    std::optional<std::chrono::local_seconds> reference() const;

  private:
    // The registered steps before the local model (before_model) or from it on, in cascade order.
    std::optional<std::string> run_steps(std::string_view utterance, bool before_model);
    std::string model_reply(const std::string& text);

    AgendaService& agenda_;
    std::shared_ptr<LocalLLM> llm_;
    Services services_;
    TimeSource now_;
    CommandRegistry commands_;
};

}  // namespace tavrin
