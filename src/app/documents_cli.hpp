// `tavrin documents …`: the document folders and their index for people in a terminal.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace tavrin {

class DocumentsService;

struct DocumentsCommand {
    CLI::App* command = nullptr;  // the `documents` subcommand
    CLI::App* index = nullptr;
    CLI::App* roots = nullptr;
    CLI::App* add_root = nullptr;
    CLI::App* find = nullptr;
    std::string folder;
    std::vector<std::string> words;
};

void add_documents_command(CLI::App& cli, DocumentsCommand& command);

// `index`: a progress line (on a terminal), then the report; `roots`: the folders; `add-root
// DIR`; `find TEXT`: the matches. Exit status 0, or 1 with the reason on `err`.
int run_documents_command(DocumentsService& documents, const DocumentsCommand& command,
                          std::ostream& out, std::ostream& err, bool terminal);

}  // namespace tavrin
