/*
 * Decides from the executable's own path whether the program runs installed or from a build tree,
 * and finds the user's home folder.
 */
#include "config/layout.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace tavrin {
namespace fs = std::filesystem;

namespace {

InstallLayout detect() {
    InstallLayout layout;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) layout.exe_dir = exe.parent_path();
    fs::path share = layout.exe_dir.parent_path() / "share" / "tavrin";
    // Both signs are needed: /opt/t/bin/x counts as installed only when /opt/t/share/tavrin is a
    // folder. An unreadable link leaves exe_dir empty and so selects the source tree.
    if (!layout.exe_dir.empty() && layout.exe_dir.filename() == "bin" && fs::is_directory(share, ec)) {
        layout.installed = true;
        layout.resource_dir = share;
        layout.project_root = share;
    } else {
        layout.project_root = TAVRIN_SOURCE_DIR;
    }
    return layout;
}

}  // namespace

const InstallLayout& install_layout() {
    static const InstallLayout layout = detect();
    return layout;
}

fs::path home_dir() {
    // An empty HOME counts as unset.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return fs::current_path();
}

}  // namespace tavrin
