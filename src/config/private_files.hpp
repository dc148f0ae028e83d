// Folders and files that hold the user's private data: readable by the owner alone. New ones are
// created with that mode from the start; existing ones with looser modes are tightened.
#pragma once

#include <filesystem>
#include <system_error>

namespace tavrin {

// Creates `dir` (its missing parents with the usual mode, the folder itself 0700), or takes
// group and other access away from an existing one. Fails when something else is in the way.
std::error_code make_private_dir(const std::filesystem::path& dir);

// Creates `file` empty with mode 0600 when it does not exist; an existing file is left as it is.
std::error_code create_private_file(const std::filesystem::path& file);

// Takes group and other access away from `file` when it exists; nothing when it does not.
// The file is never opened, so a database in use keeps its locks.
std::error_code tighten_file(const std::filesystem::path& file);

}  // namespace tavrin
