// Where the running program lives: a build tree or an installed prefix.
//
// An installed program sits in <prefix>/bin next to <prefix>/share/tavrin, the resource folder
// that holds the schema, the icons and an optional .env. A program run from its build tree uses
// the source tree as its project root.
#pragma once

#include <filesystem>

namespace tavrin {

struct InstallLayout {
    bool installed = false;
    std::filesystem::path exe_dir;       // folder of the running executable
    std::filesystem::path project_root;  // source tree (build tree runs) or the resource folder
    std::filesystem::path resource_dir;  // <prefix>/share/tavrin when installed, else empty
};

// Computed once from the executable's own path.
const InstallLayout& install_layout();

// The current user's home folder ($HOME, else the password database).
std::filesystem::path home_dir();

}  // namespace tavrin
