/*
 * Finds a name for the local time zone by trying sources in turn: the TZ variable, the system's
 * zone files, and at last the UTC offset at the given moment. Each source gives either a name or
 * nothing, and the first name wins. When TZ is set the system files are not consulted, because TZ
 * overrides them for the process.
 */
#include "google/local_zone.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>

#include "util/text.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

fs::path zone_folder() {
    const char* dir = std::getenv("TZDIR");
    return dir && *dir ? fs::path(dir) : fs::path("/usr/share/zoneinfo");
}

// The part of `path` after a "zoneinfo/" folder ("posix/" and "right/" dropped), if any.
std::optional<std::string> name_in_zone_folder(std::string_view path) {
    auto at = path.rfind("zoneinfo/");
    if (at == std::string_view::npos) return std::nullopt;
    // Skips the nine characters of "zoneinfo/", so "/usr/share/zoneinfo/posix/Europe/Berlin" ends
    // as "Europe/Berlin".
    std::string_view name = path.substr(at + 9);
    for (std::string_view variant : {"posix/", "right/"})
        if (name.starts_with(variant)) name.remove_prefix(variant.size());
    if (name.empty()) return std::nullopt;
    return std::string(name);
}

bool is_zone_name(const std::string& name) {
    // Absolute paths and ".." are refused so that the lookup stays below the zone folder.
    if (name.empty() || name.front() == '/' || contains(name, "..")) return false;
    std::error_code ec;
    return fs::is_regular_file(zone_folder() / name, ec);
}

std::optional<std::string> from_tz(std::string_view tz) {
    if (tz.starts_with(':')) tz.remove_prefix(1);
    // A TZ that is set but empty means UTC.
    if (tz.empty()) return std::string("UTC");
    if (tz.front() == '/') {
        std::error_code ec;
        // Resolving links lets a path such as /etc/localtime lead to the zone file it points at.
        // If that fails, the path is searched as written.
        auto resolved = fs::canonical(fs::path(tz), ec);
        if (auto name = name_in_zone_folder(ec ? std::string(tz) : resolved.string())) return name;
        return std::nullopt;
    }
    std::string name(tz);
    if (is_zone_name(name)) return name;
    return std::nullopt;
}

std::optional<std::string> from_system() {
    std::error_code ec;
    // Fails when /etc/localtime is a plain copy instead of a link; then /etc/timezone is tried.
    auto target = fs::read_symlink("/etc/localtime", ec);
    if (!ec)
        if (auto name = name_in_zone_folder(target.string())) return name;
    std::ifstream file("/etc/timezone");
    std::string line;
    if (file && std::getline(file, line)) {
        line = trim(line);
        if (!line.empty()) return line;
    }
    return std::nullopt;
}

std::string from_offset(std::chrono::sys_seconds at) {
    const auto offset = to_local(at).time_since_epoch() - at.time_since_epoch();
    // The cast drops the minutes, so +05:30 becomes 5 hours, differs from the offset and gives
    // "UTC".
    const auto whole = std::chrono::duration_cast<std::chrono::hours>(offset);
    if (offset.count() == 0 || whole != offset) return "UTC";
    // The Etc names count the other way: UTC+01:00 is Etc/GMT-1.
    const auto h = whole.count();
    return "Etc/GMT" + std::string(h > 0 ? "-" : "+") + std::to_string(h > 0 ? h : -h);
}

}  // namespace

std::string local_zone_name(std::chrono::sys_seconds at) {
    if (const char* tz = std::getenv("TZ")) {
        if (auto name = from_tz(tz)) return *name;
        return from_offset(at);
    }
    if (auto name = from_system()) return *name;
    return from_offset(at);
}

}  // namespace tavrin
