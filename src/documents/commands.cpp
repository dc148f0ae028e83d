/*
 * Answers sentences about documents and adds a list of matching documents to the meeting brief.
 * Registration puts one step in the lookup stage. With a store, that step tries four patterns in
 * turn and hands the work to a DocumentsService; a sentence that fits none gets no reply. The same
 * service object is given to the registry and to the step, while the store is kept by plain
 * pointer and reference, so it must outlive both.
 */
#include "documents/commands.hpp"

#include <optional>
#include <string>

#include "commands/command_registry.hpp"
#include "commands/offers.hpp"
#include "db/store.hpp"
#include "documents/document_table.hpp"
#include "documents/documents_service.hpp"
#include "util/regex.hpp"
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
        // No hits means no lines at all, so the heading never stands alone.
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

// The reply to a documents sentence, or absent.
std::optional<std::string> documents_reply(DocumentsService& documents, Store& store,
                                           const CommandRequest& r) {
    // The linking word is optional and stays out of the captured term: "find my docs about tax
    // 2023" gives "tax 2023", and "find document proposal" gives "proposal".
    static const Regex find(
        R"(^(?:please\s+)?(?:find|search|search for|look for|look up|where is|where's)\s+(?:my\s+|the\s+|a\s+)?(?:documents?|docs?|files?)(?:\s+(?:about|on|for|named|called|with|that mention|mentioning))?\s+(.+)$)",
        Regex::kCaseBlind | Regex::kDotAll);
    // Covers the wording with "in", which the pattern above rejects: "search in my docs for lease"
    // gives "lease".
    static const Regex search_in(R"(^(?:search|look)\s+(?:in\s+)?(?:my\s+)?(?:documents|docs|files)\s+for\s+(.+)$)",
                                 Regex::kCaseBlind | Regex::kDotAll);
    // Anchored at the start only, so words may follow: "reindex my docs now" still starts a run.
    static const Regex index(R"(^(?:please\s+)?(?:re-?)?index\s+(?:my\s+|the\s+)?(?:documents?|docs|files)\b)",
                             Regex::kCaseBlind);
    static const Regex roots(R"(\b(?:document|documents|docs) (?:roots|folders)\b)", Regex::kCaseBlind);
    const std::string text = trim(r.text, " ?.!");
    if (index.search(text)) {
        // Reading the folders takes a while: never under the store's write lock.
        if (store.transaction_open_on_this_thread())
            throw OutsideTransactionRequired("indexing reads the document folders");
        // Asked before the run because index() with no roots empties the stored index; here the
        // user gets the hint and the stored rows stay.
        if (documents.get_roots().empty()) return std::string(NO_DOCUMENT_ROOTS);
        return DocumentsService::report_text(documents.index());
    }
    // This pattern may match anywhere in the sentence, so its place before the searches decides
    // the answer: "find document folders" lists the folders and does not search for "folders".
    if (roots.search(text)) {
        const auto list = documents.get_roots();
        if (list.empty()) return std::string(NO_DOCUMENT_ROOTS);
        return "Document folders:\n• " + join(list, "\n• ");
    }
    if (auto m = search_in.full_match(text)) return documents.summary(m->str(1));
    if (auto m = find.full_match(text)) return documents.summary(m->str(1));
    return std::nullopt;
}

}  // namespace

void register_document_commands(CommandRegistry& commands, Store* store) {
    CommandSet set{.name = "documents"};
    if (store) {
        commands.contribute<BriefSection>(std::make_shared<RelatedDocuments>(*store));
        auto documents = std::make_shared<DocumentsService>(*store);
        commands.provide<DocumentsService>(documents);
        set.steps.push_back({{CommandStage::lookup, 70},
                             [documents, store](const CommandRequest& r) {
                                 return documents_reply(*documents, *store, r);
                             },
                             reply_failure_with("Documents error: ")});
    } else {
        set.steps.push_back(
            {{CommandStage::lookup, 70}, [](const CommandRequest& r) -> std::optional<std::string> {
                 // Without a store, plain phrases stand in for the patterns. Other sentences still
                 // get no reply, so this step does not claim them.
                 if (!contains_any(r.lower, {"index documents", "index docs", "find document",
                                             "find doc ", "search documents", "search docs",
                                             "document roots"}))
                     return std::nullopt;
                 return std::string("Documents service unavailable.");
             }});
    }
    set.local_phrases = {"index documents", "index docs", "find document", "search documents",
                         "search docs", "document folders", "document roots"};
    set.local_patterns = {
        R"(^(index documents|index docs|find document|find doc |search documents|search docs)\b)",
        R"(^(find|search for|look for) (my |the )?(file|files|document|documents|docs?) )"};
    set.help = {{help_line::workspace, 30, "find document proposal"}};
    commands.add(std::move(set));
}

}  // namespace tavrin
