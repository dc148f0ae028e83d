// The command line: `tavrin [--data-dir DIR] [--version] [--help] [ask TEXT… | chat | calendar VERB…]`.
#pragma once

#include "app/program_setup.hpp"

namespace tavrin {

// Parses the arguments and runs the program. Returns the process exit status:
// 0 on success, 2 on bad usage, 1 on failure (with the reason on stderr). Without a
// subcommand the process becomes the desktop program, `tavrin-desktop`, with the same
// arguments.
int run_cli(int argc, char** argv);

}  // namespace tavrin
