/*
 * Registers the `documents` verbs and runs the chosen one against the documents service. Parsing
 * fills DocumentsCommand, and run_documents_command tests its subcommands in an order that
 * matters: add-root comes before the check for existing folders, and find is what remains at the
 * end.
 */
#include "app/documents_cli.hpp"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <ostream>

#include "documents/documents_service.hpp"
#include "util/text.hpp"

namespace tavrin {

void add_documents_command(CLI::App& cli, DocumentsCommand& command) {
    command.command =
        cli.add_subcommand("documents", "Document folders and their index: index, roots, add-root, find");
    command.command->require_subcommand(1);
    command.index = command.command->add_subcommand(
        "index", "Read the document folders again (only files that changed are read)");
    command.roots = command.command->add_subcommand("roots", "The document folders");
    command.add_root = command.command->add_subcommand("add-root", "Add a document folder");
    command.add_root->add_option("folder", command.folder, "The folder")->required();
    command.find = command.command->add_subcommand("find", "Find documents by name or text");
    command.find->add_option("text", command.words, "What to look for")->required();
}

int run_documents_command(DocumentsService& documents, const DocumentsCommand& command,
                          std::ostream& out, std::ostream& err, bool terminal) {
    if (*command.add_root) {
        std::error_code ec;
        // The error_code overload does not throw, so a missing or unreadable path takes the same
        // way out as a plain file.
        if (!std::filesystem::is_directory(command.folder, ec)) {
            err << "“" << printable_for_terminal(command.folder) << "” is no folder.\n";
            return 1;
        }
        const bool added = documents.add_root(command.folder);
        out << (added ? "Added the document folder " : "Already a document folder: ")
            << printable_for_terminal(documents.get_roots().back()) << ". Run `tavrin documents index` to read it.\n";
        return 0;
    }
    const std::vector<std::string> roots = documents.get_roots();
    // The verbs below need at least one folder. Adding the first one is handled above, so it is
    // not stopped here.
    if (roots.empty()) {
        err << NO_DOCUMENT_ROOTS << '\n';
        return 1;
    }
    if (*command.roots) {
        for (const std::string& root : roots)
            out << printable_for_terminal(root) << '\n';
        return 0;
    }
    if (*command.index) {
        // Progress is written every 25 files and at the last one: with 60 files, at 25, 50 and 60.
        // The carriage return makes each update overwrite the one before.
        const IndexReport report = documents.index(MAX_INDEXED_FILES, [&](int done, int found) {
            if (terminal && (done % 25 == 0 || done == found))
                err << "\rIndexing: " << done << " of " << found << " files" << std::flush;
        });
        // Ends the progress line so that the report starts on a fresh one; with no files counted
        // there is nothing to end.
        if (terminal && report.read + report.unchanged + report.skipped > 0) err << '\n';
        out << DocumentsService::report_text(report) << '\n';
        return 0;
    }
    const std::string reply = documents.summary(join(command.words, " "));
    // Success is recognised by the opening words of the reply, so a change to that wording in
    // summary() must be made here too, or found documents would go to `err` with status 1.
    if (!reply.starts_with("Documents matching")) {
        err << printable_for_terminal(reply) << '\n';
        return 1;
    }
    out << printable_for_terminal(reply) << '\n';
    return 0;
}

}  // namespace tavrin
