/*
 * Checks how LineEditorLibrary turns a shared-object name into callable functions. One test
 * constructs it directly with names that have to fail and reads the text of the LineEditorError
 * that comes back. The other goes through line_editor_library(), which hands out a shared
 * instance, and looks at the function pointers held there, so it needs the system's own library to
 * be installed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/line_editor.hpp"

namespace tavrin {
namespace {

// A library that is missing, or is not libedit, is refused with the loader's reason.
TEST(LineEditorLibrary, UnusableLibraryIsNamedWithTheLoadersReason) {
    struct Case {
        const char* soname;
        std::string reason;
    };
    // The rows fail at different stages: the first name cannot be opened at all, while the second
    // opens but has no using_history to look up. The second row therefore needs SQLite's library
    // on the machine; without it the reason would be the first row's kind.
    const std::vector<Case> cases = {
        {"libtavrin-no-such-edit.so.2",
         "libtavrin-no-such-edit.so.2: cannot open shared object file: No such file or directory"},
        {"libsqlite3.so.0", "undefined symbol: using_history"},
    };
    const std::string prefix = "libedit could not be loaded: ";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.soname);
        try {
            LineEditorLibrary library(c.soname);
            ADD_FAILURE() << "loaded";
        } catch (const LineEditorError& e) {
            const std::string what = e.what();
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. The reason is then looked for anywhere after the prefix, which leaves room for
            // text such as a library path before it.
            EXPECT_EQ(what.rfind(prefix, 0), 0u) << what;
            EXPECT_NE(what.find(c.reason, prefix.size()), std::string::npos) << what;
        }
    }
}

// The system's library is loaded once, with every function the chat calls.
TEST(LineEditorLibrary, SystemLibraryIsLoadedOnce) {
    const LineEditorLibrary& first = line_editor_library();
    EXPECT_EQ(&first, &line_editor_library());
    // The pointers have different signatures, so each is cast to const void* to fit one list.
    for (const void* function : {reinterpret_cast<const void*>(first.using_history),
                                 reinterpret_cast<const void*>(first.read_history),
                                 reinterpret_cast<const void*>(first.write_history),
                                 reinterpret_cast<const void*>(first.add_history),
                                 reinterpret_cast<const void*>(first.callback_handler_install),
                                 reinterpret_cast<const void*>(first.callback_handler_remove),
                                 reinterpret_cast<const void*>(first.callback_read_char),
                                 reinterpret_cast<const void*>(first.prep_terminal),
                                 reinterpret_cast<const void*>(first.deprep_terminal),
                                 reinterpret_cast<const void*>(first.forced_update_display)})
        EXPECT_NE(function, nullptr);
}

}  // namespace
}  // namespace tavrin
