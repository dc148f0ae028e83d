// Files only the current user may read, replaced in one step.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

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
