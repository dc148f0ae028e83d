/*
 * Replaces a file by writing a temporary one beside it and renaming it, reads a whole file into a
 * string, and creates private folders. System call failures become std::runtime_error through one
 * helper that takes the error number as an argument, so that errno is handed over before other
 * calls can change it.
 */
#include "platform/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "config/private_files.hpp"
#include "platform/descriptor.hpp"
#include "util/log.hpp"

namespace fs = std::filesystem;

namespace tavrin {
namespace {

std::runtime_error failure(const char* action, const fs::path& path, int error) {
    return std::runtime_error(std::string("Cannot ") + action + " " + path.string() + ": " +
                              std::strerror(error));
}

}  // namespace

void write_file_atomically(const fs::path& path, std::string_view bytes, mode_t mode) {
    // A bare file name has no parent, so "." stands in. The temporary file has to share the
    // target's folder because rename does not work across file systems: "a/tokens.json" gives the
    // template "a/.tokens.json.XXXXXX".
    fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    std::string temp = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
    // mkostemp creates the file with mode 0600, so it is private from its first moment.
    Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) throw failure("write", path, errno);

    int error = 0;
    // The steps stop at the first failure, so errno belongs to that step. fsync comes before the
    // rename, or a crash could leave the real name on content that never reached the disk.
    if (::fchmod(fd.get(), mode) != 0 || !write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0)
        error = errno;
    // Closed by hand so that an error from close is noticed; an earlier error is kept in
    // preference.
    if (::close(fd.release()) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        throw failure("write", path, error);
    }

    // The rename is durable only once the folder itself is on disk.
    if (!sync_folder(dir)) {
        int flush_error = errno;
        get_logger("tavrin.platform")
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
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    return content;
}

void create_private_dirs(const fs::path& dir) {
    if (dir.empty()) return;
    const std::error_code ec = make_private_dir(dir, FolderParents::private_mode);
    if (ec == std::errc::not_a_directory)
        throw std::runtime_error("Cannot create the folder " + dir.string() +
                                 ": a file of that name is in the way");
    if (ec) throw failure("create the folder", dir, ec.value());
}

}  // namespace tavrin
