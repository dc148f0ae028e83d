/*
 * Seals and opens byte strings with libsodium's secretbox under a 32-byte key kept in a file. A
 * sealed string is the prefix, a random nonce, the authentication tag and the ciphertext, in that
 * order. protect makes the key on first use and reads it back; unprotect never makes one, because
 * a new key could not open old data. The free functions at the end do the same work with the
 * current user's configuration folder as the key folder.
 */
#include "platform/protection.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "util/descriptor.hpp"
#include "platform/folders.hpp"
#include "util/private_files.hpp"
#include "util/log.hpp"

namespace fs = std::filesystem;

namespace tavrin {
namespace {

// is_protected looks for this marker alone, while unprotect also requires the full kPrefix, so
// other content of the family counts as sealed but is refused.
constexpr std::string_view kFamily = "TAVRIN-PROTECTED-";
constexpr std::size_t kKeySize = crypto_secretbox_KEYBYTES;
constexpr std::size_t kNonceSize = crypto_secretbox_NONCEBYTES;
constexpr std::size_t kTagSize = crypto_secretbox_MACBYTES;

static_assert(kKeySize == 32);

void ensure_sodium() {
    // The local static runs sodium_init once, even with several threads calling. It returns 1 when
    // the library was already initialised, hence the test for >= 0.
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw std::runtime_error("The encryption library could not be initialised.");
}

// The key in memory, wiped when it goes away.
struct Key {
    std::array<unsigned char, kKeySize> bytes{};
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() { sodium_memzero(bytes.data(), bytes.size()); }
};

std::string reason(int error) {
    return std::strerror(error);
}

// Call right after the failing system call: errno is taken first.
ProtectionError unreadable_key(const fs::path& path) {
    int error = errno;
    return ProtectionError(
        fmt::format("Cannot read the key file {}: {}.", path.string(), reason(error)));
}

// Reads the key file into `key`; false when there is none. A key file that exists but cannot be
// used is an error and is never replaced: a new key would lock away every secret sealed so far.
bool read_key(const fs::path& path, Key& key) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) return false;
        throw unreadable_key(path);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw unreadable_key(path);
    std::size_t got = 0;
    // A file of another size is not read at all: `got` stays 0 and the check below reports it. The
    // loop covers short reads, for instance 20 bytes and then 12.
    if (S_ISREG(st.st_mode) && st.st_size == static_cast<off_t>(kKeySize)) {
        while (got < kKeySize) {
            ssize_t n = ::read(fd.get(), key.bytes.data() + got, kKeySize - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw unreadable_key(path);
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
    }
    if (got != kKeySize) {
        std::string what = S_ISREG(st.st_mode)
                               ? fmt::format("holds {} bytes instead of {}", st.st_size, kKeySize)
                               : std::string("is not a regular file");
        throw ProtectionError(fmt::format(
            "The key file {} {}, so the sign-in data it protects cannot be opened. It was left as "
            "it is: restore it from a backup, or move it away and sign in again to your accounts.",
            path.string(), what));
    }
    // 077 masks the group and other bits: mode 0644 gives 044 and is reset to 0600, while 0600
    // gives 0 and is left alone.
    if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0600) == 0) {
        get_logger("tavrin.platform")
            ->warn("{} could be read by other users; it is private again (mode 0600)",
                   path.filename().string());
    }
    return true;
}

// Makes a new key file unless one appears meanwhile. The key is written and flushed under a
// temporary name and then hard-linked to its real name, which fails when the name exists; so a
// reader never sees a half-written key, and when two processes race, one key wins and the other
// process reads it.
void create_key(const fs::path& dir, const fs::path& path) {
    create_private_dirs(dir);
    struct stat st {};
    // create_private_dirs leaves the mode of an existing folder as it is, so one open to other
    // users is narrowed here.
    if (::stat(dir.c_str(), &st) == 0 && (st.st_mode & 077) != 0) ::chmod(dir.c_str(), 0700);

    std::string temp = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
    Fd fd(::mkostemp(temp.data(), O_CLOEXEC));  // mode 0600 from the start
    if (fd.get() < 0) {
        int failed = errno;
        throw std::runtime_error(
            fmt::format("Cannot create the key file {}: {}.", path.string(), reason(failed)));
    }
    int error = 0;
    {
        Key key;
        randombytes_buf(key.bytes.data(), key.bytes.size());
        std::string_view bytes(reinterpret_cast<const char*>(key.bytes.data()), key.bytes.size());
        if (!write_all(fd.get(), bytes)) error = errno;
    }
    // Flushed before it gets its real name, so that a crash does not leave a key file with missing
    // content.
    if (error == 0 && ::fsync(fd.get()) != 0) error = errno;
    if (error == 0) {
        if (::link(temp.c_str(), path.c_str()) != 0) {
            error = errno;
            // Some file systems have no hard links; renaming without replacing works the same way.
            if (error == EPERM || error == EOPNOTSUPP || error == ENOSYS)
                error = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(),
                                    RENAME_NOREPLACE) == 0
                            ? 0
                            : errno;
        }
    }
    ::unlink(temp.c_str());
    if (error == EEXIST) return;  // another process made it first: that key is the one
    if (error != 0)
        throw std::runtime_error(
            fmt::format("Cannot create the key file {}: {}.", path.string(), reason(error)));

    sync_folder(dir);
    get_logger("tavrin.platform")->info("Created the key for protected files in {}", dir.string());
}

}  // namespace

DataProtector::DataProtector(fs::path key_dir) : key_dir_(std::move(key_dir)) {}

DataProtector DataProtector::for_current_user() {
    return DataProtector(user_config_dir());
}

bool DataProtector::is_protected(std::string_view content) {
    return content.starts_with(kFamily);
}

std::string DataProtector::protect(std::string_view plain) const {
    ensure_sodium();
    const fs::path path = key_file();
    Key key;
    // The key is read back from the file even after create_key, so that after a race both
    // processes seal with the key that is stored. A second miss means the file was removed in
    // between.
    if (!read_key(path, key)) {
        create_key(key_dir_, path);
        if (!read_key(path, key))
            throw std::runtime_error(
                fmt::format("The key file {} was made but has gone again.", path.string()));
    }
    // With libsodium's 24-byte nonce and 16-byte tag, 5 bytes of text need the prefix plus 45
    // bytes. crypto_secretbox_easy puts the tag first and the ciphertext after it, right behind
    // the nonce.
    std::string out(kPrefix.size() + kNonceSize + kTagSize + plain.size(), '\0');
    std::memcpy(out.data(), kPrefix.data(), kPrefix.size());
    auto* nonce = reinterpret_cast<unsigned char*>(out.data() + kPrefix.size());
    // The nonce must be new for each sealing: using one twice with the same key would reveal how
    // the two texts relate.
    randombytes_buf(nonce, kNonceSize);
    // An empty view may hold a null pointer, so the address of a real byte is passed instead; with
    // length 0 it is not read.
    static const unsigned char kNothing = 0;
    const auto* message =
        plain.empty() ? &kNothing : reinterpret_cast<const unsigned char*>(plain.data());
    crypto_secretbox_easy(nonce + kNonceSize, message, plain.size(), nonce, key.bytes.data());
    return out;
}

std::string DataProtector::unprotect(std::string_view stored) const {
    // Content without the marker comes back unchanged and needs no key, which lets callers read
    // files stored in the clear.
    if (!is_protected(stored)) return std::string(stored);
    if (!stored.starts_with(kPrefix))
        throw ProtectionError(
            "This sign-in data was protected by a newer version of Tavrin and cannot be opened by "
            "this one. Update Tavrin, or sign in again.");
    std::string_view body = stored.substr(kPrefix.size());
    if (body.size() < kNonceSize + kTagSize)
        throw ProtectionError(
            "The protected sign-in data is incomplete, so it cannot be opened. Sign in again to "
            "replace it.");
    ensure_sodium();
    const fs::path path = key_file();
    Key key;
    if (!read_key(path, key))
        throw ProtectionError(fmt::format(
            "The key that protected this sign-in data ({}) is missing, so the data cannot be "
            "opened. Sign in again to replace it.",
            path.string()));
    const auto* nonce = reinterpret_cast<const unsigned char*>(body.data());
    const auto* sealed = nonce + kNonceSize;
    // A body of 45 bytes leaves 21 sealed bytes after the nonce and 5 bytes of text after the tag.
    // The check above makes 40 the smallest body, which is an empty text, so neither subtraction
    // can wrap around.
    std::size_t sealed_size = body.size() - kNonceSize;
    std::string plain(sealed_size - kTagSize, '\0');
    unsigned char spare = 0;
    auto* out = plain.empty() ? &spare : reinterpret_cast<unsigned char*>(plain.data());
    // The tag is verified before any text is released. A wrong key and altered bytes fail in the
    // same way, which is why the message names both causes.
    if (crypto_secretbox_open_easy(out, sealed, sealed_size, nonce, key.bytes.data()) != 0)
        throw ProtectionError(fmt::format(
            "The protected sign-in data cannot be opened with your key ({}): the key has been "
            "replaced since, or the data is damaged. Sign in again to replace it.",
            path.string()));
    return plain;
}

// The key folder is worked out anew on each call, so a changed XDG_CONFIG_HOME takes effect at
// once.
std::string protect(std::string_view plain) {
    return DataProtector::for_current_user().protect(plain);
}

std::string unprotect(std::string_view stored) {
    return DataProtector::for_current_user().unprotect(stored);
}

}  // namespace tavrin
