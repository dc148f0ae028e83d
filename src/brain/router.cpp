#include "brain/router.hpp"

#include "brain/chat_history.hpp"
#include "brain/cloud_brain.hpp"
#include "brain/local_brain.hpp"
#include "brain/web_search.hpp"
#include "db/store.hpp"
#include "util/log.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace tavrin {
namespace {

std::shared_ptr<spdlog::logger> log() { return get_logger("tavrin.router"); }

}  // namespace

BrainRouter::BrainRouter(Store& store, LocalBrain& local, CloudBrain& cloud, WebSearch& search)
    : store_(store), local_(local), cloud_(cloud), search_(search) {}

bool BrainRouter::needs_web(std::string_view text) {
    return contains_any(to_lower(text), {"search", "look up", "look this up", "latest", "news", "today's", "current",
                                         "who won", "stock", "weather", "what happened", "research"});
}

bool BrainRouter::prefer_local_command(std::string_view text) const { return local_.commands().prefers_local(text); }

std::string BrainRouter::ask(std::string_view utterance_view, std::optional<std::string> model) {
    const std::string utterance(utterance_view);

    // Without a cloud key nothing is sent anywhere: the local engine answers, with no warning
    // about a vendor the user never chose.
    if (prefer_local_command(utterance) || !cloud_.configured()) {
        // The user turn, the command's own writes and the reply are one commit: a crash keeps
        // the whole exchange or none of it. The body may run again (another process holding
        // the database), so the reply is worked out afresh inside it.
        std::optional<std::string> reply;
        try {
            // A request that only reads ("what's next") writes nothing but its two chat turns,
            // which do not wait for the disk; one that changes a record is synced as always.
            store_.transaction_synced_if([&] {
                add_chat(store_, "user", utterance);
                const std::int64_t before = store_.connection().total_changes();
                reply = local_.command_reply(utterance);
                const bool wrote = store_.connection().total_changes() != before;
                if (reply) add_chat(store_, "assistant", *reply, "local");
                return wrote;
            });
        } catch (const OutsideTransactionRequired&) {
            // The command calls a network peer (a calendar provider): like a model request, the
            // user turn is committed before the call and the reply after it.
            add_chat(store_, "user", utterance);
            reply = local_.command_reply(utterance);
            if (reply) add_chat(store_, "assistant", *reply, "local");
        }
        if (reply) return *reply;
        // No command took it: the local model may answer, a network call that must not hold
        // the store. The user turn is committed already, as before any model request.
        std::string answer = local_.conversation_reply(utterance);
        add_chat(store_, "assistant", answer, "local");
        return answer;
    }

    // A model request can take minutes: the user turn is committed before it, the reply after.
    add_chat(store_, "user", utterance);

    const bool web = needs_web(utterance);
    if (!model && web) {
        static const Regex deep(R"(\bdeep\s+research\b|\bresearch\s+deeply\b)", Regex::kCaseBlind);
        model = deep.search(utterance) ? "sonar-deep-research" : "sonar-pro";
    }
    const std::string chosen = cloud_.resolve_model(model ? std::optional<std::string_view>(*model)
                                                          : std::optional<std::string_view>(DEFAULT_CLOUD_MODEL));

    // Personal records (lists, bills, health) stay out of what a cloud vendor is sent.
    std::vector<LlmMessage> messages{{"system", SYSTEM},
                                     {"system", local_.workspace_context(ContextAudience::every_model)}};
    for (const ChatMessage& turn : recent_chat(store_, 8)) {
        if (turn.role != "user" && turn.role != "assistant") continue;
        std::string content = trim(turn.content);
        if (content.empty() || content == utterance) continue;
        messages.push_back({turn.role, utf8_prefix(content, 2000)});
    }
    messages.push_back({"user", utterance});

    if (web) {
        try {
            std::string results = search_.query(utterance);
            if (!results.empty())
                messages.insert(messages.begin() + 2, LlmMessage{"system", "Web search results:\n" + results});
        } catch (const std::exception& e) {
            log()->warn("search failed: {}", e.what());
        }
    }

    try {
        std::string reply = cloud_.complete(chosen, messages);
        add_chat(store_, "assistant", reply, chosen);
        return reply;
    } catch (const std::exception& e) {
        log()->warn("cloud failed: {}", e.what());
    }
    // The local engine answers instead; a command's writes and its reply commit together.
    std::optional<std::string> reply;
    auto fallback_reply = [&] {
        reply = local_.command_reply(utterance);
        if (reply) {
            *reply += "\n\n";
            *reply += FALLBACK_NOTE;
            add_chat(store_, "assistant", *reply, "local");
        }
    };
    try {
        store_.transaction(fallback_reply);
    } catch (const OutsideTransactionRequired&) {
        fallback_reply();  // a command that calls a network peer runs outside the transaction
    }
    if (reply) return *reply;
    std::string answer = local_.conversation_reply(utterance) + "\n\n" + FALLBACK_NOTE;
    add_chat(store_, "assistant", answer, "local");
    return answer;
}

}  // namespace tavrin
