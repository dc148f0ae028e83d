// `tavrin calendar …`: the calendars for people without a desktop. Each verb prints what the
// calendars window would show (the source lines, or the action's status line).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace tavrin {

class CalendarService;

struct CalendarCommand {
    CLI::App* command = nullptr;  // the `calendar` subcommand
    CLI::App* list = nullptr;
    CLI::App* import = nullptr;
    CLI::App* add_url = nullptr;
    CLI::App* sync = nullptr;
    CLI::App* connect = nullptr;
    // `tavrin connect …`: one sign-in serves the calendar, mail and contacts, so it has a verb of
    // its own; `tavrin calendar connect …` stays as another name for it.
    CLI::App* account = nullptr;
    CLI::App* remove = nullptr;
    std::int64_t source_id = 0;
    std::string path;
    std::string url;
    std::string label;
    std::string provider;  // google, outlook365, outlook
};

// Adds `calendar` with its verbs, and `connect`, to the command line.
void add_calendar_command(CLI::App& cli, CalendarCommand& command);

// Whether the command line chose `calendar …` or `connect …`.
bool calendar_command_chosen(const CalendarCommand& command);
// Runs the chosen verb: 0 on success, 1 on failure (the status line on `err`).
int run_calendar_command(CalendarService& calendar, const CalendarCommand& command,
                         std::ostream& out, std::ostream& err);

}  // namespace tavrin
