/*
 * Stores trips in the trips table and reads them back as Trip values, each operation inside one
 * store read or write. Both list queries select the same column list and share one row reader, so
 * column order, reader and struct have to agree. It also supplies the wording for changes to trip
 * rows.
 */
#include "travel/trip_table.hpp"

#include "db/queries.hpp"
#include "util/text.hpp"

namespace tavrin {
namespace {

// read_trip fetches these by position, so a column added or moved here needs the same change
// there.
constexpr std::string_view kTripColumns =
    "id, title, destination, departs_at, returns_at, confirmation, notes, created_at, updated_at, "
    "sync_id";

// Fills Trip in the order its fields are declared. The two times are read as optional, which keeps
// a NULL date apart from an empty text.
Trip read_trip(const Statement& s) {
    return {s.int64(0), s.text(1), s.text(2), s.opt_text(3), s.opt_text(4),
            s.text(5),  s.text(6), s.text(7), s.text(8),     s.text(9)};
}

}  // namespace

std::int64_t add_trip(Store& store, std::string_view title, std::string_view destination,
                      std::optional<std::string> departs_at, std::optional<std::string> returns_at,
                      std::string_view notes, std::string_view confirmation) {
    // The insert and the id lookup share one write operation, so that the id returned belongs to
    // this row.
    return store.write([&]() -> std::int64_t {
        // Taken once, so a new row has equal created_at and updated_at.
        std::string now = store.stamp();
        store.connection()
            .prepare(
                "INSERT INTO trips (title, destination, departs_at, returns_at, confirmation, "
                "notes, created_at, "
                "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
            .bind_all(title, destination, departs_at, returns_at, confirmation, notes, now, now)
            .run();
        return store.connection().last_insert_id();
    });
}

std::vector<Trip> list_trips(Store& store, bool upcoming_only, int limit) {
    return store.read([&]() -> std::vector<Trip> {
        if (upcoming_only) {
            // "departs_at IS NULL" yields 0 for dated rows and 1 for undated ones, which puts the
            // dated first; id settles equal departures. ISO date-times of fixed width sort as text
            // in time order.
            auto s = store.connection().prepare(
                select_from(kTripColumns,
                            "trips WHERE departs_at IS NULL OR departs_at >= ? "
                            "ORDER BY departs_at IS NULL, departs_at, id LIMIT ?"));
            s.bind_all(store.local_now(), limit);
            return collect<Trip>(std::move(s), read_trip);
        }
        // Newest means last inserted, not latest departure. The travel command relies on this to
        // find the trip it has just logged.
        auto s =
            store.connection().prepare(select_from(kTripColumns, "trips ORDER BY id DESC LIMIT ?"));
        s.bind(1, limit);
        return collect<Trip>(std::move(s), read_trip);
    });
}

RecordTable trips_record_table() {
    // Any kind of change other than an addition is worded as "changed".
    return {"trips", 50, 1, -1, [](const RecordChange& change, const std::string& trips) {
                return (change.kind == RecordChange::Kind::added ? "logged the trip "
                                                                 : "changed the trip ") +
                       trips;
            }};
}

}  // namespace tavrin
