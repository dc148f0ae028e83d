// The trips table read and written directly.
#include <gtest/gtest.h>

#include <chrono>

#include "db/store_fixture.hpp"
#include "support/time_zone.hpp"
#include "travel/trip_table.hpp"

namespace tavrin {
namespace {

using testing::StoreTest;
using namespace std::chrono;

TEST_F(StoreTest, TripsUpcomingAndAll) {
    // The time source gives 14:37 in UTC and the departures are texts without a zone; fixing the
    // zone makes them comparable on any machine.
    testing::ScopedTimeZone tz("UTC");
    store->set_time_source([] { return sys_days{2026y / March / 11} + 14h + 37min; });
    auto yesterday = add_trip(*store, "Past", "Oslo", "2026-03-10T09:00:00");
    auto undated = add_trip(*store, "Someday", "Lisbon");
    auto tomorrow = add_trip(*store, "Berlin", "Berlin", "2026-03-12T08:00:00", "2026-03-14T20:00:00", "", "ABC123");
    // By default past trips are left out; an undated one counts as upcoming and follows the dated
    // one.
    auto up = list_trips(*store);
    ASSERT_EQ(up.size(), 2u);
    EXPECT_EQ(up[0].id, tomorrow);
    EXPECT_EQ(up[0].confirmation, "ABC123");
    EXPECT_EQ(up[1].id, undated);
    // With false the past trip comes back, in last place.
    auto all = list_trips(*store, false);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2].id, yesterday);
}

}  // namespace
}  // namespace tavrin
