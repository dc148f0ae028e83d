// Per-user folders of the desktop session.
#pragma once

#include <filesystem>

namespace tavrin {

// Tavrin's per-user configuration folder: `$XDG_CONFIG_HOME/Tavrin`, or `~/.config/Tavrin` when
// the variable is unset or not an absolute path. Read from the environment on every call.
std::filesystem::path user_config_dir();

}  // namespace tavrin
