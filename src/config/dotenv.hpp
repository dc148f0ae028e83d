// Reader for `.env` files: KEY=value lines, blank and '#' lines ignored, an optional `export `
// prefix, single-quoted values taken literally, double-quoted values with backslash escapes
// (\n \t \r \\ \" \' \$) that may span lines, and unquoted values ending at a " #" comment.
// A quote that is never closed skips that one key; reading goes on with the next line.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin {

// A key skipped because the quote opening its value on `line` (counted from 1) is never closed.
struct DotenvProblem {
    std::size_t line = 0;
    std::string key;

    bool operator==(const DotenvProblem&) const = default;
};

// Pairs in file order; a line that is not KEY=value is skipped. Keys lost to an unclosed quote
// are added to `problems` when given.
std::vector<std::pair<std::string, std::string>> parse_dotenv(
    std::string_view text, std::vector<DotenvProblem>* problems = nullptr);

// Reads and parses a file; a missing or unreadable file gives no pairs. Each unclosed quote is
// logged as a warning naming the file and the line where the quote opened.
std::vector<std::pair<std::string, std::string>> read_dotenv_file(const std::filesystem::path& path);

}  // namespace tavrin
