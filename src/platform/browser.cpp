/*
 * Checks an address, finds xdg-open on PATH and starts it with that address. open_in_browser
 * throws when the address is not acceptable or the program is missing, while show_sign_in_address
 * prints the address first and turns such exceptions into a logged warning, so a sign-in from a
 * terminal can go on without a browser.
 */
#include "platform/browser.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "util/log.hpp"
#include "util/process.hpp"

namespace tavrin {
namespace {

bool has_scheme(std::string_view address, std::string_view scheme) {
    if (address.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        char c = address[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != scheme[i]) return false;
    }
    return true;
}

bool acceptable(std::string_view address) {
    // Spaces and control characters have no place in an address; a program may split on them.
    for (unsigned char c : address) {
        if (c <= 0x20 || c == 0x7f) return false;
    }
    for (std::string_view web : {"http://", "https://"}) {
        if (has_scheme(address, web)) return address.size() > web.size();  // with a host
    }
    return has_scheme(address, "mailto:");
}

// The program's path on PATH, looked up the way the shell does (empty entries skipped).
std::optional<std::filesystem::path> find_on_path(std::string_view program) {
    const char* path = std::getenv("PATH");
    // An unset PATH falls back to these three folders; a PATH set to the empty string leaves
    // nothing to search.
    std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!rest.empty()) {
        std::size_t colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        if (dir.empty()) continue;
        std::filesystem::path candidate = std::filesystem::path(dir) / program;
        struct stat st {};
        // Directories can pass the X_OK test too, so the entry must also be a regular file; stat
        // follows symbolic links.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

}  // namespace

void open_in_browser(const std::string& address) {
    if (!acceptable(address))
        throw std::invalid_argument(
            "Only web (http, https) and mail (mailto) addresses can be opened.");
    auto opener = find_on_path("xdg-open");
    if (!opener)
        throw std::runtime_error(
            "Cannot open the browser: xdg-open is not installed (it comes with the xdg-utils "
            "package).");
    // The address begins with one of the accepted schemes by now, so xdg-open cannot read it as an
    // option.
    start_detached({opener->string(), address});
}

void show_sign_in_address(const std::string& purpose, const std::string& address,
                          const std::string& log_name) {
    std::fprintf(stderr, "Open this address to %s: %s\n", purpose.c_str(), address.c_str());
    std::fflush(stderr);
    try {
        open_in_browser(address);
    } catch (const std::exception& e) {
        get_logger(log_name)->warn("Could not open the browser: {}", e.what());
    }
}

}  // namespace tavrin
