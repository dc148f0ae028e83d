// Google Calendar as a calendar provider: connects the user's Google account (the one consent
// also grants Gmail and contacts), mirrors the primary calendar's events inside the sync window
// into the event table, and creates events on Google Calendar. It signs in through the Google
// account it is given (GoogleAuth), which mail and contacts use too.
//
// Construction is cheap: no network, no file is read or written until an operation runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/calendar_provider.hpp"
#include "config/settings.hpp"
#include "db/store.hpp"
#include "google/google_auth.hpp"

namespace tavrin {

// The most events one synchronisation takes: one page of this size, no further pages.
inline constexpr int GOOGLE_MAX_EVENTS = 2500;
// A description is kept to this many characters.
inline constexpr std::size_t GOOGLE_NOTES_LIMIT = 2000;

inline constexpr const char* GOOGLE_NOT_CONFIGURED =
    "Set GOOGLE_CLIENT_ID and GOOGLE_CLIENT_SECRET (Google Cloud OAuth desktop client). Enable "
    "Calendar, Gmail, and People APIs; add scopes for calendar, gmail, contacts.";
inline constexpr const char* GOOGLE_SYNC_NOT_CONNECTED =
    "Google not connected — run Connect Google again (expanded scopes).";
inline constexpr const char* GOOGLE_CREATE_NOT_CONNECTED = "Google not connected.";

class GoogleCalendarConnector : public CalendarProvider {
  public:
    using TimeSource = std::function<std::chrono::system_clock::time_point()>;

    GoogleCalendarConnector(Store& store, Settings settings, GoogleAuth& account);

    // The account it signs in with.
    GoogleAuth& auth() { return auth_; }
    // The clock for the sync window and for token expiry (tests use fixed times).
    void set_time_source(TimeSource now);

    // Both GOOGLE_CLIENT_ID and GOOGLE_CLIENT_SECRET are set.
    bool is_configured() const;

    // The usable Google credential, or absent (see GoogleAuth::load_credentials).
    std::optional<GoogleCredential> load_credentials() { return auth_.load_credentials(); }
    std::optional<std::string> access_token() { return auth_.access_token(); }

    std::vector<CalendarKind> kinds() const override;
    // Runs the consent, then reuses the first Google source (or adds one), synchronises it and
    // returns its id.
    std::int64_t connect(std::string_view kind) override;
    std::int64_t connect() { return connect("google"); }
    int sync_source(std::int64_t source_id) override;
    CreatedCalendarEvent create_event(std::string_view kind,
                                      const NewCalendarEvent& event) override;
    std::string created_text(std::string_view kind,
                             const CreatedCalendarEvent& created) const override;
    // The same on a given calendar.
    CreatedCalendarEvent create_event(const NewCalendarEvent& event,
                                      const std::string& calendar_id);

  private:
    std::chrono::sys_seconds now() const;
    std::string events_url(const std::string& calendar_id) const;

    Store& store_;
    Settings settings_;
    GoogleAuth& auth_;
    TimeSource now_;
};

}  // namespace tavrin
