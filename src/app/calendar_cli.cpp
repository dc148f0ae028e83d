/*
 * Describes the `calendar` verbs and the top-level `connect` to CLI11 and, once the command line
 * is parsed, carries out the chosen one. CalendarCommand links the two halves:
 * add_calendar_command stores the subcommand pointers and binds the options to its fields, parsing
 * fills those fields, and run_calendar_command tests the pointers in turn. The struct must
 * therefore stay at the same address until parsing is over. Import, add-url, sync and connect go
 * through run_action, which turns a result or an exception into a status line and an exit status.
 */
#include "app/calendar_cli.hpp"

#include <CLI/CLI.hpp>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "calendar/calendar_service.hpp"
#include "calendar/calendar_tables.hpp"
#include "i18n/locale.hpp"
#include "util/text.hpp"

namespace tavrin {
namespace {

// A label that is missing, empty or only spaces becomes nullopt, which leaves the name to the
// calendar service. Any other label is passed on as typed: the trimmed text serves the test alone,
// so " Work " keeps its spaces.
std::optional<std::string> label_of(const CalendarCommand& command) {
    if (trim(command.label).empty()) return std::nullopt;
    return command.label;
}

// The action's status line, as the window's status line shows it.
int run_action(const std::string& label, const std::function<std::string()>& action,
               std::ostream& out, std::ostream& err) {
    // The action runs inside the try, so a std::exception from the calendar service ends as the
    // failed line on `err` and status 1 instead of leaving this function.
    try {
        const std::string result = action();
        out << printable_for_terminal(t("cal.status.done", {{"label", label}, {"result", result}}))
            << '\n';
        return 0;
    } catch (const std::exception& e) {
        err << printable_for_terminal(
                   t("cal.status.failed", {{"label", label}, {"error", e.what()}}))
            << '\n';
        return 1;
    }
}

}  // namespace

void add_calendar_command(CLI::App& cli, CalendarCommand& command) {
    command.command = cli.add_subcommand(
        "calendar", "Calendars in the terminal: list, import, add-url, sync, connect, remove");
    // Exactly one verb is needed, so a bare `tavrin calendar` is a usage error and
    // run_calendar_command can count on a choice having been made.
    command.command->require_subcommand(1);
    command.list = command.command->add_subcommand("list", "List the calendar sources");
    command.import =
        command.command->add_subcommand("import", "Import an .ics file as a calendar source");
    command.import->add_option("file", command.path, "The .ics file")->required();
    // Import and add-url bind `--label` to the same field. Only one of the verbs can be chosen in
    // a run, so the values cannot collide.
    command.import->add_option("--label", command.label,
                               "The source's name (default: the file's name)");
    command.add_url =
        command.command->add_subcommand("add-url", "Subscribe to an ICS calendar address");
    command.add_url->add_option("url", command.url, "The subscription address (http or https)")
        ->required();
    command.add_url->add_option("--label", command.label,
                                "The source's name (default: ICS calendar)");
    command.sync =
        command.command->add_subcommand("sync", "Synchronise every enabled calendar source");
    command.remove = command.command->add_subcommand(
        "remove", "Remove a calendar source and its events (its number is in `calendar list`)");
    command.remove->add_option("number", command.source_id, "The source's number")->required();
    command.connect = command.command->add_subcommand(
        "connect", "Connect Google, Outlook 365 or Outlook desktop");
    // The check limits the provider to these three words. run_calendar_command relies on it,
    // because it treats whatever is neither google nor outlook365 as outlook.
    command.connect->add_option("provider", command.provider, "google, outlook365 or outlook")
        ->required()
        ->check(CLI::IsMember({"google", "outlook365", "outlook"}));
    command.account = cli.add_subcommand(
        "connect", "Sign in to Google or Microsoft 365 (calendar, mail and contacts at once)");
    command.account->add_option("account", command.provider, "google, outlook365 or outlook")
        ->required()
        ->check(CLI::IsMember({"google", "outlook365", "outlook"}));
}

// A CLI11 subcommand converts to true once it was parsed. Both pointers are dereferenced, so
// add_calendar_command must have run first.
bool calendar_command_chosen(const CalendarCommand& command) {
    return *command.command || *command.account;
}

int run_calendar_command(CalendarService& calendar, const CalendarCommand& command,
                         std::ostream& out, std::ostream& err) {
    if (*command.list) {
        const auto sources = calendar.list_sources();
        if (sources.empty()) out << t("cal.empty") << '\n';
        for (const CalendarSource& source : sources) {
            // A source with no sync time and one with an empty time both show the "never" text.
            const std::string sync = source.last_sync_at && !source.last_sync_at->empty()
                                         ? *source.last_sync_at
                                         : t("cal.never");
            out << printable_for_terminal(t("cal.row", {{"id", source.id},
                                                        {"kind", source.kind},
                                                        {"label", shorten(source.label, 80)},
                                                        {"sync", sync}}))
                << '\n';
        }
        return 0;
    }
    if (*command.import)
        return run_action(
            t("cal.import_ics_label"),
            [&] {
                // The service collects its remarks about the import here, and count_with_notes
                // puts them into the result next to the number of events.
                std::vector<std::string> notes;
                const int count = calendar.import_ics_file(command.path, label_of(command), &notes);
                return count_with_notes(count, notes);
            },
            out, err);
    if (*command.add_url)
        return run_action(
            t("cal.add_url_label"),
            [&] {
                std::vector<std::string> notes;
                const int count = calendar.add_ics_url(command.url, label_of(command), &notes);
                return count_with_notes(count, notes);
            },
            out, err);
    if (*command.sync) {
        // Declared outside the action because the failed sources are needed after run_action has
        // returned. If sync_all throws, this stays empty, so the loop below finds nothing and the
        // status 1 from run_action is returned.
        CalendarSyncResult result;
        const int status = run_action(
            t("cal.sync_label"),
            [&] {
                result = calendar.sync_all();
                return sync_result_text(result);
            },
            out, err);
        // A source that could not be synchronised fails the command, by name.
        std::vector<std::string> failed;
        for (const CalendarSource& source : result.failed)
            failed.push_back("“" + source.label + "” (" + calendar.kind_name(source.kind) + ")");
        if (failed.empty()) return status;
        // Reached when sync_all returned normally but listed failed sources. The done line is then
        // already on `out`, and this second line on `err` goes with exit status 1, so a script
        // notices a partial failure.
        err << printable_for_terminal("Could not synchronise " + join(failed, ", ") +
                                      "; the log (logs/tavrin.log in the data folder that "
                                      "`tavrin status` names) says why.")
            << '\n';
        return 1;
    }
    // Removal has its own try because its sentence is built from the label and event count that
    // remove_source returns, with "1 event." but "0 events." and "2 events.".
    if (*command.remove) {
        try {
            const auto [label, events] = calendar.remove_source(command.source_id);
            out << printable_for_terminal("Removed the calendar “" + shorten(label, 80) + "” and its " +
                                          std::to_string(events) + (events == 1 ? " event." : " events."))
                << '\n';
            return 0;
        } catch (const std::exception& e) {
            err << printable_for_terminal(e.what()) << '\n';
            return 1;
        }
    }
    // No verb above matched, so this is `calendar connect` or the top-level `connect`. Both fill
    // `provider`, which is why neither pointer is tested. The word outlook365 is the command
    // line's own; the service knows that kind as "outlook_graph".
    if (command.provider == "google")
        return run_action(
            t("cal.google_label"), [&] { return std::to_string(calendar.connect("google")); }, out,
            err);
    if (command.provider == "outlook365")
        return run_action(
            t("cal.outlook_graph_label"),
            [&] { return std::to_string(calendar.connect("outlook_graph")); }, out, err);
    return run_action(
        t("cal.outlook_label"), [&] { return std::to_string(calendar.connect("outlook")); },
        out, err);
}

}  // namespace tavrin
