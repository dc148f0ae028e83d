// Trips. Every operation runs as one store operation (db/store.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/change_journal.hpp"
#include "db/store.hpp"

namespace tavrin {

struct Trip {
    std::int64_t id = 0;
    std::string title;
    std::string destination;
    std::optional<std::string> departs_at;
    std::optional<std::string> returns_at;
    std::string confirmation;
    std::string notes;
    std::string created_at;
    std::string updated_at;
    std::string sync_id;
};

std::int64_t add_trip(Store& store, std::string_view title, std::string_view destination = {},
                      std::optional<std::string> departs_at = std::nullopt,
                      std::optional<std::string> returns_at = std::nullopt,
                      std::string_view notes = {}, std::string_view confirmation = {});
// Upcoming: undated trips and those departing now or later, dated first by departure; otherwise
// every trip, newest first.
std::vector<Trip> list_trips(Store& store, bool upcoming_only = true, int limit = 20);

// The trips as undo describes their changes: "logged the trip “Berlin offsite”". A trip comes
// before the event it puts on the calendar.
RecordTable trips_record_table();

}  // namespace tavrin
