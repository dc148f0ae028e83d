/*
 * Sets owner-only modes on folders and files, and replaces or reads whole files. The folder and
 * mode functions return a std::error_code, while the whole-file functions throw what failure()
 * builds; create_private_dirs turns the first kind into the second. The reason for a failed system
 * call sits in errno, so it is copied before a later close or unlink can overwrite it.
 */
#include "util/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "util/descriptor.hpp"
#include "util/log.hpp"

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
    // 07777 strips the file type bits from st_mode but keeps set-id and sticky bits: 0755 becomes
    // 0700, and 0640 becomes 0600.
    if (fchmod(fd, st.st_mode & 07777 & ~kOthersBits) != 0) return last_error();
    return {};
}

}  // namespace

std::error_code make_private_dir(const fs::path& dir, FolderParents parents) {
    std::error_code ec;
    if (parents == FolderParents::private_mode) {
        struct stat st {};
        // An existing folder ends the recursion untouched. For a/b/c with only a present, the
        // calls climb to a, then make b and c on the way back, both 0700.
        if (::stat(dir.c_str(), &st) == 0)
            return S_ISDIR(st.st_mode) ? std::error_code() : std::make_error_code(std::errc::not_a_directory);
        // The parent of "/" is "/" itself, so without the comparison the recursion would not end
        // at the root.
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
    // EEXIST does not say what is there; the open with O_DIRECTORY below tells a folder from
    // anything else.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return last_error();
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOTDIR ? std::make_error_code(std::errc::not_a_directory) : last_error();
    ec = tighten(fd);
    ::close(fd);
    return ec;
}

std::error_code create_private_file(const fs::path& file) {
    // With O_EXCL an existing file fails with EEXIST instead of being opened, so its content, mode
    // and locks stay as they were, and that counts as success.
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

// ---------------------------------------------------------------------------------------------
// Whole files, replaced in one step.

namespace tavrin {
namespace {

std::runtime_error failure(const char* action, const fs::path& path, int error) {
    return std::runtime_error(std::string("Cannot ") + action + " " + path.string() + ": " +
                              std::strerror(error));
}

}  // namespace

void write_file_atomically(const fs::path& path, std::string_view bytes, mode_t mode) {
    fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    // The temporary file shares the target's folder because rename cannot cross file systems. For
    // notes/a.txt the template is notes/.a.txt.XXXXXX, and mkostemp writes the chosen name back
    // into temp, which the rename and unlink below rely on.
    std::string temp = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
    // mkostemp creates the file with mode 0600, so it is private from its first moment.
    Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) throw failure("write", path, errno);

    int error = 0;
    // The content must reach the disk before the rename, or a power cut could leave the new name
    // on an incomplete file. The chain stops at its first failure, so errno belongs to that step.
    if (::fchmod(fd.get(), mode) != 0 || !write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0)
        error = errno;
    // release() empties the owner, so its destructor does not close the number again. A close
    // error counts only when no earlier one is recorded.
    if (::close(fd.release()) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        throw failure("write", path, error);
    }

    // The rename is durable only once the folder itself is on disk.
    if (!sync_folder(dir)) {
        // The new content is already in place here, so this is logged, not thrown: an exception
        // would tell the caller that the old file is intact.
        int flush_error = errno;
        get_logger("tavrin.files")
            ->warn("{} was replaced, but its folder could not be flushed to disk: {}",
                   path.filename().string(), std::strerror(flush_error));
    }
}

std::optional<std::string> read_file_if_exists(const fs::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) return std::nullopt;
        throw failure("read", path, errno);
    }
    std::string content;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw failure("read", path, errno);
        }
        // A file that exists but is empty ends here at once and yields an empty string, distinct
        // from nullopt.
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    return content;
}

void create_private_dirs(const fs::path& dir) {
    // The parent of a bare file name is empty, and there is nothing to create for it.
    if (dir.empty()) return;
    const std::error_code ec = make_private_dir(dir, FolderParents::private_mode);
    if (ec == std::errc::not_a_directory)
        throw std::runtime_error("Cannot create the folder " + dir.string() +
                                 ": a file of that name is in the way");
    if (ec) throw failure("create the folder", dir, ec.value());
}

}  // namespace tavrin
