// The command line: `tavrin [--data-dir DIR] [--version] [--help] [ask TEXT… | chat]`.
#pragma once

#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace tavrin {

// The options every Tavrin program takes.
struct CommonOptions {
    std::string data_dir;  // --data-dir: exported as TAVRIN_DATA_DIR when given
    bool version = false;  // --version
};
void add_common_options(CLI::App& cli, CommonOptions& options);
// Parses the arguments, answers --help and --version, and exports --data-dir. Returns the exit
// status when the program is done (0 after help or version, 2 on bad usage), nothing when it
// goes on.
std::optional<int> parse_common(CLI::App& cli, const CommonOptions& options, int argc, char** argv);

// Parses the arguments and runs the program. Returns the process exit status:
// 0 on success, 2 on bad usage, 1 on failure (with the reason on stderr). Without a
// subcommand the process becomes the desktop program, `tavrin-desktop`, with the same
// arguments.
int run_cli(int argc, char** argv);

}  // namespace tavrin
