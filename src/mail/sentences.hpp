// What keeps a mail sentence with the local engine, and the help line for mail: the same whether
// the mail service is connected or its commands only say it is unavailable.
#pragma once

#include "commands/command_registry.hpp"

namespace tavrin {

inline void describe_mail_commands(CommandSet& set) {
    set.local_phrases = {"triage inbox", "check inbox",  "check my email", "check email",
                         "show inbox",   "inbox triage", "unread mail",    "send email",
                         "email send",   "reply to "};
    set.local_patterns = {
        R"(^(send email|reply to)\b)",
        R"(^(triage inbox|check inbox|inbox triage|check email|check my email|show inbox)\b)",
    };
    set.help = {{help_line::mail_and_chat, 10, "triage inbox / send email…"}};
}

}  // namespace tavrin
