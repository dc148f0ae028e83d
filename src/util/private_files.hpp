// Folders and files that hold the user's private data: readable by the owner alone. New ones are
// created with that mode from the start; existing ones with looser modes are tightened. Files
// are replaced in one step, so a reader never sees half of one.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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

// Replaces `path` with `bytes` so that a reader sees either the old content or the new, never a
// mix, and the new content survives a power cut once this returns: the bytes go to a temporary
// file in the same folder (created with `mode`), which is flushed to disk and renamed over
// `path`, and then the folder is flushed. On failure the old file is intact, the temporary file
// is gone and std::runtime_error names the file and the reason (never the content).
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                           mode_t mode = 0600);

// The whole content of `path`, or nothing when there is no such file. Throws std::runtime_error
// naming the file and the reason for any other failure.
std::optional<std::string> read_file_if_exists(const std::filesystem::path& path);

// Creates `dir` and any missing parent with mode 0700; folders that exist are left as they are
// (make_private_dir with private parents). Throws std::runtime_error naming the folder and the
// reason.
void create_private_dirs(const std::filesystem::path& dir);

}  // namespace tavrin
