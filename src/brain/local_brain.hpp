// The local command engine: answers an utterance without any cloud service through the cascade
// of its command registry — life records, look-up intents, action commands, the local model, an
// e-mail draft template — and finally a help text. The first handler that produces a reply ends
// the cascade. The engine knows no subsystem: each registers its handlers, local phrases, help
// lines and context parts as command sets on commands() (commands/command_registry.hpp).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_registry.hpp"

namespace tavrin {

class LocalLLM;
class ChangeJournal;

class LocalBrain {
  public:
    static constexpr const char* SYSTEM =
        "You are Tavrin, a warm full-life personal assistant on the user's Windows PC (v1.0). You "
        "help with work "
        "and home — calendar, mail, CRM, travel, documents, grocery lists, errands, bills/due "
        "dates, personal "
        "health logs and medication reminders (not medical advice, not bank login) — except "
        "answering phones "
        "(later). Use day/CRM/list context provided. Keep replies concise unless asked for detail.";

    using TimeSource = std::function<std::chrono::local_seconds()>;

    static constexpr const char* HELP_HEADING =
        "I'm Tavrin — your full-life assistant for work and home (phones later). Try:";

    // Without a model client one with the default address and model is made. Registers the
    // local model's step; with a journal, the last change a command makes can be undone
    // ("undo"). The subsystems register the rest.
    explicit LocalBrain(std::shared_ptr<LocalLLM> llm = nullptr, ChangeJournal* journal = nullptr);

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

    // The registered commands. More sets are added at start, before replies run on other threads.
    CommandRegistry& commands() { return commands_; }
    const CommandRegistry& commands() const { return commands_; }
    // The help text the cascade ends with.
    std::string help_text() const { return commands_.help_text(HELP_HEADING); }

    LocalLLM& llm() { return *llm_; }
    // "Workspace context:", a line break and the registered context parts the audience reads,
    // joined by blank lines: the system message every model request carries.
    std::string workspace_context(ContextAudience audience) const;

    // Reference time for time phrases (tests use a fixed one); the current time by default.
    void set_time_source(TimeSource now) { now_ = std::move(now); }
    // The time source's reading, absent without one (the services then read the clock).
    std::optional<std::chrono::local_seconds> reference() const;

  private:
    // The registered steps before the local model (before_model) or from it on, in cascade order.
    std::optional<std::string> run_steps(std::string_view utterance, bool before_model);
    std::string model_reply(const std::string& text);

    std::shared_ptr<LocalLLM> llm_;
    ChangeJournal* journal_;
    TimeSource now_;
    CommandRegistry commands_;
};

}  // namespace tavrin
