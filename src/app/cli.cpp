#include "app/cli.hpp"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <iostream>

#include "app/desktop_session.hpp"
#include "app/runtime.hpp"
#include "app/terminal_chat.hpp"
#include "app/tray_app.hpp"
#include "brain/router.hpp"
#include "config/settings.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace tavrin {
namespace {

// Logging for the terminal commands: everything to logs/tavrin.log, only warnings and worse
// to the terminal so the conversation stays readable.
LogOptions terminal_logging(const Settings& settings) {
    LogOptions log;
    log.stderr_level = spdlog::level::warn;
    log.file = settings.log_dir() / "tavrin.log";
    configure_logging(log);
    return log;
}

// Logging for the desktop program: INFO and above to the standard error stream and to
// logs/tavrin.log.
void desktop_logging(const Settings& settings) {
    LogOptions log;
    log.file = settings.log_dir() / "tavrin.log";
    configure_logging(log);
}

}  // namespace

int run_cli(int argc, char** argv) {
    CLI::App cli{"Tavrin — a desktop day companion.", "tavrin"};
    std::string data_dir;
    bool version = false;
    std::vector<std::string> words;
    cli.add_option("--data-dir", data_dir, "Folder for the database, logs and models (sets TAVRIN_DATA_DIR)");
    cli.add_flag("--version", version, "Print the version and exit");
    auto* ask = cli.add_subcommand("ask", "Answer one request and exit, e.g. tavrin ask \"what's next\"");
    ask->add_option("text", words, "The request")->required();
    auto* chat = cli.add_subcommand("chat", "Talk with Tavrin in the terminal (Ctrl-D or \"quit\" to leave)");
    cli.require_subcommand(0, 1);
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int code = cli.exit(e);
        return code == 0 ? 0 : 2;
    }
    if (version) {
        std::cout << kAppName << ' ' << kAppVersion << '\n';
        return 0;
    }
    if (!data_dir.empty()) setenv("TAVRIN_DATA_DIR", data_dir.c_str(), 1);
    try {
        prepare_environment();
        Settings settings = get_settings();
        if (!*ask && !*chat) {
            if (graphical_session_available()) {
                desktop_logging(settings);
                return run_tray_app(argc, argv, std::move(settings));
            }
            std::cerr << "tavrin: no graphical session (DISPLAY and WAYLAND_DISPLAY name no reachable "
                         "display); starting the terminal chat.\n";
        }
        const LogOptions logging = terminal_logging(settings);
        Runtime runtime(std::move(settings));
        if (*ask) {
            // Replies and stored items may hold anything; the terminal gets only printable text.
            std::cout << printable_for_terminal(runtime.brain->ask(join(words, " "))) << '\n';
            runtime.close();
            return 0;
        }
        int status = run_terminal_chat(
            runtime, [&](const std::string& text) { return runtime.brain->ask(text); }, logging);
        runtime.close();
        return status;
    } catch (const std::exception& e) {
        std::cerr << "tavrin: " << e.what() << '\n';
        return 1;
    }
}

}  // namespace tavrin
