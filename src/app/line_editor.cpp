#include "app/line_editor.hpp"

#include <dlfcn.h>

#include <string>

namespace tavrin {
namespace {

// The loader's reason for the last failure (dlerror is kept per thread).
[[noreturn]] void fail_to_load(void* library) {
    const char* reason = dlerror();
    std::string text = std::string("libedit could not be loaded: ") +
                       (reason != nullptr ? reason : "unknown reason");
    if (library != nullptr) dlclose(library);
    throw LineEditorError(text);
}

template <typename Function>
void resolve(void* library, const char* name, Function& function) {
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) fail_to_load(library);
    function = reinterpret_cast<Function>(symbol);
}

}  // namespace

LineEditorLibrary::LineEditorLibrary(const char* soname) {
    // Once complete, never closed: the terminal's state belongs to it until the chat ends.
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) fail_to_load(nullptr);
    resolve(library, "using_history", using_history);
    resolve(library, "read_history", read_history);
    resolve(library, "write_history", write_history);
    resolve(library, "add_history", add_history);
    resolve(library, "rl_callback_handler_install", callback_handler_install);
    resolve(library, "rl_callback_handler_remove", callback_handler_remove);
    resolve(library, "rl_callback_read_char", callback_read_char);
    resolve(library, "rl_prep_terminal", prep_terminal);
    resolve(library, "rl_deprep_terminal", deprep_terminal);
    resolve(library, "rl_forced_update_display", forced_update_display);
}

const LineEditorLibrary& line_editor_library() {
    // A static's initialisation runs once, other threads wait for it, and one that throws is
    // tried again by the next caller.
    static const LineEditorLibrary library("libedit.so.2");
    return library;
}

}  // namespace tavrin
