/*
 * Feeds trip sentences and direct additions to the travel service at a fixed moment, kNow, and
 * checks the reply, the stored trips and the summary text. The expected values place kNow at 14:37
 * on Wednesday 2026-03-11, and relative phrases are worked out from there. The sentence table
 * opens a new database for each row, while the other tests use the fixture's store through one
 * service object.
 */
#include <gtest/gtest.h>

#include "life/life_fixture.hpp"
#include "services/time_parser.hpp"
#include "travel/travel.hpp"
#include "util/text.hpp"

namespace tavrin {
namespace {

using namespace std::chrono;
using testing::kNow;
using testing::LifeStoreTest;

class TravelTest : public LifeStoreTest {
  protected:
    // Initialised while the fixture is constructed, before SetUp runs, so the base class must have
    // its store ready by the end of its own constructor.
    TravelService travel{*store};
};

// A weekday without a time means nine in the morning of the coming one: Friday gives
// 2026-03-13T09:00:00. A named date keeps the clock time of kNow, so march 21 gives 14:37. A part
// the sentence lacks is "unspecified" in the reply and has no value in the stored trip.
TEST_F(TravelTest, ParseAndAddTable) {
    struct Case {
        std::string said, reply, destination, confirmation;
        std::optional<std::string> departs, returns;
    } cases[] = {
        {"trip to Chicago leaving Friday returning Sunday",
         "Logged trip #1: Trip to Chicago (departs 2026-03-13T09:00:00, returns "
         "2026-03-15T09:00:00).",
         "Chicago", "", "2026-03-13T09:00:00", "2026-03-15T09:00:00"},
        // Nothing ends the destination before the end of the sentence.
        {"trip to Chicago next week",
         "Logged trip #1: Trip to Chicago next week (departs 2026-03-18T09:00:00, returns "
         "unspecified).",
         "Chicago next week", "", "2026-03-18T09:00:00", std::nullopt},
        {"Flight to Paris, departing tomorrow at 7am back Sunday conf# XK-99",
         "Logged trip #1: Trip to Paris (departs 2026-03-12T07:00:00, returns "
         "2026-03-15T09:00:00).",
         "Paris", "XK-99", "2026-03-12T07:00:00", "2026-03-15T09:00:00"},
        {"drive to the lake house",
         "Logged trip #1: Trip to the lake house (departs unspecified, returns unspecified).",
         "the lake house", "", std::nullopt, std::nullopt},
        {"  vacation sometime  ",
         "Logged trip #1: Trip (departs unspecified, returns unspecified).", "TBD", "",
         std::nullopt, std::nullopt},
        {"going to Zürich", "Logged trip #1: Trip (departs unspecified, returns unspecified).",
         "TBD", "", std::nullopt, std::nullopt},
        {"travel to Austin on Friday confirmation: Q7-ABC",
         "Logged trip #1: Trip to Austin (departs 2026-03-13T09:00:00, returns unspecified).",
         "Austin", "Q7-ABC", "2026-03-13T09:00:00", std::nullopt},
        // The digits of a hyphenated code are no year.
        {"trip to Denver departing march 21 returning april 6 confirmation Q7-88",
         "Logged trip #1: Trip to Denver (departs 2026-03-21T14:37:00, returns "
         "2026-04-06T14:37:00).",
         "Denver", "Q7-88", "2026-03-21T14:37:00", "2026-04-06T14:37:00"},
    };
    for (const auto& c : cases) {
        // A new database for each row lets every expected reply say trip #1. The directory is
        // declared before the store, so it is destroyed after it.
        testing::TempDir dir;
        Store store(dir / "t.db");
        TravelService service(store);
        EXPECT_EQ(service.parse_and_add(c.said, kNow), c.reply) << c.said;
        auto trips = service.list_trips(false);
        // Stops the test here on a wrong count, since the next line indexes the list.
        ASSERT_EQ(trips.size(), 1u) << c.said;
        const Trip& trip = trips[0];
        EXPECT_EQ(trip.destination, c.destination) << c.said;
        // "TBD" stands in for a destination that was not recognised, and the title is then plain
        // "Trip".
        EXPECT_EQ(trip.title, c.destination == "TBD" ? "Trip" : "Trip to " + c.destination)
            << c.said;
        EXPECT_EQ(trip.confirmation, c.confirmation) << c.said;
        EXPECT_EQ(trip.departs_at, c.departs) << c.said;
        EXPECT_EQ(trip.returns_at, c.returns) << c.said;
        // The notes keep the whole sentence without its outer blanks: "  vacation sometime  " is
        // stored as "vacation sometime".
        EXPECT_EQ(trip.notes, trim(c.said)) << c.said;
    }
}

TEST_F(TravelTest, DestinationStopsBeforeOn) {
    const std::string said = "fly to New York on May 3 confirmation ABC123";
    std::string reply = travel.parse_and_add(said, kNow);
    auto trips = travel.list_trips(false);
    ASSERT_EQ(trips.size(), 1u);
    EXPECT_EQ(trips[0].destination, "New York");
    EXPECT_EQ(trips[0].confirmation, "ABC123");
    // Without a departure phrase the whole sentence goes to the time parser.
    auto when = parse_when(said, kNow);
    // Compared with the parser's own answer for the same text, so the clock time is not spelled
    // out here; the day is checked separately below.
    EXPECT_EQ(trips[0].departs_at, when ? std::optional(format_local(*when)) : std::nullopt);
    ASSERT_TRUE(trips[0].departs_at);
    EXPECT_EQ(trips[0].departs_at->substr(0, 10), "2026-05-03");  // the booking code is no year
    // 36 characters end inside "(departs", before the part that depends on the time.
    EXPECT_EQ(reply.substr(0, 36), "Logged trip #1: Trip to New York (de");
}

TEST_F(TravelTest, EmptySentence) {
    for (const char* said : {"", "   \t\n"})
        EXPECT_EQ(travel.parse_and_add(said, kNow),
                  "Describe the trip, e.g. “trip to Chicago leaving Friday returning Sunday”.");
    // The hint is an answer only; neither blank sentence left a trip behind.
    EXPECT_TRUE(travel.list_trips(false).empty());
}

TEST_F(TravelTest, AddTripTimeForms) {
    // A time may be given as a time point, which is stored formatted, or as text, which is stored
    // trimmed even when it is no date. Blank text counts as no time at all.
    auto id = travel.add_trip("Offsite", "Denver", kNow + days{2}, std::string("  late April  "),
                              "notes", "C1");
    travel.add_trip("Later", "Oslo", std::string("   "), {});
    auto trips = travel.list_trips(false);
    ASSERT_EQ(trips.size(), 2u);
    // The full list puts the undated trip, added second, in front; the summary of upcoming trips
    // puts undated ones last.
    EXPECT_EQ(trips[1].id, id);
    EXPECT_EQ(trips[1].departs_at, "2026-03-13T14:37:00");
    EXPECT_EQ(trips[1].returns_at, "late April");
    EXPECT_EQ(trips[1].notes, "notes");
    EXPECT_EQ(trips[1].confirmation, "C1");
    EXPECT_EQ(trips[0].departs_at, std::nullopt);
    EXPECT_EQ(trips[0].returns_at, std::nullopt);
}

TEST_F(TravelTest, SummaryWithoutTrips) {
    EXPECT_EQ(travel.summary(),
              "No trips logged yet. Try: “trip to Chicago leaving Friday returning Sunday”.");
}

// Six trips are added out of order and five are listed: sorted by departure, with the past one
// left out.
TEST_F(TravelTest, SummaryOfUpcomingTrips) {
    travel.add_trip("Trip", "TBD");  // undated: listed last
    travel.add_trip("Trip to Chicago", "Chicago", kNow + days{2}, kNow + days{4}, {}, "ABC123");
    travel.add_trip("Past", "Rome", kNow - days{1});  // departed: left out
    // An empty title is filled from the destination, and an empty destination from the title; with
    // both empty, each shows as "Trip".
    travel.add_trip("", "Oslo", kNow + hours{1});
    travel.add_trip("Conference", "", kNow + days{1});
    // A departure given as text in the stored form sorts among the formatted ones.
    travel.add_trip("", "", std::string("2026-05-01T08:00:00"));
    EXPECT_EQ(travel.summary(),
              "Upcoming trips (5):\n"
              "• Oslo → Oslo (2026-03-11T15:37:00 → ?)\n"
              "• Conference → Conference (2026-03-12T14:37:00 → ?)\n"
              "• Trip to Chicago → Chicago (2026-03-13T14:37:00 → 2026-03-15T14:37:00) [ABC123]\n"
              "• Trip → Trip (2026-05-01T08:00:00 → ?)\n"
              "• Trip → TBD (? → ?)");
}

// Of the 25 trips the heading counts 20, the most the list returns by default, and ten are written
// out.
TEST_F(TravelTest, SummaryShowsTenOfTwenty) {
    for (int i = 0; i < 25; ++i)
        travel.add_trip("T" + std::to_string(i), "D", kNow + days{i + 1});
    std::string text = travel.summary();
    EXPECT_EQ(text.substr(0, text.find('\n')), "Upcoming trips (20):");
    // Ten line breaks mean a heading and ten trips, with no break after the last.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10);
}

TEST_F(TravelTest, OnlyPastTrips) {
    for (int i = 0; i < 25; ++i)
        travel.add_trip("Old", "Rome", kNow - days{i + 1});
    // 25 trips are stored; the 20 here is the default limit of the list again, not a count of the
    // table.
    EXPECT_EQ(travel.summary(), "No upcoming trips. 20 past trip(s) on file.");
    EXPECT_TRUE(travel.list_trips().empty());
    EXPECT_EQ(travel.list_trips(false).size(), 20u);
    EXPECT_EQ(travel.list_trips(false, 5).size(), 5u);
}

}  // namespace
}  // namespace tavrin
