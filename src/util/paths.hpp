// Paths as people type them.
#pragma once

#include <filesystem>
#include <string_view>

namespace tavrin {

// The trimmed text with a leading "~" or "~/" as the home folder, made absolute with its links
// resolved; when it does not exist (or cannot be resolved), absolute and normalised.
std::filesystem::path expand_user_path(std::string_view text);

}  // namespace tavrin
