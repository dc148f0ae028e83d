#include "brain/local_brain.hpp"

#include "brain/commands.hpp"
#include "brain/local_llm.hpp"
#include "contacts/contacts_service.hpp"
#include "db/change_journal.hpp"
#include "db/sqlite.hpp"
#include "life/bills.hpp"
#include "life/commands.hpp"
#include "life/health.hpp"
#include "life/lists.hpp"
#include "services/agenda.hpp"
#include "travel/commands.hpp"
#include "travel/travel.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace tavrin {
namespace {

std::shared_ptr<spdlog::logger> log() { return get_logger("tavrin.local_brain"); }

}  // namespace

LocalBrain::LocalBrain(AgendaService& agenda, std::shared_ptr<LocalLLM> llm, Services services)
    : agenda_(agenda), llm_(llm ? std::move(llm) : std::make_shared<LocalLLM>()), services_(services) {
    register_life_commands(commands_, services_.life_lists, services_.bills, services_.health);
    register_agenda_commands(commands_, agenda_);
    register_unconnected_service_commands(commands_);
    register_travel_commands(commands_, services_.travel, services_.calendar);
    register_action_commands(commands_, agenda_, services_.calendar, services_.contacts);
    if (services_.mail) register_reply_commands(commands_, *services_.mail, services_.contacts);
    register_change_commands(commands_, agenda_);
    if (services_.journal) register_undo_command(commands_, *services_.journal);

    CommandSet model{.name = "local_model"};
    model.steps.push_back({{CommandStage::model, 10}, [this](const CommandRequest& request) -> std::optional<std::string> {
                               try {
                                   if (llm_->ready() || llm_->ensure_ready(false)) return model_reply(request.text);
                               } catch (const std::exception& e) {
                                   log()->warn("local LLM reply failed: {}", e.what());
                               }
                               return std::nullopt;
                           }});
    commands_.add(std::move(model));
}

std::optional<std::chrono::local_seconds> LocalBrain::reference() const {
    if (now_) return now_();
    return std::nullopt;
}

bool LocalBrain::ensure_ready() { return llm_->ensure_ready(true); }

std::string LocalBrain::reply(std::string_view utterance) {
    if (auto answer = command_reply(utterance)) return *answer;
    return conversation_reply(utterance);
}

std::optional<std::string> LocalBrain::run_steps(std::string_view utterance, bool before_model) {
    const std::string text = trim(utterance);
    const std::string lower = to_lower(text);
    const CommandRequest request{text, lower, reference()};
    for (const CommandRegistry::Step& entry : commands_.steps()) {
        if ((entry.step->place.stage < CommandStage::model) != before_model) continue;
        try {
            if (auto answer = entry.step->handle(request)) return *answer;
        } catch (const StoreBusy&) {
            // Inside a transaction another process got in first: the transaction runs again.
            throw;
        } catch (const OutsideTransactionRequired&) {
            // The command calls a network peer: the request runs again outside the transaction.
            throw;
        } catch (const std::exception& e) {
            if (!entry.step->reports_failure) throw;
            log()->warn("{} handler failed: {}", *entry.owner, e.what());
            return std::string("Sorry — I couldn't do that: ") + e.what();
        }
    }
    return std::nullopt;
}

std::optional<std::string> LocalBrain::command_reply(std::string_view utterance) {
    if (!services_.journal) return run_steps(utterance, true);
    return services_.journal->record([&] { return run_steps(utterance, true); });
}

std::string LocalBrain::conversation_reply(std::string_view utterance) {
    if (auto answer = run_steps(utterance, false)) return *answer;
    return help_text();
}

std::string LocalBrain::model_reply(const std::string& text) {
    std::vector<std::string> parts{agenda_.assistant_context(reference())};
    auto optional_part = [&](const std::function<std::string()>& read) {
        try {
            parts.push_back(read());
        } catch (const std::exception&) {
            // A missing context part never stops the reply.
        }
    };
    if (services_.contacts) optional_part([&] { return services_.contacts->crm_summary(); });
    if (services_.travel) optional_part([&] { return services_.travel->summary(); });
    if (services_.life_lists) optional_part([&] { return services_.life_lists->show("grocery"); });
    if (services_.bills) optional_part([&] { return services_.bills->summary(); });
    if (services_.health) optional_part([&] { return services_.health->summary(); });
    std::vector<LlmMessage> messages{{"system", SYSTEM},
                                     {"system", "Workspace context:\n" + join(parts, "\n\n")},
                                     {"user", text}};
    std::string answer = llm_->chat(messages);
    return answer.empty() ? "I'm here — could you say that another way?" : answer;
}

}  // namespace tavrin
