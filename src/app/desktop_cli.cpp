/*
 * Starts the tray application, or hands over to the terminal chat when no display can be reached.
 * The display is tested after the settings are read but before logging is set up, so the handover
 * happens without this program opening its log.
 */
#include "app/desktop_cli.hpp"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <iostream>

#include "app/program_setup.hpp"
#include "app/desktop_session.hpp"
#include "app/sibling_program.hpp"
#include "app/tray_app.hpp"
#include "config/settings.hpp"
#include "util/log.hpp"

namespace tavrin {
namespace {

// Logging for the desktop program: INFO and above to the standard error stream and to
// logs/tavrin.log.
void desktop_logging(const Settings& settings) {
    LogOptions log;
    log.file = settings.log_dir() / "tavrin.log";
    configure_logging(log);
}

}  // namespace

int run_desktop_cli(int argc, char** argv) {
    CLI::App cli{"Tavrin — a desktop day companion: the tray icon and the chat window.",
                 kDesktopProgram};
    CommonOptions options;
    add_common_options(cli, options);
    if (const std::optional<int> done = parse_common(cli, options, argc, argv)) return *done;
    try {
        prepare_environment();
        Settings settings = get_settings();
        if (!graphical_session_available()) {
            std::cerr
                << "tavrin: no graphical session (DISPLAY and WAYLAND_DISPLAY name no reachable "
                   "display); starting the terminal chat.\n";
            // The original arguments come first and the subcommand last: `--data-dir /d` becomes
            // `--data-dir /d chat`, which keeps the chosen data folder.
            std::vector<std::string> args(argv + 1, argv + argc);
            args.emplace_back("chat");
            exec_sibling_program(kCommandLineProgram, args);
        }
        // Needs the log folder from `settings`, so it must stay ahead of the move in the next
        // statement.
        desktop_logging(settings);
        return run_tray_app(argc, argv, std::move(settings));
    } catch (const std::exception& e) {
        std::cerr << "tavrin: " << e.what() << '\n';
        return 1;
    }
}

}  // namespace tavrin
