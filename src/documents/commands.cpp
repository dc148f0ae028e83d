#include "documents/commands.hpp"

#include <optional>
#include <string>

#include "commands/command_registry.hpp"
#include "util/text.hpp"

namespace tavrin {

void register_document_commands(CommandRegistry& commands) {
    // No document index is built in this build: its sentences say so.
    CommandSet set{.name = "documents"};
    set.steps.push_back(
        {{CommandStage::lookup, 70}, [](const CommandRequest& r) -> std::optional<std::string> {
             if (!contains_any(r.lower,
                               {"index documents", "index docs", "find document", "find doc ",
                                "search documents", "search docs", "document roots"}))
                 return std::nullopt;
             return std::string("Documents service unavailable.");
         }});
    set.local_phrases = {"index documents", "index docs", "find document", "search documents",
                         "search docs"};
    set.local_patterns = {
        R"(^(index documents|index docs|find document|find doc |search documents|search docs)\b)"};
    set.help = {{help_line::workspace, 30, "find document proposal"}};
    commands.add(std::move(set));
}

}  // namespace tavrin
