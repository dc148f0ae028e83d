// The line editor of `tavrin chat` (libedit), loaded when a chat starts on a terminal rather
// than when the program starts: `tavrin ask` and a chat fed from a pipe never map it nor the
// libraries it pulls in (terminfo, libbsd, libmd).
#pragma once

#include <readline.h>

#include <stdexcept>

namespace tavrin {

// A line editor that cannot be loaded; what() names the loader's reason.
class LineEditorError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The libedit functions the terminal chat calls, typed from libedit's own declarations.
struct LineEditorLibrary {
    // Opens the shared library `soname` and resolves every function. Throws LineEditorError
    // "libedit could not be loaded: …" with the loader's reason when the library or one of its
    // functions is missing.
    explicit LineEditorLibrary(const char* soname);

    decltype(&::using_history) using_history;
    decltype(&::read_history) read_history;
    decltype(&::write_history) write_history;
    decltype(&::add_history) add_history;
    decltype(&::rl_callback_handler_install) callback_handler_install;
    decltype(&::rl_callback_handler_remove) callback_handler_remove;
    decltype(&::rl_callback_read_char) callback_read_char;
    decltype(&::rl_prep_terminal) prep_terminal;
    decltype(&::rl_deprep_terminal) deprep_terminal;
    decltype(&::rl_forced_update_display) forced_update_display;
};

// The system's libedit (libedit.so.2), loaded once, on the first call from any thread; it stays
// loaded until the process ends. A failed load throws (as above) and is tried again on the next
// call.
const LineEditorLibrary& line_editor_library();

}  // namespace tavrin
