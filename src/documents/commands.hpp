// The documents commands of the local engine ("index documents", "find document proposal",
// "document folders") and the meeting brief's related documents.
#pragma once

namespace tavrin {

class CommandRegistry;
class Store;

// With a store, the document index answers (and the registry offers it as a DocumentsService);
// without one the sentences say the service is unavailable.
void register_document_commands(CommandRegistry& commands, Store* store);

}  // namespace tavrin
