// The command line: `tavrin [--data-dir DIR] [--version] [--help]`.
#pragma once

namespace tavrin {

// Parses the arguments and runs the program. Returns the process exit status:
// 0 on success, 2 on bad usage, 1 on failure (with the reason on stderr).
int run_cli(int argc, char** argv);

}  // namespace tavrin
