// The desktop program's command line: `tavrin-desktop [--data-dir DIR] [--version] [--help]`,
// which `tavrin` becomes when started without a subcommand.
#pragma once

namespace tavrin {

// Starts the tray application in a graphical session. Without one it says so and replaces
// itself with `tavrin chat` (same arguments). Returns the process exit status: 0 on success,
// 2 on bad usage, 1 on failure (with the reason on stderr).
int run_desktop_cli(int argc, char** argv);

}  // namespace tavrin
