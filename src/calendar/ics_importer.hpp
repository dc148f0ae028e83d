// iCalendar files and subscriptions as calendar sources: a file picked once (kind "ics_file")
// or an address fetched again at every synchronisation (kind "ics_url"). Each source mirrors its
// calendar inside the sync window; its events carry the tag "ics:" + source id.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

class Store;

// The subscription's answer body as UTF-8: decoded by the charset its Content-Type declares,
// else read as UTF-8; undecodable bytes become U+FFFD either way.
std::string decode_calendar_body(std::string_view body, std::string_view content_type);

// A subscription address as it is fetched: trimmed, webcal:// as https://. Throws with the
// reason for the user when the text is no http(s) address with a host.
std::string calendar_address(std::string_view text);

class IcsImporter {
  public:
    using TimeSource = std::function<std::chrono::local_seconds()>;

    static constexpr std::chrono::seconds FETCH_TIMEOUT{60};

    // `now` gives the local time the sync window is built around; the clock by default.
    explicit IcsImporter(Store& store, TimeSource now = {});

    // Each call below adds to `notes`, when given, what the user should know about the calendar
    // read: a series cut short, a zone that could not be read.

    // Reads the file ("~" is the home folder), adds a source of kind ics_file labelled `label`
    // or the file's name, and takes its events in; returns how many. A missing, unreadable or
    // malformed file throws and leaves nothing behind.
    int import_file(std::string_view path, std::optional<std::string> label = std::nullopt,
                    std::vector<std::string>* notes = nullptr);
    // Adds a source of kind ics_url ("ICS calendar" unless labelled) and synchronises it. The
    // source stays when that first synchronisation throws.
    int add_url(std::string_view url, std::optional<std::string> label = std::nullopt,
                std::vector<std::string>* notes = nullptr);
    // Synchronises one ICS source; 0 for a missing or disabled source or one of another kind.
    // A failure throws and leaves the source's events and stamp as they were.
    int sync_source(std::int64_t source_id, std::vector<std::string>* notes = nullptr);

    // Takes iCalendar text in for a source: its events in the window written, the tag's other
    // events deleted, the stamp set, all in one transaction.
    int ingest(std::string_view text, std::int64_t source_id,
               std::vector<std::string>* notes = nullptr);

  private:
    std::chrono::local_seconds now() const;

    Store& store_;
    TimeSource now_;
};

}  // namespace tavrin
