/*
 * Turns typed text into a path through steps that fall back to a less resolved form when the file
 * system reports an error.
 */
#include "util/paths.hpp"

#include <cstdlib>
#include <string>
#include <system_error>

#include "util/text.hpp"

namespace tavrin {

std::filesystem::path expand_user_path(std::string_view text) {
    namespace fs = std::filesystem;
    std::string path = trim(text);
    if (path == "~" || path.starts_with("~/")) {
        const char* home = std::getenv("HOME");
        // substr(1) keeps the slash: with HOME=/home/u, "~/x" becomes "/home/u/x".
        if (home != nullptr && *home != '\0') path = std::string(home) + path.substr(1);
    }
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) return fs::path(path);
    fs::path resolved = fs::canonical(absolute, ec);
    return ec ? absolute.lexically_normal() : resolved;
}

}  // namespace tavrin
