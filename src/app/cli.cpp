#include "app/cli.hpp"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <iostream>

#include "config/settings.hpp"
#include "db/store.hpp"
#include "util/log.hpp"

namespace tavrin {
namespace {

// Start-up shared by every command: environment, settings, folders, log file, store.
struct Startup {
    Settings settings;
    std::unique_ptr<Store> store;
};

Startup start_up() {
    prepare_environment();
    Startup s;
    s.settings = get_settings();
    LogOptions log;
    log.file = s.settings.log_dir() / "tavrin.log";
    configure_logging(log);
    s.store = std::make_unique<Store>(s.settings.db_path());
    get_logger("tavrin.app")->info("data folder {}", s.settings.data_dir.string());
    return s;
}

}  // namespace

int run_cli(int argc, char** argv) {
    CLI::App cli{"Tavrin — a desktop day companion.", "tavrin"};
    std::string data_dir;
    bool version = false;
    cli.add_option("--data-dir", data_dir, "Folder for the database, logs and models (sets TAVRIN_DATA_DIR)");
    cli.add_flag("--version", version, "Print the version and exit");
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
        Startup s = start_up();
        std::cout << kAppName << ' ' << kAppVersion << " — data folder: " << s.settings.data_dir.string() << "\n\n"
                  << cli.help();
        s.store->close();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "tavrin: " << e.what() << '\n';
        return 1;
    }
}

}  // namespace tavrin
