// Folders and files that hold the user's private data: readable by the owner alone. New ones are
// created with that mode from the start; existing ones with looser modes are tightened.
#pragma once

#include <filesystem>
#include <system_error>

namespace tavrin {

// The folders above a private folder. The data folder sits in ordinary places (~/.local/share),
// whose missing parents get the usual mode; credential files sit in folders made for them,
// where every missing folder is private.
enum class FolderParents { usual_mode, private_mode };

// Creates `dir` with mode 0700 and its missing parents as `parents` says. With usual_mode an
// existing `dir` has group and other access taken away; with private_mode folders that exist
// are left as they are (they may be shared ones, such as ~/.config). Fails when something else
// is in the way (std::errc::not_a_directory).
std::error_code make_private_dir(const std::filesystem::path& dir,
                                 FolderParents parents = FolderParents::usual_mode);

// Creates `file` empty with mode 0600 when it does not exist; an existing file is left as it is.
std::error_code create_private_file(const std::filesystem::path& file);

// Takes group and other access away from `file` when it exists; nothing when it does not.
// The file is never opened, so a database in use keeps its locks.
std::error_code tighten_file(const std::filesystem::path& file);

}  // namespace tavrin
