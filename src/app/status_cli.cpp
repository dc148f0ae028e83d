#include "app/status_cli.hpp"

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>
#include <system_error>

#include <fmt/format.h>

#include "app/background_jobs.hpp"
#include "app/runtime.hpp"
#include "calendar/calendar_service.hpp"
#include "calendar/calendar_tables.hpp"
#include "db/store.hpp"
#include "google/google_auth.hpp"
#include "microsoft/graph_auth.hpp"
#include "util/text.hpp"

namespace tavrin {
namespace {

std::string size_text(const std::filesystem::path& path) {
    std::error_code error;
    const auto bytes = std::filesystem::file_size(path, error);
    if (error) return "size unknown";
    if (bytes < 1024 * 1024) return fmt::format("{} KB", (bytes + 1023) / 1024);
    return fmt::format("{:.1f} MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
}

// What the status shows of an account: its name, whether it is connected, and how to connect it.
struct AccountState {
    std::string name;
    bool connected = false;
    std::string connect_with;  // the terminal command
};

std::vector<AccountState> accounts(Runtime& runtime) {
    std::error_code error;
    const bool google =
        std::filesystem::exists(runtime.google_account->current_token_file(), error);
    const bool microsoft = std::filesystem::exists(runtime.microsoft_account->token_path(), error);
    return {{"Google (calendar, Gmail, contacts)", google, "tavrin calendar connect google"},
            {"Microsoft 365 (Outlook calendar, mail, contacts)", microsoft,
             "tavrin calendar connect outlook365"}};
}

}  // namespace

void write_status(Runtime& runtime, std::ostream& terminal) {
    // Labels and errors may hold anything; the terminal gets only printable text.
    std::ostringstream out;
    Store& store = *runtime.store;
    out << "Data folder: " << runtime.settings.data_dir.string() << '\n';
    out << "Database: " << store.path().string() << " (" << size_text(store.path()) << ")\n";

    out << "\nCalendar sources:\n";
    const std::vector<CalendarSource> sources = runtime.calendar->list_sources();
    if (sources.empty())
        out << "  None yet: add one with `tavrin calendar import FILE`, `tavrin calendar add-url "
               "ADDRESS` or `tavrin calendar connect google`.\n";
    for (const CalendarSource& source : sources)
        out << "  • " << source.label << " — " << runtime.calendar->kind_name(source.kind)
            << (source.enabled ? "" : " (turned off)") << " · last synchronised "
            << status_time(source.last_sync_at.value_or("")) << '\n';

    out << "\nAccounts:\n";
    for (const AccountState& account : accounts(runtime)) {
        out << "  • " << account.name << ": ";
        if (account.connected)
            out << "connected\n";
        else
            out << "not connected (connect with `" << account.connect_with << "`)\n";
    }

    out << "\nBackground jobs:\n";
    const std::vector<JobRun> runs = last_job_runs(store);
    if (runs.empty())
        out << "  None has run yet: the tray (`tavrin`) runs reminders and calendar sync, "
               "`tavrin chat` runs reminders.\n";
    for (const JobRun& run : runs)
        out << "  • " << job_line(run) << '\n';
    terminal << printable_for_terminal(out.str());
}

}  // namespace tavrin
