#include "app/line_editor.hpp"

#include <stdexcept>
#include <string>

#include "util/shared_library.hpp"

namespace tavrin {

LineEditorLibrary::LineEditorLibrary(const char* soname) {
    // Once complete, never closed: the terminal's state belongs to it until the chat ends.
    try {
        SharedLibrary library(soname);
        library.resolve("using_history", using_history);
        library.resolve("read_history", read_history);
        library.resolve("write_history", write_history);
        library.resolve("add_history", add_history);
        library.resolve("rl_callback_handler_install", callback_handler_install);
        library.resolve("rl_callback_handler_remove", callback_handler_remove);
        library.resolve("rl_callback_read_char", callback_read_char);
        library.resolve("rl_prep_terminal", prep_terminal);
        library.resolve("rl_deprep_terminal", deprep_terminal);
        library.resolve("rl_forced_update_display", forced_update_display);
        library.keep();
    } catch (const std::runtime_error& e) {
        throw LineEditorError(std::string("libedit could not be loaded: ") + e.what());
    }
}

const LineEditorLibrary& line_editor_library() {
    // A static's initialisation runs once, other threads wait for it, and one that throws is
    // tried again by the next caller.
    static const LineEditorLibrary library("libedit.so.2");
    return library;
}

}  // namespace tavrin
