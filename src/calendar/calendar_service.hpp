// The one entry to calendars: the sources, importing and subscribing to iCalendar data,
// connecting the calendar providers, synchronising every enabled source, and creating an event
// on the first connected provider that takes it (else on this machine).
//
// Providers (Google, Microsoft) live in libraries of their own and implement CalendarProvider;
// the runtime registers them here, one per source kind.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calendar/calendar_provider.hpp"
#include "calendar/calendar_tables.hpp"
#include "calendar/ics_importer.hpp"
#include "calendar/local_calendar.hpp"

namespace tavrin {

class Store;

// sync_all's result: ("kind:id", events synchronised or -1), in the order of the sources, and
// what the user should know about what was read ("Team: “Standup” repeats …").
struct CalendarSyncResult {
    std::vector<std::pair<std::string, int>> counts;
    std::vector<std::string> notes;
    std::vector<CalendarSource> failed;  // the sources counted -1
    bool empty() const { return counts.empty(); }
};

// The result as the windows and logs show it: {'ics_file:1': 3, 'google:2': -1}, then each
// note on a line of its own.
std::string sync_result_text(const CalendarSyncResult& result);
// An import's or subscription's result as they show it: the count, then each note on a line.
std::string count_with_notes(int count, const std::vector<std::string>& notes);

class CalendarService {
  public:
    using TimeSource = IcsImporter::TimeSource;

    // `now` gives the local time the sync window is built around; the clock by default.
    explicit CalendarService(Store& store, TimeSource now = {});
    CalendarService(const CalendarService&) = delete;
    CalendarService& operator=(const CalendarService&) = delete;

    // Makes `provider` the back end of each of its kinds (a later one for a kind replaces an
    // earlier one). Register at start, before the service is used from other threads; the
    // provider must outlive the service.
    void register_provider(CalendarProvider& provider);
    CalendarProvider* provider(std::string_view kind) const;
    // How replies name a kind: the provider's name for it, "ICS file", "ICS subscription", or the
    // kind itself.
    std::string kind_name(std::string_view kind) const;

    std::vector<CalendarSource> list_sources();
    // Removes a source and the events it brought, in one step; its label and how many events
    // went. Throws with the reason for the user when there is no such source.
    std::pair<std::string, int> remove_source(std::int64_t id);
    // `notes` as for IcsImporter.
    int import_ics_file(std::string_view path, std::optional<std::string> label = std::nullopt,
                        std::vector<std::string>* notes = nullptr);
    int add_ics_url(std::string_view url, std::optional<std::string> label = std::nullopt,
                    std::vector<std::string>* notes = nullptr);
    // Connects a source of a provider's kind and returns its id; throws with the reason for the
    // user, also when no provider keeps that kind.
    std::int64_t connect(std::string_view kind);

    // One line saying where the event went. A missing end is start plus one hour. The providers
    // of the enabled sources' kinds are tried by rank (or `kind` alone); when none takes it the
    // event is saved locally. Only a failure of the local store throws.
    std::string create_event(std::string_view title, std::chrono::local_seconds start,
                             std::optional<std::chrono::local_seconds> end = std::nullopt,
                             std::string_view location = {}, std::string_view notes = {},
                             std::optional<std::string> kind = std::nullopt);

    // Synchronises every enabled source of the ICS kinds or a provider's kind, in ascending id;
    // a failing one gives -1 and a warning.
    CalendarSyncResult sync_all();

    LocalCalendar local;
    IcsImporter ics;

  private:
    CalendarProvider& provider_for(std::string_view kind) const;

    Store& store_;
    struct Kept {
        CalendarProvider* provider;
        CalendarKind kind;
    };
    std::map<std::string, Kept, std::less<>> providers_;
};

}  // namespace tavrin
