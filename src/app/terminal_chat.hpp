// `tavrin chat`: the assistant in the terminal, with line editing and history (libedit, opened
// when the chat starts on a terminal), and the reminder loop printing reminders as they fire.
#pragma once

#include "app/front_ends.hpp"

namespace tavrin {

struct LogOptions;

// Holds a conversation until Ctrl-D or "quit"; the backend's `ask` turns one line into the reply.
// Without a terminal, or on one where libedit cannot be opened (a warning names the loader's
// reason), lines are read one after the other without editing or history.
// `logging` is how log lines reach the terminal outside the chat: while an interactive chat
// runs, the lines meant for standard error are printed above the prompt instead, and `logging`
// is applied again when it ends. Returns the process exit status.
//
// The reminder loop ticks every 20 seconds; the environment variable TAVRIN_REMINDER_TICK_MS
// (a whole number of milliseconds, 1 to 20000) shortens that period, for tests that watch a
// reminder arrive.
int run_terminal_chat(const TerminalBackend& backend, const LogOptions& logging);

}  // namespace tavrin
