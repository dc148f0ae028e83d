/*
 * Loads, saves and deletes one JSON file of sign-in data, sealed through a DataProtector. Loading
 * reads, unseals and then parses; saving serialises, seals and then writes, so a failure before
 * the write leaves the stored file alone. The serialised text sits in Wiped holders, which clear
 * it when the scope ends, also when an exception ends it.
 */
#include "platform/credential_file.hpp"

#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "util/private_files.hpp"
#include "util/log.hpp"

namespace tavrin {
namespace {

std::shared_ptr<spdlog::logger> logger() {
    return get_logger("tavrin.credentials");
}

// Holds secret text and wipes it when it goes away.
struct Wiped {
    std::string text;
    ~Wiped() { sodium_memzero(text.data(), text.size()); }
};

}  // namespace

CredentialFile::CredentialFile(std::filesystem::path path)
    : CredentialFile(std::move(path), DataProtector::for_current_user()) {}

CredentialFile::CredentialFile(std::filesystem::path path, DataProtector protector)
    : path_(std::move(path)), protector_(std::move(protector)) {}

std::optional<nlohmann::json> CredentialFile::load() const {
    auto stored = read_file_if_exists(path_);
    if (!stored) return std::nullopt;
    Wiped raw{std::move(*stored)};
    const std::string name = path_.filename().string();
    // unprotect passes content without the marker through unchanged, so this flag is what tells
    // the two kinds apart for the message at the end.
    bool sealed = DataProtector::is_protected(raw.text);

    Wiped plain;
    try {
        plain.text = protector_.unprotect(raw.text);
    } catch (const ProtectionError& e) {
        logger()->warn("{} cannot be opened; it was left as it is", name);
        throw ProtectionError(std::string(e.what()) + " The file " + path_.string() +
                              " was left as it is.");
    }
    // The parser's own messages quote the text around the fault, which may be a token.
    auto value = nlohmann::json::parse(plain.text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
        logger()->warn("{} does not hold JSON; it was left as it is", name);
        throw ProtectionError(path_.string() +
                              " is damaged and was left as it is. Sign in again to replace it.");
    }
    if (!sealed)
        logger()->info(
            "{} was stored in the clear by an earlier version; it is protected when next saved",
            name);
    return value;
}

void CredentialFile::save(const nlohmann::json& value) const {
    Wiped plain;
    try {
        // dump throws on a string that is not valid UTF-8. That happens before the file is
        // touched, so the previous sign-in data stays.
        plain.text = value.dump();
    } catch (const nlohmann::json::exception&) {
        throw std::runtime_error("Cannot save " + path_.string() +
                                 ": the sign-in data is not valid UTF-8 text.");
    }
    std::string sealed = protector_.protect(plain.text);
    create_private_dirs(path_.parent_path());
    write_file_atomically(path_, sealed, 0600);
    logger()->info("Saved {}", path_.filename().string());
}

void CredentialFile::remove() const {
    if (::unlink(path_.c_str()) != 0) {
        // Copied at once, because building the message may change errno.
        int error = errno;
        if (error == ENOENT) return;
        throw std::runtime_error("Cannot remove " + path_.string() + ": " + std::strerror(error));
    }
    logger()->info("Removed {}", path_.filename().string());
}

}  // namespace tavrin
