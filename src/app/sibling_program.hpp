// Tavrin's programs (the launcher `tavrin`, the command line `tavrin-cli` and the desktop program
// `tavrin-desktop`) are installed side by side and hand over to each other by replacing the running process, so the process id, the terminal and the signals
// stay with the process the user started.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tavrin {

// The command line (no GUI toolkit) and the desktop program.
inline constexpr const char* kCommandLineProgram = "tavrin-cli";
inline constexpr const char* kDesktopProgram = "tavrin-desktop";

// The program called `name` in the folder of the running executable.
std::filesystem::path sibling_program(const std::string& name);

// Replaces this process with the sibling program `name`, run with `args` (argv[0] is its full
// path). Returns only by throwing std::runtime_error when it cannot be started, e.g.
// "Cannot start /usr/bin/tavrin-desktop: No such file or directory".
[[noreturn]] void exec_sibling_program(const std::string& name,
                                       const std::vector<std::string>& args);

}  // namespace tavrin
