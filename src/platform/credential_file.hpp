// One file of sign-in tokens for a connector (Google, Microsoft, Slack, phone sync).
//
// `save` seals the JSON with the user's key and replaces the file in one step with mode 0600;
// `load` reads sealed files and the plain files earlier versions wrote (those are sealed on the
// next save). Nothing reaches the disk in the clear, and log lines name only the file.
#pragma once

#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/protection.hpp"

namespace tavrin {

class CredentialFile {
  public:
    // Sealed with the current user's key.
    explicit CredentialFile(std::filesystem::path path);
    CredentialFile(std::filesystem::path path, DataProtector protector);

    // The stored value, or nothing when there is no file. Content that cannot be opened or is
    // not JSON throws ProtectionError (the user signs in again); the file is left untouched.
    // Other read failures throw std::runtime_error.
    std::optional<nlohmann::json> load() const;
    // Seals and writes `value`, creating the folder (mode 0700) when missing.
    void save(const nlohmann::json& value) const;
    // Deletes the file; a missing file is not an error.
    void remove() const;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
    DataProtector protector_;
};

}  // namespace tavrin
