#include "platform/folders.hpp"

#include <cstdlib>

#include "config/layout.hpp"

namespace tavrin {

std::filesystem::path user_config_dir() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // The base directory specification ignores relative values.
    if (xdg && *xdg && std::filesystem::path(xdg).is_absolute())
        return std::filesystem::path(xdg) / "Tavrin";
    return home_dir() / ".config" / "Tavrin";
}

}  // namespace tavrin
