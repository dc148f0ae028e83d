// The calendar service over a provider made for the test: the order providers are tried in,
// the local fallback and its texts, and sync_all's entries.
#include "calendar/calendar_service.hpp"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "../db/store_fixture.hpp"
#include "calendar/calendar_tables.hpp"
#include "support/log_capture.hpp"
#include "support/time_zone.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace {

using testing::StoreTest;

// Keeps the kinds it is told, fails the ones it is told to, and records each call.
class TestProvider : public CalendarProvider {
  public:
    // The same database the service writes to, so the ids that connect and create_event return
    // belong to real rows the tests can look up.
    Store& store;
    std::vector<std::string> kinds_;
    // connect and create_event look up the kind here, but sync_source is given only an id and
    // looks for the literal key "sync" instead.
    std::map<std::string, std::string> failing;  // kind -> error
    // A call is recorded before the failure check, so a failed attempt shows here too. The create
    // entries have a fixed shape, "create <kind> <start>-<end>", which the parameterised test cuts
    // apart by position.
    std::vector<std::string> calls;

    TestProvider(Store& s, std::vector<std::string> k) : store(s), kinds_(std::move(k)) {}

    std::vector<CalendarKind> kinds() const override {
        std::vector<CalendarKind> out;
        // The position in kinds_ becomes the third field: in the fixture google gets 0,
        // outlook_graph 1 and outlook 2. The create cases expect providers to be tried in that
        // same order.
        for (std::size_t i = 0; i < kinds_.size(); ++i)
            out.push_back({kinds_[i], "Test " + kinds_[i], static_cast<int>(i)});
        return out;
    }
    std::string created_text(std::string_view kind, const CreatedCalendarEvent& created) const override {
        return std::string(kind) + " #" + std::to_string(created.local_id) + " (" + created.remote_id + ")";
    }
    std::int64_t connect(std::string_view kind) override {
        calls.push_back("connect " + std::string(kind));
        // find leaves the map as it is, whereas operator[] would insert an empty entry for the
        // kind. As only presence is checked, such an entry would make the next call for that kind
        // fail.
        if (auto f = failing.find(std::string(kind)); f != failing.end())
            throw std::runtime_error(f->second);
        return add_calendar_source(store, kind, "Test", nlohmann::json::object());
    }
    int sync_source(std::int64_t id) override {
        calls.push_back("sync " + std::to_string(id));
        if (failing.contains("sync")) throw std::runtime_error(failing["sync"]);
        // A fixed count that no imported file in these tests yields, so a 7 in the results of
        // sync_all can only have come from this provider.
        return 7;
    }
    CreatedCalendarEvent create_event(std::string_view kind,
                                      const NewCalendarEvent& event) override {
        calls.push_back("create " + std::string(kind) + " " + format_local(event.start) + "-" +
                        format_local(event.end));
        if (auto f = failing.find(std::string(kind)); f != failing.end())
            throw std::runtime_error(f->second);
        // The throw above comes first, so a failed attempt leaves no event and uses up no id. That
        // is why the create cases can expect id 1 even after one or two failures. The row's source
        // is the bare kind, and its external id is the fixed remote id.
        const auto id =
            add_event(store, event.title, format_local(event.start), format_local(event.end),
                            std::string(kind), "remote-id-0123456789");
        return {"remote-id-0123456789", id};
    }
};

class CalendarServiceTest : public StoreTest {
  protected:
    testing::ScopedTimeZone tz{"UTC"};
    // The clock is fixed at noon on Thursday 5 March 2026, five days before `start`, so the
    // results do not change with the day the tests run.
    CalendarService calendar{*store, [] { return *parse_local_text("2026-03-05T12:00:00"); }};
    // Built but not registered: a test that wants it calls register_provider itself, which lets
    // other tests check the service without a provider.
    TestProvider remote{*store, {"google", "outlook_graph", "outlook"}};
    const std::chrono::local_seconds start = *parse_local_text("2026-03-10T14:00:00");
};

// No end is passed, so the service sets it one hour after the start: 14:00 becomes 15:00. The id
// in the text is that of the stored row.
TEST_F(CalendarServiceTest, WithNothingConnectedTheEventIsSavedLocallyForOneHour) {
    const std::string result = calendar.create_event("Lunch", start);
    EXPECT_EQ(result,
              "Saved locally #1 (no cloud calendar connected). Connect Google/Outlook to write "
              "remotely.");
    const auto event = get_event(*store, 1);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->source, "local");
    EXPECT_EQ(event->starts_at, "2026-03-10T14:00:00");
    EXPECT_EQ(event->ends_at, "2026-03-10T15:00:00");
}

struct CreateCase {
    const char* name;
    // Rows are inserted in this order, so ids run from 1. A case can list them against the
    // provider order to show that ids do not decide who is tried first.
    std::vector<std::string> sources;  // kinds of the enabled sources, in id order
    std::vector<std::string> failing;
    bool registered;
    const char* expected;  // with {id} for the new event's id
    // Kinds for which the provider's create_event was called, in order; empty when the service
    // goes straight to the local fallback.
    std::vector<std::string> tried;
};

class CalendarCreateTest : public CalendarServiceTest,
                           public ::testing::WithParamInterface<CreateCase> {};

TEST_P(CalendarCreateTest, TriesProvidersInOrderAndFallsBack) {
    const CreateCase& c = GetParam();
    for (const auto& kind : c.sources)
        add_calendar_source(*store, kind, kind, nlohmann::json::object());
    for (const auto& kind : c.failing)
        remote.failing[kind] = kind + " is down";
    if (c.registered) calendar.register_provider(remote);
    std::string expected = c.expected;
    // The table starts empty and failed attempts insert nothing, so the new event is number 1. The
    // expected text must contain {id}: without it find returns npos and replace throws
    // std::out_of_range.
    expected.replace(expected.find("{id}"), 4, "1");
    EXPECT_EQ(calendar.create_event("Review", start), expected);
    std::vector<std::string> tried;
    // Cuts the kind out of an entry such as "create google 2026-03-10T14:00:00-...". The prefix
    // "create " is 7 characters long and the next space is at 13, so 13 - 7 = 6 characters,
    // "google", are taken.
    for (const auto& call : remote.calls)
        tried.push_back(call.substr(7, call.find(' ', 7) - 7));
    EXPECT_EQ(tried, c.tried);
}

// The first two cases store the sources in an order opposed to the expected one, and the ics_file
// source between them is passed over. An error shows up in the answer only if no provider
// succeeds: google's failure is dropped once outlook has taken the event, while two failures are
// joined with "; " in the order tried.
INSTANTIATE_TEST_SUITE_P(
    Order, CalendarCreateTest,
    ::testing::Values(
        CreateCase{"GoogleFirst",
                   {"outlook", "outlook_graph", "google"},
                   {},
                   true,
                   "google #{id} (remote-id-0123456789)",
                   {"google"}},
        CreateCase{"GraphBeforeDesktop",
                   {"outlook", "ics_file", "outlook_graph"},
                   {},
                   true,
                   "outlook_graph #{id} (remote-id-0123456789)",
                   {"outlook_graph"}},
        CreateCase{"GoogleFailingGoesToDesktopWithoutNamingIt",
                   {"google", "outlook"},
                   {"google"},
                   true,
                   "outlook #{id} (remote-id-0123456789)",
                   {"google", "outlook"}},
        CreateCase{
            "AllFailingNamesEveryError",
            {"google", "outlook"},
            {"google", "outlook"},
            true,
            "Saved locally #{id} (google: google is down; outlook: outlook is down). Connect "
            "Google/Outlook to write remotely.",
            {"google", "outlook"}},
        CreateCase{
            "NoProviderRegistered",
            {"google"},
            {},
            false,
            "Saved locally #{id} (no cloud calendar connected). Connect Google/Outlook to write "
            "remotely.",
            {}},
        CreateCase{"OnlyFilesConnected",
                   {"ics_file", "ics_url"},
                   {},
                   true,
                   "Saved locally #{id} (no cloud calendar connected). Connect Google/Outlook to "
                   "write remotely.",
                   {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CalendarServiceTest, AGivenKindAloneIsTriedAndAnUnknownOneIsSkippedSilently) {
    calendar.register_provider(remote);
    add_calendar_source(*store, "google", "Google", nlohmann::json::object());
    // A kind named by the caller needs no connected source: only google has a row here, yet
    // outlook is asked and takes the event, with the given end of 14:30 passed on unchanged.
    EXPECT_EQ(
        calendar.create_event("X", start, start + std::chrono::minutes(30), "", "", "outlook"),
        "outlook #1 (remote-id-0123456789)");
    EXPECT_EQ(remote.calls.back(), "create outlook 2026-03-10T14:00:00-2026-03-10T14:30:00");
    // No provider offers caldav. The event is still saved, as number 2, and the text is the same
    // as with nothing connected, so the caller is not told that the kind was unknown.
    EXPECT_EQ(calendar.create_event("Y", start, std::nullopt, "", "", "caldav"),
              "Saved locally #2 (no cloud calendar connected). Connect Google/Outlook to write "
              "remotely.");
}

TEST_F(CalendarServiceTest, SyncAllKeepsSourceOrderSkipsDisabledAndOtherKindsAndMarksFailures) {
    EXPECT_TRUE(calendar.sync_all().empty());
    EXPECT_EQ(sync_result_text(CalendarSyncResult{}), "{}");

    testing::write_file(dir / "a.ics",
                        "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:a\r\nDTSTART:20260310T090000\r\n"
                        "END:VEVENT\r\nEND:VCALENDAR\r\n");
    calendar.import_ics_file((dir / "a.ics").string());                                       // 1
    const auto google = add_calendar_source(*store, "google", "G", nlohmann::json::object());  // 2
    const auto off = add_calendar_source(*store, "outlook", "O", nlohmann::json::object());    // 3
    // The two absent values leave the config and the sync time alone; only the enabled flag
    // changes.
    update_calendar_source(*store, off, std::nullopt, std::nullopt, false);
    add_calendar_source(*store, "caldav", "C", nlohmann::json::object());                      // 4
    // Written straight to the table with a path where no file exists, so the source is there but
    // its synchronisation has to fail.
    add_calendar_source(*store, "ics_file", "Gone", {{"path", (dir / "gone.ics").string()}});  // 5

    // The result shows a failure only as -1, so the reason has to be read from the log. The
    // capture must exist before sync_all runs.
    testing::LogCapture log("tavrin.calendar", spdlog::level::warn);
    auto result = calendar.sync_all();
    // A source that nobody can synchronise (google:2 and caldav:4 while no provider is registered)
    // is left out of the result, as is the disabled one. The -1 is for a source that was tried and
    // threw.
    EXPECT_EQ(sync_result_text(result), "{'ics_file:1': 1, 'ics_file:5': -1}");
    EXPECT_NE(log.text().find("calendar sync failed 5: ICS file missing:"), std::string::npos);

    calendar.register_provider(remote);
    result = calendar.sync_all();
    EXPECT_EQ(sync_result_text(result), "{'ics_file:1': 1, 'google:2': 7, 'ics_file:5': -1}");
    // A single call: the provider offers outlook as well, but source 3 is disabled and so is not
    // passed to it.
    EXPECT_EQ(remote.calls, std::vector<std::string>{"sync " + std::to_string(google)});
}

// A calendar that repeats every second is cut short with a note naming its source and series;
// the sources after it are synchronised as usual.
TEST_F(CalendarServiceTest, AHostileCalendarIsCutShortAndTheOthersStillSync) {
    // The rule asks for 30 February, a day that never comes. Stepping second by second from 1970
    // therefore finds no occurrence at all, and a search that stopped only at a match would not
    // end.
    testing::write_file(dir / "wild.ics",
                        "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:t\r\nSUMMARY:Tick\r\n"
                        "DTSTART:19700101T000000Z\r\nRRULE:FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30\r\n"
                        "END:VEVENT\r\nEND:VCALENDAR\r\n");
    testing::write_file(dir / "a.ics",
                        "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:a\r\nDTSTART:20260310T090000\r\n"
                        "END:VEVENT\r\nEND:VCALENDAR\r\n");
    std::vector<std::string> notes;
    EXPECT_EQ(calendar.import_ics_file((dir / "wild.ics").string(), "Wild", &notes), 0);
    ASSERT_EQ(notes.size(), 1u);
    // The count comes first and the note follows on its own line. The label "Wild" is not part of
    // the note; sync_all puts it in front, as the text further down shows.
    EXPECT_EQ(count_with_notes(0, notes),
              "0\n\u201cTick\u201d repeats every second in a way that takes too long to follow: its "
              "occurrences after Thu Mar 05 · 11:20 PM were left out");
    calendar.import_ics_file((dir / "a.ics").string());

    const CalendarSyncResult result = calendar.sync_all();
    // Being cut short is not a failure: source 1 reports 0, not -1, and its note follows the list
    // of counts. Source 2 comes after it and still gets its one event.
    EXPECT_EQ(sync_result_text(result),
              "{'ics_file:1': 0, 'ics_file:2': 1}\nWild: \u201cTick\u201d repeats every second in a "
              "way that takes too long to follow: its occurrences after Thu Mar 05 · 11:20 PM were "
              "left out");
    EXPECT_EQ(list_calendar_sources(*store).size(), 2u);
}

TEST_F(CalendarServiceTest, ConnectGoesToTheProviderOfTheKindOrSaysThereIsNone) {
    try {
        calendar.connect("google");
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "No connector for calendars of kind “google” is installed.");
    }
    // Knowing the name of a kind is not enough: outlook_graph is refused as well until a provider
    // that offers it is registered.
    EXPECT_THROW(calendar.connect("outlook_graph"), std::runtime_error);
    calendar.register_provider(remote);
    EXPECT_EQ(calendar.kind_name("outlook_graph"), "Test outlook_graph");
    // TestProvider does not list ics_url, so this name comes from the service itself, while the
    // one above comes from the provider's kinds().
    EXPECT_EQ(calendar.kind_name("ics_url"), "ICS subscription");
    // Id 1 shows that the two refused attempts left no source row behind.
    EXPECT_EQ(calendar.connect("outlook_graph"), 1);
    EXPECT_EQ(calendar.list_sources().front().kind, "outlook_graph");
    EXPECT_EQ(remote.calls, std::vector<std::string>{"connect outlook_graph"});
}

}  // namespace
}  // namespace tavrin
