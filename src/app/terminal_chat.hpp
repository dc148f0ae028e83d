// `tavrin chat`: the assistant in the terminal, with line editing and history (libedit), and
// the reminder loop printing reminders as they fire.
#pragma once

#include <functional>
#include <string>

namespace tavrin {

class Runtime;

// Holds a conversation until Ctrl-D or "quit"; `answer` turns one line into the reply.
// Returns the process exit status.
int run_terminal_chat(Runtime& runtime, const std::function<std::string(const std::string&)>& answer);

}  // namespace tavrin
