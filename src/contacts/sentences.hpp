// What keeps a contacts sentence with the local engine, and the help example for contacts: the
// same whether the contacts service is connected or its commands only say it is unavailable.
#pragma once

#include "commands/command_registry.hpp"
#include "util/text.hpp"

namespace tavrin {

// Whether the contacts look-up takes the (lower-cased) utterance.
inline bool asks_contacts(const std::string& lower) {
    return contains_any(lower, {"sync contacts", "crm summary", "list contacts", "find contact",
                                "search contact", "who is "});
}

inline void describe_contacts_commands(CommandSet& set) {
    set.local_phrases = {"sync contacts",  "crm summary", "list contacts", "find contact",
                         "search contact", "who is ",     "note for ",     "note on "};
    set.local_patterns = {
        R"(^(sync contacts|crm summary|list contacts|find contact|search contact|who is |note for )\b)"};
    set.help = {{help_line::workspace, 10, "sync contacts"}};
}

}  // namespace tavrin
