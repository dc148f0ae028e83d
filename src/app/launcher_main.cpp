// `tavrin`, the name people run. Before any library but the C library is loaded it decides
// which program does the work and becomes it (execv: same process id, terminal and signals):
// started with no subcommand, the desktop program `tavrin-desktop`; otherwise the command line
// `tavrin-cli`, which reads the arguments in full. The desktop's start thus no longer pays for
// loading the command line's libraries first, and a request pays for one small program more.
//
// Only the C library on purpose: no C++ library, no Tavrin library.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char kDataDir[] = "--data-dir";

// True when the arguments are nothing but one data folder (`--data-dir DIR` or
// `--data-dir=DIR`), or nothing at all: the desktop's start, read the same way by both
// programs. Everything else (a subcommand, --help, --version, a mistake) goes to the command
// line, which says what it makes of it.
bool starts_the_desktop(int argc, char** argv) {
    if (argc == 1) return true;
    const char* first = argv[1];
    const std::size_t n = sizeof kDataDir - 1;
    if (argc == 2) return std::strncmp(first, kDataDir, n) == 0 && first[n] == '=';
    if (argc == 3) return std::strcmp(first, kDataDir) == 0 && argv[2][0] != '-';
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        std::fprintf(stderr, "tavrin: cannot find its own folder: %s\n", std::strerror(errno));
        return 1;
    }
    path[length] = '\0';
    char* slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        std::fprintf(stderr, "tavrin: cannot find its own folder\n");
        return 1;
    }
    const char* program = starts_the_desktop(argc, argv) ? "tavrin-desktop" : "tavrin-cli";
    const std::size_t folder = static_cast<std::size_t>(slash - path) + 1;
    if (folder + std::strlen(program) >= sizeof path) {
        std::fprintf(stderr, "tavrin: its folder's name is too long\n");
        return 1;
    }
    std::strcpy(path + folder, program);
    argv[0] = path;
    execv(path, argv);
    std::fprintf(stderr, "tavrin: Cannot start %s: %s\n", path, std::strerror(errno));
    return 1;
}
