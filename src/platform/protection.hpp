// Secrets at rest: content sealed with a key that only the current user can read.
//
// The key is 32 random bytes in `protection.key` (mode 0600) inside the user's configuration
// folder (mode 0700), made on first use. Sealed content is libsodium's secretbox (XSalsa20 and
// Poly1305) behind a text prefix and a fresh random nonce:
//
//   "TAVRIN-PROTECTED-1\n" | nonce (24 bytes) | sealed content (16-byte tag + content)
//
// Content without the prefix is taken as plain text, as earlier versions wrote it.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavrin {

// Sealed content that cannot be opened (another key, damaged, or from a newer version), or a key
// file that cannot be used. The text says what happened and what the user can do; it never
// holds the content.
class ProtectionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class DataProtector {
  public:
    static constexpr std::string_view kPrefix = "TAVRIN-PROTECTED-1\n";
    static constexpr std::string_view kKeyFileName = "protection.key";

    // Keeps its key in `key_dir`.
    explicit DataProtector(std::filesystem::path key_dir);
    // Keeps its key in the current user's configuration folder (see user_config_dir).
    static DataProtector for_current_user();

    // Seals `plain`, making the key first if there is none yet. Throws ProtectionError when the
    // key file is unusable, std::runtime_error when it cannot be made.
    std::string protect(std::string_view plain) const;
    // Opens sealed content; content without the prefix comes back as it is. Never makes a key.
    std::string unprotect(std::string_view stored) const;

    // Whether `content` carries the prefix of sealed content (of any version).
    static bool is_protected(std::string_view content);

    std::filesystem::path key_file() const { return key_dir_ / kKeyFileName; }

  private:
    std::filesystem::path key_dir_;
};

// The same, with the current user's key.
std::string protect(std::string_view plain);
std::string unprotect(std::string_view stored);

}  // namespace tavrin
