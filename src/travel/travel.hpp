// The user's trip log: "trip to Chicago leaving Friday returning Sunday" becomes a trip row
// (title, destination, departure, return, confirmation code, the sentence as notes), and a short
// summary lists the upcoming trips. "Upcoming" follows the store's clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "travel/trip_table.hpp"

namespace tavrin {

class Store;

// A departure or return: none, a local date-time (stored as 19-character local ISO text), or a
// text stored as given (trimmed; an empty text counts as none).
using TripTime = std::variant<std::monostate, std::chrono::local_seconds, std::string>;

class TravelService {
  public:
    explicit TravelService(Store& store);

    std::int64_t add_trip(std::string_view title, std::string_view destination,
                          const TripTime& departs = {}, const TripTime& returns = {},
                          std::string_view notes = {}, std::string_view confirmation = {});

    // Upcoming trips (no departure, or departing from now on; dated first by departure, undated
    // after them), or every trip newest first; at most `limit`.
    std::vector<Trip> list_trips(bool upcoming_only = true, int limit = 20);

    // The upcoming trips (the first 10 shown), else how many past trips are on file.
    std::string summary();
    // The trip whose destination or title contains `place` (upcoming ones first), in the
    // summary's form without its bullet, or "No trip to “{place}” on file.".
    std::string trip_to_text(std::string_view place);

    // Reads destination, departure, return and confirmation from the sentence, stores the trip
    // and confirms it. `now` is the reference for the time phrases; the current local time when
    // absent.
    std::string parse_and_add(std::string_view text,
                              std::optional<std::chrono::local_seconds> now = std::nullopt);

  private:
    Store& store_;
};

}  // namespace tavrin
