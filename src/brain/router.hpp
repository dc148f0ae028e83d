// The single entry point for an utterance: records the conversation, sends workspace commands
// to the local engine and everything else (with context, history and web results) to a cloud
// model, falling back to the local engine when the cloud cannot be reached.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

class Store;
class LocalBrain;
class CloudBrain;
class WebSearch;

class BrainRouter {
public:
    static constexpr const char* SYSTEM =
        "You are Tavrin v1.0, a warm full-life personal assistant on the user's Windows PC. You help across work "
        "and home — calendar (Google/Outlook write-back when connected), inbox, email, contacts/CRM, travel, "
        "documents, grocery/errand lists, bills and due dates, personal health logs/med reminders (not medical "
        "advice, not bank login), tasks, meeting prep, and research — but you do not answer phones (later). Use "
        "workspace context and recent conversation. Keep replies concise unless asked for detail.";
    static constexpr const char* FALLBACK_NOTE = "(I couldn't reach the network brain — using local Tavrin.)";

    BrainRouter(Store& store, LocalBrain& local, CloudBrain& cloud, WebSearch& search);

    // The reply to an utterance. Blocks for the search and the cloud request: run it on a worker
    // thread. Failures of local commands, the agenda and the store propagate.
    //
    // A request that a local command answers is one commit: its user turn, the command's writes
    // and the reply are saved together or not at all. A request for a model (cloud or local)
    // commits its user turn before the call, which may take minutes and holds no store lock,
    // and its reply after it.
    std::string ask(std::string_view utterance, std::optional<std::string> model = std::nullopt);

    static bool needs_web(std::string_view text);
    // Whether the utterance is a command for the local engine: one of the phrases or patterns
    // of its registered command sets.
    bool prefer_local_command(std::string_view text) const;

private:
    Store& store_;
    LocalBrain& local_;
    CloudBrain& cloud_;
    WebSearch& search_;
};

}  // namespace tavrin
