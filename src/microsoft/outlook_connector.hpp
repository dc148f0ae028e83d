// Outlook calendars in the event table, two ways:
//  - Microsoft 365 over Microsoft Graph (source kind "outlook_graph"), after a device-code
//    sign-in with the public client id of the setting azure_client_id;
//  - Outlook desktop through its object model (source kind "outlook"), which needs an
//    implementation of OutlookApplication for the platform; without one, desktop sync and
//    creation fail with a text saying that automation support is required.
// Events carry the tag "outlook:" or "outlook_graph:" followed by the source id; every
// synchronisation is gathered first and written through SourceMirror.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/calendar_provider.hpp"
#include "calendar/calendar_tables.hpp"
#include "config/settings.hpp"
#include "db/store.hpp"
#include "microsoft/graph_auth.hpp"
#include "microsoft/outlook_object_model.hpp"

namespace tavrin {

struct OutlookConnectorOptions {
    // The clock for the sync window and the stamps (default: the system clock).
    GraphAuthHooks::Now now;
    // Opens the Outlook desktop application; empty where no implementation exists.
    OutlookApplicationFactory outlook;
};

// The desktop restriction for items starting between the two local times, both written as
// month/day/year and 12-hour time: [Start] >= '05/03/2024 02:00 PM' AND [Start] <= '…'.
std::string outlook_restrict_filter(std::chrono::local_seconds from, std::chrono::local_seconds to);

// A Graph dateTime (2024-05-03T12:00:00.0000000: up to seven fractional digits, then an optional
// "Z" or offset; UTC without one) as local wall-clock time; absent when it does not read.
std::optional<std::chrono::local_seconds> read_graph_time(std::string_view text);

class OutlookConnector : public CalendarProvider {
  public:
    static constexpr std::string_view KIND_DESKTOP = "outlook";
    static constexpr std::string_view KIND_GRAPH = "outlook_graph";
    static constexpr std::size_t NOTES_LIMIT = 2000;  // characters kept of a body
    static constexpr int GRAPH_PAGE_SIZE = 250;

    // Cheap: nothing is read, opened or sent until an operation asks for it. Microsoft 365 is
    // reached through `account`, which mail and contacts use too.
    OutlookConnector(Store& store, Settings settings, GraphAuth& account,
                     OutlookConnectorOptions options = {});

    // Shows the sign-in instructions (message, user code, verification address). It runs on the
    // thread that signs in. Without one the instructions go to standard output.
    void set_on_device_code(DeviceCodeCallback callback);
    // Ends a sign-in that is waiting for the user; it then fails.
    void cancel_sign_in();

    std::vector<CalendarKind> kinds() const override;
    std::int64_t connect(std::string_view kind) override;
    int sync_source(std::int64_t source_id) override;
    CreatedCalendarEvent create_event(std::string_view kind,
                                      const NewCalendarEvent& event) override;
    std::string created_text(std::string_view kind,
                             const CreatedCalendarEvent& created) const override;

    // Adds an Outlook desktop source, synchronises it and returns its id. The source stays when
    // the synchronisation fails. Where this build has no object model at all, nothing is added:
    // such a source could never synchronise.
    std::int64_t connect_local();
    // Signs in, writes the token file, adds a Microsoft 365 source, synchronises it and returns
    // its id. Blocks until the user has signed in or the service gives up.
    std::int64_t connect_graph();

    CreatedCalendarEvent create_event_graph(const std::string& title,
                                            std::chrono::local_seconds start,
                                            std::optional<std::chrono::local_seconds> end,
                                            const std::string& location = {},
                                            const std::string& notes = {});
    CreatedCalendarEvent create_event_com(const std::string& title,
                                          std::chrono::local_seconds start,
                                          std::optional<std::chrono::local_seconds> end,
                                          const std::string& location = {},
                                          const std::string& notes = {});

    // The Graph access token of the account.
    std::string ensure_graph_token();
    std::filesystem::path token_path() const { return auth_.token_path(); }

  private:
    int sync_graph(const CalendarSource& source);
    int sync_desktop(const CalendarSource& source);
    std::unique_ptr<OutlookApplication> open_outlook(std::string_view missing_text) const;
    std::string create_tag(std::string_view kind);
    // Stores the copy of an event just created with the provider, under the kind's tag.
    CreatedCalendarEvent keep_created(std::string_view kind, const std::string& remote_id,
                                      const std::string& title, std::chrono::local_seconds start,
                                      std::chrono::local_seconds finish,
                                      const std::string& location, const std::string& notes);
    std::chrono::sys_seconds now() const;

    Store& store_;
    Settings settings_;
    OutlookConnectorOptions options_;
    GraphAuth& auth_;
    std::mutex mutex_;  // guards the two members below
    DeviceCodeCallback on_device_code_;
    std::stop_source sign_in_stop_;
};

}  // namespace tavrin
