// What both programs, `tavrin` and `tavrin-desktop`, do first: the terminal's character set and
// the options they share.
#pragma once

#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace tavrin {

// Makes the C library read and write the terminal's characters in the user's encoding
// (LC_CTYPE from the environment; C.UTF-8 when that names no UTF-8 locale, since every text of
// ours is UTF-8). Only the character type category changes: numbers, times and system messages
// keep their "C" forms. Call once, first thing in main.
void use_terminal_character_set();
// Whether the C library's character set (LC_CTYPE) is UTF-8.
bool utf8_characters();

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

}  // namespace tavrin
