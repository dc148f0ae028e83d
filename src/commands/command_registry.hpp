// The local commands of every subsystem. A subsystem adds its commands with one registration, a
// CommandSet: where its handlers sit in the local cascade, the phrases and patterns that keep an
// utterance with the local engine instead of a cloud model, its examples in the help text, and
// what it adds to the models' context. The local engine, the router's local preference, the
// help text and the models' context are all read from here; the engine knows no subsystem.
//
//   CommandSet set{.name = "documents"};
//   set.steps.push_back({{CommandStage::lookup, 70}, [&](const CommandRequest& r) { ... }});
//   set.local_phrases = {"find document", "index documents"};
//   set.help.push_back({help_line::workspace, 30, "find document proposal"});
//   set.context.push_back({70, ContextAudience::local_model, [&](auto) { return index.summary();
//   }}); registry.add(std::move(set));
//
// Subsystems also offer each other narrow services through the registry (provide<EventBook>,
// find<EventBook>; see commands/offers.hpp), so that none links another.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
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

// The reply for a handler that took the utterance and then failed, from the failure's text.
using FailureReply = std::function<std::string(std::string_view error)>;

struct CommandStep {
    CommandPlace place;
    CommandHandler handle;
    // With it, a handler that throws has taken the utterance and failed: the cascade ends with
    // this reply (and a logged warning). Without it, the failure propagates to the caller.
    // Failures that rerun the whole request (util/rerun.hpp) always propagate.
    FailureReply on_failure = nullptr;
};

// A FailureReply of the form "{prefix}{error}", such as "CRM error: {error}".
FailureReply reply_failure_with(std::string prefix);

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

// Who reads a context part: every model, or the local model only (personal records such as
// lists, bills and health never go to a cloud vendor).
enum class ContextAudience { every_model, local_model };

// One part of the "Workspace context" the models are given, such as the day's agenda or the
// CRM summary. Parts are joined in their order, with a blank line between them.
struct ContextPart {
    int order = 0;
    ContextAudience audience = ContextAudience::every_model;
    // The part's text at the reference time (absent: the clock).
    std::function<std::string(std::optional<std::chrono::local_seconds>)> read;
    // A required part that fails fails the request; any other is left out silently.
    bool required = false;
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
    // What the set adds to the models' context.
    std::vector<ContextPart> context;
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
    // Runs the steps from stage `from` up to (not including) `until`, by default every step to
    // the end, in cascade order; the first reply ends the run. A failing step with on_failure
    // answers with it; any other failure propagates.
    std::optional<std::string> run(const CommandRequest& request,
                                   CommandStage from = CommandStage::life,
                                   std::optional<CommandStage> until = std::nullopt) const;
    // The parts of the models' context that `audience` reads, in order. A part that fails is
    // left out, except a required part, whose failure propagates.
    std::vector<std::string> context(ContextAudience audience,
                                     std::optional<std::chrono::local_seconds> reference) const;

    // A narrow service one subsystem offers the others (an interface of commands/offers.hpp):
    // the last one provided for a type is found. Provide at start, with the registrations.
    template <typename Offer>
    void provide(std::shared_ptr<Offer> offer) {
        offers_[std::type_index(typeid(Offer))] = std::move(offer);
    }
    // The service provided for the type, or null. Look it up when a request runs, not at
    // registration, so the order of registrations does not matter.
    template <typename Offer>
    Offer* find() const {
        auto found = offers_.find(std::type_index(typeid(Offer)));
        return found == offers_.end() ? nullptr : static_cast<Offer*>(found->second.get());
    }
    // A service several subsystems offer alike (the sections of the meeting brief): every one
    // contributed is found, in the order of contribution.
    template <typename Offer>
    void contribute(std::shared_ptr<Offer> offer) {
        contributions_[std::type_index(typeid(Offer))].push_back(std::move(offer));
    }
    template <typename Offer>
    std::vector<Offer*> all() const {
        std::vector<Offer*> out;
        auto found = contributions_.find(std::type_index(typeid(Offer)));
        if (found != contributions_.end())
            for (const auto& offer : found->second)
                out.push_back(static_cast<Offer*>(offer.get()));
        return out;
    }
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
    // Every set's patterns as one alternation, written and compiled on the first question after
    // a change (a run that never asks, or finds a phrase first, compiles nothing).
    mutable std::mutex patterns_mutex_;
    mutable std::shared_ptr<const Regex> patterns_;
    mutable bool patterns_stale_ = false;
    std::map<std::type_index, std::shared_ptr<void>> offers_;
    std::map<std::type_index, std::vector<std::shared_ptr<void>>> contributions_;
};

}  // namespace tavrin
