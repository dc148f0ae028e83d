/*
 * Finds out whether a display can be used by really connecting to it, since a set variable may
 * name a server that is gone. X is tried first, and Wayland only if that fails.
 */
#include "app/desktop_session.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <QDir>
#include <QLibraryInfo>
#include <xcb/xcb.h>

namespace tavrin {
namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool x_server_reachable(const std::string& display) {
    // xcb_connect reports failure through an error state on the object it returns, so that state
    // is checked and the object is released in either case.
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    const bool ok = connection != nullptr && xcb_connection_has_error(connection) == 0;
    if (connection != nullptr) xcb_disconnect(connection);
    return ok;
}

bool wayland_reachable(const std::string& name) {
    std::filesystem::path socket_path = name;
    // A relative name is looked up in the runtime folder: "wayland-0" with /run/user/1000 gives
    // /run/user/1000/wayland-0.
    if (!socket_path.is_absolute()) {
        const std::string runtime_dir = env("XDG_RUNTIME_DIR");
        if (runtime_dir.empty()) return false;
        socket_path = std::filesystem::path(runtime_dir) / name;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = socket_path.string();
    // The path must leave room for its terminating zero, which the copy below includes.
    if (text.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    if (!ok) return false;
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
    return !platforms.entryList({QStringLiteral("libqwayland*")}, QDir::Files).isEmpty();
}

}  // namespace

bool graphical_session_available() {
    const std::string display = env("DISPLAY");
    if (!display.empty() && x_server_reachable(display)) return true;
    const std::string wayland = env("WAYLAND_DISPLAY");
    return !wayland.empty() && wayland_reachable(wayland);
}

}  // namespace tavrin
