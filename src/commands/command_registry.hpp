// The local commands of every subsystem. A subsystem adds its commands with one registration, a
// CommandSet: where its handlers sit in the local cascade, the phrases and patterns that keep an
// utterance with the local engine instead of a cloud model, and its examples in the help text.
// The local engine, the router's local preference and the help text are all read from here.
//
//   CommandSet set{.name = "documents"};
//   set.steps.push_back({{CommandStage::lookup, 70}, [&](const CommandRequest& r) { ... }});
//   set.local_phrases = {"find document", "index documents"};
//   set.help.push_back({help_line::workspace, 30, "find document proposal"});
//   registry.add(std::move(set));
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/regex.hpp"

namespace tavrin {

// The stages of the local cascade, tried in this order; the first reply ends the cascade and
// the help text answers when none replies.
enum class CommandStage : int {
    life = 100,       // personal records: lists, bills, health
    messaging = 200,  // chat services
    lookup = 300,     // read-only intents: agenda, inbox, contacts, trips, documents
    action = 400,     // tasks, reminders, scheduling, sending mail, contact notes
    model = 500,      // the local language model
    drafting = 600,   // the e-mail draft template, when the model could not answer
};

// A handler's place: by stage, then by priority (lower first); equal places keep the order of
// registration.
struct CommandPlace {
    CommandStage stage;
    int priority = 0;
};

// An utterance as the handlers see it.
struct CommandRequest {
    const std::string& text;   // trimmed
    const std::string& lower;  // the trimmed text, lower-cased
    // The reference time for time phrases; absent, the services read the clock.
    std::optional<std::chrono::local_seconds> reference;
};

// The reply, or absent when the utterance is not the handler's.
using CommandHandler = std::function<std::optional<std::string>(const CommandRequest&)>;

struct CommandStep {
    CommandPlace place;
    CommandHandler handle;
    // On: a handler that throws has taken the utterance and failed, and the engine replies with
    // the reason. Off: the failure propagates to the caller.
    bool reports_failure = false;
};

// The help text's lines, top to bottom. Examples on one line are joined with " / ", ordered by
// their position.
namespace help_line {
inline constexpr int day = 10;
inline constexpr int scheduling = 20;
inline constexpr int mail_and_chat = 30;
inline constexpr int whatsapp = 40;
inline constexpr int lists = 50;
inline constexpr int bills = 60;
inline constexpr int health = 70;
inline constexpr int workspace = 80;
}  // namespace help_line

struct HelpExample {
    int line;
    int position;
    std::string text;
};

// One subsystem's registration.
struct CommandSet {
    std::string name;  // names the subsystem in log lines; unique in a registry
    std::vector<CommandStep> steps;
    // An utterance whose trimmed, lower-cased form contains one of the phrases, or in which one
    // of the patterns (PCRE2, searched in that form) matches, stays local.
    std::vector<std::string> local_phrases;
    std::vector<std::string> local_patterns;
    // An utterance (trimmed, lower-cased) that one of these takes stays local too: the sentences
    // of the set's template tables that its handlers answer.
    std::vector<std::function<bool(const std::string&)>> local_sentences;
    std::vector<HelpExample> help;
};

class CommandRegistry {
  public:
    // A cascade step with the name of the set that registered it.
    struct Step {
        const std::string* owner;
        const CommandStep* step;
    };

    CommandRegistry() = default;
    CommandRegistry(const CommandRegistry&) = delete;
    CommandRegistry& operator=(const CommandRegistry&) = delete;

    // Adds a subsystem's commands. A set named like one already present takes its place: a
    // service that arrives replaces the commands that said it was unavailable. Throws
    // std::invalid_argument for an unnamed set or an invalid pattern, leaving the registry as it
    // was. Register at start, before replies run on other threads.
    void add(CommandSet set);
    bool has(std::string_view name) const;

    // Every step in cascade order.
    const std::vector<Step>& steps() const { return steps_; }
    // Whether an utterance stays with the local engine.
    bool prefers_local(std::string_view text) const;
    // The heading, then one "• " line per help line.
    std::string help_text(std::string_view heading) const;

  private:
    void rebuild();

    std::vector<CommandSet> sets_;
    std::vector<Step> steps_;
    std::vector<std::string> phrases_;
    std::vector<const std::function<bool(const std::string&)>*> sentences_;
    // Every set's patterns as one alternation, compiled on the first question (a run that never
    // asks, or finds a phrase first, compiles nothing).
    std::string pattern_text_;
    mutable std::mutex patterns_mutex_;
    mutable std::shared_ptr<const Regex> patterns_;
};

}  // namespace tavrin
