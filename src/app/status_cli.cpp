/*
 * Builds the whole status report in memory, section by section, then writes it to the terminal in
 * one go after filtering. Nothing is fetched here except the database file's size; the rest comes
 * from the StatusReport.
 */
#include "app/status_cli.hpp"

#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "util/text.hpp"

namespace tavrin {
namespace {

// Kilobytes round up, so 1 byte gives "1 KB" and 1025 bytes give "2 KB"; from 1048576 bytes on it
// is megabytes with one decimal, so 1572864 gives "1.5 MB".
std::string size_text(const std::filesystem::path& path) {
    std::error_code error;
    // The error_code overload does not throw for a missing or unreadable file, so the report still
    // appears with "size unknown".
    const auto bytes = std::filesystem::file_size(path, error);
    if (error) return "size unknown";
    if (bytes < 1024 * 1024) return fmt::format("{} KB", (bytes + 1023) / 1024);
    return fmt::format("{:.1f} MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
}

}  // namespace

void write_status(const StatusReport& status, std::ostream& terminal) {
    // Labels and errors may hold anything; the terminal gets only printable text.
    std::ostringstream out;
    out << "Data folder: " << status.data_dir.string() << '\n';
    out << "Database: " << status.database.string() << " (" << size_text(status.database) << ")\n";

    out << "\nCalendar sources:\n";
    if (status.sources.empty())
        out << "  None yet: add one with `tavrin calendar import FILE`, `tavrin calendar add-url "
               "ADDRESS` or `tavrin connect google`.\n";
    for (const CalendarSourceView& source : status.sources)
        out << "  • " << source.label << " — " << source.kind_name
            << (source.enabled ? "" : " (turned off)") << " · last synchronised "
            << status_time(source.last_sync_at.value_or("")) << '\n';

    out << "\nAccounts:\n";
    for (const AccountView& account : status.accounts) {
        out << "  • " << account.name << ": ";
        if (account.connected)
            out << "connected\n";
        else
            out << "not connected (connect with `" << account.connect_with << "`)\n";
    }

    out << "\nBackground jobs:\n";
    if (status.jobs.empty())
        out << "  None has run yet: the tray (`tavrin`) runs reminders and calendar sync, "
               "`tavrin chat` runs reminders.\n";
    for (const JobRun& run : status.jobs)
        out << "  • " << job_line(run) << '\n';
    // Filtering the finished text covers every label, path and job line above, so new sections
    // must also write to out, not to terminal.
    terminal << printable_for_terminal(out.str());
}

}  // namespace tavrin
