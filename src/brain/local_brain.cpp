/*
 * Answers an utterance on this machine, first with registered commands and then with the local
 * language model. reply() tries command_reply() and falls through to conversation_reply(); both go
 * through run_steps(), which runs a different range of stages of the same registry, commands_. The
 * constructor adds the undo commands and the model itself as ordinary steps of that registry, so
 * the model is reached through a stage rather than by a direct call.
 */
#include "brain/local_brain.hpp"

#include "brain/local_llm.hpp"
#include "commands/sentence_template.hpp"
#include "db/change_journal.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace tavrin {
namespace {

std::shared_ptr<spdlog::logger> log() {
    return get_logger("tavrin.local_brain");
}

// "undo", "undo that", "take that back".
const SentenceTemplate& undo_sentence() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const SentenceTemplate sentence(
        "[please] (undo|revert|reverse|take back|take that back|take it back|undo that|undo it) "
        "[that|it|this|the last change|my last change|the last thing|last change|what you just "
        "did|please]");
    return sentence;
}

// The step holds the journal by reference, so the journal must outlive the registry. Returning
// nullopt means the sentence is not an undo request.
void register_undo_command(CommandRegistry& commands, ChangeJournal& journal) {
    CommandSet set{.name = "undo"};
    set.steps.push_back({{CommandStage::life, 1},
                         [&journal](const CommandRequest& r) -> std::optional<std::string> {
                             if (!undo_sentence().match(without_courtesy(r.text)))
                                 return std::nullopt;
                             return journal.undo();
                         }});
    // Uses the same template and courtesy stripping as the step above, so that both recognise the
    // same requests; keep them in line.
    set.local_sentences = {[](const std::string& lower) {
        return undo_sentence().match(without_courtesy(lower)).has_value();
    }};
    commands.add(std::move(set));
}

}  // namespace

// A null llm is replaced by a default LocalLLM, so the other methods use llm_ without a check. The
// journal may be null: then there is no undo command and command_reply() records nothing.
LocalBrain::LocalBrain(std::shared_ptr<LocalLLM> llm, ChangeJournal* journal)
    : llm_(llm ? std::move(llm) : std::make_shared<LocalLLM>()), journal_(journal) {
    if (journal_) register_undo_command(commands_, *journal_);

    CommandSet model{.name = "local_model"};
    model.steps.push_back({{CommandStage::model, 10},
                           [this](const CommandRequest& request) -> std::optional<std::string> {
                               // An exception is logged and becomes "no answer", which lets
                               // conversation_reply() end with the help text. The step captures
                               // `this`, so it is tied to this object's address.
                               try {
                                   if (llm_->ready() || llm_->ensure_ready(false))
                                       return model_reply(request.text);
                               } catch (const std::exception& e) {
                                   log()->warn("local LLM reply failed: {}", e.what());
                               }
                               return std::nullopt;
                           }});
    commands_.add(std::move(model));
}

// Without a clock function in now_, steps get no reference time.
std::optional<std::chrono::local_seconds> LocalBrain::reference() const {
    if (now_) return now_();
    return std::nullopt;
}

bool LocalBrain::ensure_ready() {
    return llm_->ensure_ready(true);
}

std::string LocalBrain::reply(std::string_view utterance) {
    if (auto answer = command_reply(utterance)) return *answer;
    return conversation_reply(utterance);
}

std::optional<std::string> LocalBrain::run_steps(std::string_view utterance, bool before_model) {
    const std::string text = trim(utterance);
    const std::string lower = to_lower(text);
    const CommandRequest request{text, lower, reference()};
    // Failures that rerun the request (a busy database, a network call inside the request's
    // transaction) pass through the registry to the router.
    return before_model ? commands_.run(request, CommandStage::life, CommandStage::model)
                        : commands_.run(request, CommandStage::model);
}

std::optional<std::string> LocalBrain::command_reply(std::string_view utterance) {
    if (!journal_) return run_steps(utterance, true);
    // Commands run inside record(), and so does the undo step, which means journal.undo() is
    // called while a recording is under way. Replies from conversation_reply() are not recorded.
    return journal_->record(commands_.all<RecordTable>(),
                            [&] { return run_steps(utterance, true); });
}

std::string LocalBrain::conversation_reply(std::string_view utterance) {
    if (auto answer = run_steps(utterance, false)) return *answer;
    return help_text();
}

std::string LocalBrain::workspace_context(ContextAudience audience) const {
    return "Workspace context:\n" + join(commands_.context(audience, reference()), "\n\n");
}

std::string LocalBrain::model_reply(const std::string& text) {
    // The model sees the instructions, the workspace context and this one utterance; earlier turns
    // are not passed, so a follow-up has to make sense by itself.
    std::vector<LlmMessage> messages{{"system", SYSTEM},
                                     {"system", workspace_context(ContextAudience::local_model)},
                                     {"user", text}};
    std::string answer = llm_->chat(messages);
    // An empty answer is replaced by a request to rephrase, so the user does not get a blank
    // reply.
    return answer.empty() ? "I'm here — could you say that another way?" : answer;
}

}  // namespace tavrin
