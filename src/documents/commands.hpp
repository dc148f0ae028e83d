// The documents commands of the local engine: indexing the chosen folders and finding a
// document ("index documents", "find document proposal"); the documents related to the next
// meeting in its brief.
#pragma once

namespace tavrin {

class CommandRegistry;
class Store;

// With the store, the brief of the next meeting lists the indexed documents its title finds.
void register_document_commands(CommandRegistry& commands, Store* store);

}  // namespace tavrin
