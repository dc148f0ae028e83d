// The documents commands of the local engine: indexing the chosen folders and finding a
// document ("index documents", "find document proposal").
#pragma once

namespace tavrin {

class CommandRegistry;

void register_document_commands(CommandRegistry& commands);

}  // namespace tavrin
