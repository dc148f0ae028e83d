#include "documents/commands.hpp"

#include <optional>
#include <string>

#include "commands/command_registry.hpp"
#include "commands/offers.hpp"
#include "documents/document_table.hpp"
#include "util/text.hpp"

namespace tavrin {
namespace {

// The meeting brief's "Related docs:": up to three indexed documents the meeting's title finds,
// each with the start of its text.
class RelatedDocuments : public BriefSection {
  public:
    explicit RelatedDocuments(Store& store) : store_(store) {}
    std::vector<std::string> brief_lines(const BriefEvent& event) override {
        const auto docs = search_documents(store_, event.title, 3);
        if (docs.empty()) return {};
        std::vector<std::string> lines{"Related docs:"};
        for (const Document& d : docs) {
            std::string line = "• " + d.name;
            if (!d.snippet.empty()) line += "\n  " + utf8_prefix(d.snippet, 100);
            lines.push_back(line);
        }
        return lines;
    }

  private:
    Store& store_;
};

}  // namespace

void register_document_commands(CommandRegistry& commands, Store* store) {
    if (store) commands.contribute<BriefSection>(std::make_shared<RelatedDocuments>(*store));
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
