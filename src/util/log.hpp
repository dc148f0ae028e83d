// Process-wide logging: one named logger per module, every line in the form
//   2026-03-14 09:05:00,123 INFO tavrin.store: message
// Lines go to standard error (INFO and above unless configured otherwise) and, once
// `configure_logging` names a file, to that file as well. The file is readable by its owner
// only (mode 0600). A file that cannot be opened or written is reported once on standard error
// (a WARNING naming the file and the reason) and left out; logging goes on to standard error.
#pragma once

#include <spdlog/spdlog.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace tavrin {

struct LogOptions {
    spdlog::level::level_enum stderr_level = spdlog::level::info;
    // When set, lines at `file_level` and above are appended to this file too.
    std::optional<std::filesystem::path> file;
    spdlog::level::level_enum file_level = spdlog::level::info;
    // When set, the lines meant for standard error are handed to this function instead, one
    // formatted line (without its line end) per call, from the thread that logs. A front end
    // that owns the terminal uses it to print them without breaking its prompt.
    std::function<void(std::string line)> stderr_divert;
};

// Replaces the destinations of every logger, present and future.
void configure_logging(const LogOptions& options);

// The logger for a module, such as "tavrin.store"; created on first use.
std::shared_ptr<spdlog::logger> get_logger(std::string_view name);

}  // namespace tavrin
