#include "config/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tavrin {
namespace fs = std::filesystem;

namespace {

constexpr mode_t kOthersBits = S_IRWXG | S_IRWXO;

std::error_code last_error() {
    return {errno, std::generic_category()};
}

// Removes group and other access from an open file or folder; the owner's bits stay.
std::error_code tighten(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return last_error();
    if ((st.st_mode & kOthersBits) == 0) return {};
    if (fchmod(fd, st.st_mode & 07777 & ~kOthersBits) != 0) return last_error();
    return {};
}

}  // namespace

std::error_code make_private_dir(const fs::path& dir, FolderParents parents) {
    std::error_code ec;
    if (parents == FolderParents::private_mode) {
        struct stat st {};
        if (::stat(dir.c_str(), &st) == 0)
            return S_ISDIR(st.st_mode) ? std::error_code() : std::make_error_code(std::errc::not_a_directory);
        if (dir.has_parent_path() && dir.parent_path() != dir) {
            ec = make_private_dir(dir.parent_path(), parents);
            if (ec) return ec;
        }
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return last_error();
        return {};
    }
    if (dir.has_parent_path() && dir.parent_path() != dir) {
        fs::create_directories(dir.parent_path(), ec);
        if (ec) return ec;
    }
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return last_error();
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOTDIR ? std::make_error_code(std::errc::not_a_directory) : last_error();
    ec = tighten(fd);
    ::close(fd);
    return ec;
}

std::error_code create_private_file(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return errno == EEXIST ? std::error_code() : last_error();
    ::close(fd);
    return {};
}

std::error_code tighten_file(const fs::path& file) {
    // By name, never by opening it: closing a descriptor of a file drops every POSIX lock this
    // process holds on it, and SQLite keeps such locks on the database and its -shm file.
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return errno == ENOENT ? std::error_code() : last_error();
    if ((st.st_mode & kOthersBits) == 0) return {};
    if (::chmod(file.c_str(), st.st_mode & 07777 & ~kOthersBits) != 0) return last_error();
    return {};
}

}  // namespace tavrin
