// Reader for `.env` files: KEY=value lines, blank and '#' lines ignored, an optional `export `
// prefix, single-quoted values taken literally, double-quoted values with backslash escapes
// (\n \t \r \\ \" \' \$) that may span lines, and unquoted values ending at a " #" comment.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin {

// Pairs in file order; a line that is not KEY=value is skipped.
std::vector<std::pair<std::string, std::string>> parse_dotenv(std::string_view text);

// Reads and parses a file; a missing or unreadable file gives no pairs.
std::vector<std::pair<std::string, std::string>> read_dotenv_file(const std::filesystem::path& path);

}  // namespace tavrin
