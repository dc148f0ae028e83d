/*
 * Settles the character set and the shared options before a program goes on. parse_common must get
 * the same CommonOptions that add_common_options received, since the parser writes into that
 * object.
 */
#include "app/program_setup.hpp"

#include <langinfo.h>
#include <CLI/CLI.hpp>

#include <clocale>
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "config/settings.hpp"

namespace tavrin {

bool utf8_characters() {
    const std::string_view codeset = nl_langinfo(CODESET);
    return codeset == "UTF-8" || codeset == "utf8";
}

void use_terminal_character_set() {
    // setlocale has to run first, because nl_langinfo describes the locale in force. A null
    // result, or a codeset such as ISO-8859-1, leads to the fallback.
    if (std::setlocale(LC_CTYPE, "") && utf8_characters()) return;
    std::setlocale(LC_CTYPE, "C.UTF-8");
}

void add_common_options(CLI::App& cli, CommonOptions& options) {
    cli.add_option("--data-dir", options.data_dir,
                   "Folder for the database, logs and models (sets TAVRIN_DATA_DIR)");
    cli.add_flag("--version", options.version, "Print the version and exit");
}

std::optional<int> parse_common(CLI::App& cli, const CommonOptions& options, int argc,
                                char** argv) {
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int code = cli.exit(e);
        // The parser's various error codes are folded into 2.
        return code == 0 ? 0 : 2;
    }
    if (options.version) {
        std::cout << kAppName << ' ' << kAppVersion << '\n';
        return 0;
    }
    // The final 1 overwrites a value already in the environment, so the option wins.
    if (!options.data_dir.empty()) setenv("TAVRIN_DATA_DIR", options.data_dir.c_str(), 1);
    return std::nullopt;
}

}  // namespace tavrin
