// The events table, the reminder lead times and the calendar sources read and written directly.
#include <gtest/gtest.h>

#include <chrono>

#include "calendar/calendar_tables.hpp"
#include "db/store_fixture.hpp"
#include "util/regex.hpp"

namespace tavrin {
namespace {

using testing::StoreTest;
using namespace std::chrono;

// Each row pairs a stored setting text with the leads reminder_leads reads from it. Text that is
// not an array of numbers gives 15 and 5, and one bad element rejects the whole list: [10, "x"]
// does not keep its 10. An empty array is a valid choice of no leads, so it stays empty.
TEST_F(StoreTest, ReminderLeads) {
    struct Case {
        const char* stored;
        std::vector<int> expected;
    } cases[] = {
        {"[15,5]", {15, 5}},     {"[30, 10]", {30, 10}}, {"abc", {15, 5}},   {"{}", {15, 5}},
        {"[10, \"x\"]", {15, 5}}, {"[]", {}},            {"[7.9]", {7}},     {"\"15\"", {15, 5}},
        {"[1e300]", {15, 5}},
    };
    for (const auto& c : cases) {
        store->set_setting("reminder_leads", c.stored);
        EXPECT_EQ(reminder_leads(*store), c.expected) << c.stored;
    }
    // Writing tidies the list: {5, 15, 5} loses its duplicate and is stored largest first. The
    // setting has a space after the comma, while the remind_minutes column of an event has none,
    // so the two texts cannot be compared directly.
    set_reminder_leads(*store, {5, 15, 5});
    EXPECT_EQ(store->get_setting("reminder_leads"), "[15, 5]");
    EXPECT_EQ(reminder_leads(*store), (std::vector<int>{15, 5}));
}

// The parser under test needs no store. Fractions are cut toward zero, so -7.9 becomes -7, and the
// stored order is kept: -60 stays before 0. The bounds apply to both signs, with 9999999 accepted
// and 10000000 refused, and a refused element makes the whole list fall back to
// DEFAULT_LEAD_MINUTES.
TEST(LeadMinutes, OneReaderWithOneSetOfBounds) {
    struct Case {
        const char* stored;
        std::vector<int> expected;
    } cases[] = {
        {"[15,5]", {15, 5}},
        {"[ -60 , 0 ]", {-60, 0}},
        {"[7.9, -7.9]", {7, -7}},
        {"[]", {}},
        {"[9999999, -9999999]", {9999999, -9999999}},  // about 19 years either way
        {"[10000000]", DEFAULT_LEAD_MINUTES},
        {"[-10000000]", DEFAULT_LEAD_MINUTES},
        {"[1e300]", DEFAULT_LEAD_MINUTES},
        {"[5, null]", DEFAULT_LEAD_MINUTES},
        {"[true]", DEFAULT_LEAD_MINUTES},
        {"15", DEFAULT_LEAD_MINUTES},
        {"", DEFAULT_LEAD_MINUTES},
        {"  ", DEFAULT_LEAD_MINUTES},
        {"[1,", DEFAULT_LEAD_MINUTES},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_lead_minutes(c.stored), c.expected) << c.stored;
}

// Starts are stored as text in several forms, and the window must treat them alike. 09:44:00 is
// out and 09:44:01 is in, while 10:00:00.500 still counts as 10:00:00. The bare date and the same
// clock time on the neighbouring days stay out.
TEST_F(StoreTest, ReminderCandidatesAreTheWindowByStart) {
    // Window: after 09:44:00, up to and with 10:00:00 on 11 March.
    const local_seconds after = local_days{2026y / March / 11} + 9h + 44min;
    const local_seconds until = after + 16min;
    for (const char* start :
         {"2026-03-11T09:44:00", "2026-03-11T09:44:01", "2026-03-11 09:50", "2026-03-11T10:00",
          "2026-03-11T10:00:00", "2026-03-11T10:00:00.500", "2026-03-11T10:00:01", "2026-03-11",
          "2026-03-10T09:50:00", "2026-03-12T09:50:00"})
        add_event(*store, start, start);
    // The result is compared unsorted, so its order matters. It is plain text order: a space sorts
    // before "T", which puts "2026-03-11 09:50" ahead of "2026-03-11T09:44:01".
    std::vector<std::string> starts;
    for (const auto& c : reminder_candidates(*store, after, until))
        starts.push_back(c.starts_at);
    EXPECT_EQ(starts, (std::vector<std::string>{"2026-03-11 09:50", "2026-03-11T09:44:01",
                                                "2026-03-11T10:00", "2026-03-11T10:00:00",
                                                "2026-03-11T10:00:00.500"}));
}

// reminder_lead_lists gives each distinct remind_minutes text that some event uses. The raw SQL
// writes below show that the answer must follow the table itself and cannot rest on what add_event
// does.
TEST_F(StoreTest, LeadListsInUseFollowEveryWrite) {
    // The order of the lists is not promised, so they are sorted before comparing. They sort as
    // text, which puts "[1440]" before "[60]".
    auto sorted_lists = [this] {
        auto lists = reminder_lead_lists(*store);
        std::sort(lists.begin(), lists.end());
        return lists;
    };
    EXPECT_TRUE(reminder_lead_lists(*store).empty());
    const auto id = add_event(*store, "A", "2026-03-11T10:00:00");
    // "A" gives no leads and takes the default "[15,5]"; "B" brings its own list.
    add_event(*store, "B", "2026-03-11T11:00:00", std::nullopt, "local", "", "", "",
                     std::vector<int>{60});
    EXPECT_EQ(sorted_lists(), (std::vector<std::string>{"[15,5]", "[60]"}));
    {
        auto lock = store->lock();  // a write that bypasses the store's own operations
        store->connection()
            .prepare("UPDATE events SET remind_minutes = '[1440]' WHERE id = ?")
            .bind(1, id)
            .run();
    }
    // "[15,5]" went with its last event.
    EXPECT_EQ(sorted_lists(), (std::vector<std::string>{"[1440]", "[60]"}));
    // "C" shares "[60]" with "B", so that deleting one of the two can be told apart from deleting
    // the last user.
    const auto c = add_event(*store, "C", "2026-03-11T12:00:00", std::nullopt, "local", "", "", "",
                                    std::vector<int>{60});
    {
        auto lock = store->lock();
        store->connection().prepare("DELETE FROM events WHERE id = ?").bind(1, id).run();
    }
    EXPECT_EQ(sorted_lists(), (std::vector<std::string>{"[60]"}));
    {
        auto lock = store->lock();
        store->connection().prepare("DELETE FROM events WHERE id = ?").bind(1, c).run();
    }
    EXPECT_EQ(sorted_lists(), (std::vector<std::string>{"[60]"}));  // "B" still uses it
    // The old store is closed before the same file is opened again. Assigning the new one directly
    // would construct it while the old one was still open.
    store.reset();
    store = std::make_unique<Store>(dir / "tavrin.db");
    EXPECT_EQ(sorted_lists(), (std::vector<std::string>{"[60]"}));
}

TEST_F(StoreTest, AddEventFillsDefaultsAndSyncId) {
    // Leads other than the built-in 15 and 5 show that the new event takes its default from the
    // setting.
    set_reminder_leads(*store, {30, 10});
    auto id = add_event(*store, "Dentist", "2026-03-14T15:00:00");
    auto e = get_event(*store, id);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->source, "local");
    EXPECT_EQ(e->external_id, std::nullopt);
    EXPECT_EQ(e->ends_at, std::nullopt);
    EXPECT_EQ(e->remind_minutes, "[30,10]");
    // The sync id has the shape of a random (version 4) UUID: the third group starts with 4 and
    // the fourth with 8, 9, a or b.
    EXPECT_TRUE(Regex("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$").full_match(e->sync_id));
    // An empty vector is not the same as an absent one: it stores "[]", no reminders, and does not
    // fall back to "[30,10]".
    auto other = add_event(*store, "Lunch", "2026-03-14T12:00:00", "2026-03-14T13:00:00", "local", "", "Cafe", "",
                                  std::vector<int>{});
    EXPECT_EQ(get_event(*store, other)->remind_minutes, "[]");
    EXPECT_NE(get_event(*store, other)->sync_id, e->sync_id);
}

// An event is found again by source and external id together. The second write replaces the fields
// but keeps the row id, sync_id and created_at.
TEST_F(StoreTest, UpsertEventUpdatesInPlace) {
    EventFields first{"Standup", "2026-03-14T09:00:00", std::nullopt, "Room 1", "notes", std::nullopt};
    auto id = upsert_event(*store, "google:3", "abc", first);
    auto before = *get_event(*store, id);

    set_reminder_leads(*store, {20});
    EventFields second{"Standup (moved)", "2026-03-14T09:30:00", "2026-03-14T10:00:00", "", "", std::nullopt};
    EXPECT_EQ(upsert_event(*store, "google:3", "abc", second), id);
    auto after = *get_event(*store, id);
    EXPECT_EQ(after.title, "Standup (moved)");
    EXPECT_EQ(after.ends_at, "2026-03-14T10:00:00");
    // An empty string is a value, not "unchanged": it overwrites "Room 1".
    EXPECT_EQ(after.location, "");
    EXPECT_EQ(after.remind_minutes, "[20]");  // current default leads on every sync
    EXPECT_EQ(after.sync_id, before.sync_id);
    EXPECT_EQ(after.created_at, before.created_at);
    EXPECT_EQ(scalar("SELECT count(*) FROM events"), "1");

    // Another source with the same external id is a different event; no external id always inserts.
    EXPECT_NE(upsert_event(*store, "ics:1", "abc", first), id);
    auto a = upsert_event(*store, "google:3", "", first);
    auto b = upsert_event(*store, "google:3", "", first);
    EXPECT_NE(a, b);
    EXPECT_EQ(get_event(*store, a)->external_id, std::nullopt);
}

// Two sources start with the same rows. "ics:1" is written by upserts followed by a delete with a
// keep set, "ics:2" by one write_source_events call, and their rows must then match in content and
// order.
TEST_F(StoreTest, WritingASourcesEventsAtOnceLeavesWhatWritingThemOneByOneLeaves) {
    auto fields = [](std::string title, std::optional<std::vector<int>> leads = std::nullopt) {
        return EventFields{title,   "2026-03-14T09:00:00", "2026-03-14T10:00:00", "Room",
                           "Notes", std::move(leads)};
    };
    // Each source starts with an id twice (only the first row is updated), a row that goes, one
    // without an external id and one with an empty one (both stay while any event is written).
    for (const char* source : {"ics:1", "ics:2"}) {
        add_event(*store, "A1", "2026-03-01T09:00:00", std::nullopt, source, "a");
        add_event(*store, "A2", "2026-03-01T10:00:00", std::nullopt, source, "a");
        add_event(*store, "Gone", "2026-03-01T11:00:00", std::nullopt, source, "gone");
        add_event(*store, "Phone", "2026-03-01T12:00:00", std::nullopt, source, "");
        auto lock = store->lock();
        // Raw SQL is needed here because add_event stores an empty external id as NULL, and this
        // row must hold an empty string.
        store->connection()
            .prepare(
                "INSERT INTO events (title, starts_at, source, external_id, remind_minutes, "
                "created_at, updated_at) VALUES ('Blank', '2026-03-01T13:00:00', ?, '', '[]', "
                "'', '')")
            .bind(1, source)
            .run();
    }
    // "b" comes twice, so its second entry must update the row its first one inserted. The two
    // entries with an empty id insert a row each.
    const std::vector<std::pair<std::string, EventFields>> events{
        {"a", fields("A new")},
        {"b", fields("B first")},
        {"", fields("No id")},
        {"b", fields("B last")},
        {"c", fields("C", std::vector{30})},
        {"", fields("No id 2")}};

    for (const auto& [external_id, f] : events)
        upsert_event(*store, "ics:1", external_id, f);
    // The set holds "a", "b", "c" and the empty string, so "gone" is the only external id in the
    // table that falls outside it.
    std::set<std::string> seen;
    for (const auto& event : events)
        seen.insert(event.first);
    delete_events_for_source(*store, "ics:1", seen);
    write_source_events(*store, "ics:2", events);

    // quote() matters: joining text with NULL gives NULL, and group_concat skips NULL rows, so a
    // row without an end would vanish from the comparison. It also tells NULL from an empty
    // string. Row ids and sync ids differ between the sources and are left out.
    auto rows = [this](const std::string& source) {
        return scalar(
            "SELECT group_concat(row, ' | ') FROM (SELECT title || ',' || starts_at || ',' || "
            "quote(ends_at) || ',' || quote(external_id) || ',' || location || ',' || notes || "
            "',' || remind_minutes AS row FROM events WHERE source = '" +
            source + "' ORDER BY id)");
    };
    EXPECT_EQ(rows("ics:2"), rows("ics:1"));
    // Equal rows could still be equally wrong, so the last "b" and the removal of "Gone" are
    // checked by themselves.
    EXPECT_NE(rows("ics:2").find("B last"), std::string::npos);
    EXPECT_EQ(rows("ics:2").find("Gone"), std::string::npos);
    // Five starting rows, less "Gone", plus "B last", "C" and two without an id make 8. "Blank"
    // was inserted without a sync id, which leaves 7.
    EXPECT_EQ(scalar("SELECT count(DISTINCT sync_id) FROM events WHERE source = 'ics:2' AND "
                     "sync_id GLOB '[0-9a-f]*-*-4*-[89ab]*-*' AND length(sync_id) = 36"),
              "7");

    // No events at all empties the source, rows without an external id too.
    write_source_events(*store, "ics:2", {});
    EXPECT_EQ(scalar("SELECT count(*) FROM events WHERE source = 'ics:2'"), "0");
    EXPECT_EQ(scalar("SELECT count(*) FROM events WHERE source = 'ics:1'"), "8");
}

TEST_F(StoreTest, DeleteEventsForSourceWithKeepSet) {
    auto keep = add_event(*store, "A", "2026-03-14T09:00:00", std::nullopt, "ics:2", "a");
    add_event(*store, "B", "2026-03-14T10:00:00", std::nullopt, "ics:2", "b");
    add_event(*store, "C", "2026-03-14T11:00:00", std::nullopt, "ics:2", "c");
    auto no_ext = add_event(*store, "Phone", "2026-03-14T12:00:00", std::nullopt, "ics:2", "");
    auto other = add_event(*store, "Other", "2026-03-14T13:00:00", std::nullopt, "ics:3", "b");

    // "B" and "C" go. "Phone" has no external id to look up in the keep set, so it stays, and
    // "Other" stays although its id "b" is not kept, because it belongs to another source.
    EXPECT_EQ(delete_events_for_source(*store, "ics:2", std::set<std::string>{"a"}), 2);
    EXPECT_TRUE(get_event(*store, keep));
    EXPECT_TRUE(get_event(*store, no_ext));
    EXPECT_TRUE(get_event(*store, other));

    // An empty keep set, or none, deletes the whole source, NULL external ids included.
    EXPECT_EQ(delete_events_for_source(*store, "ics:2", std::set<std::string>{}), 2);
    EXPECT_FALSE(get_event(*store, no_ext));
    EXPECT_EQ(delete_events_for_source(*store, "ics:3"), 1);
}

TEST_F(StoreTest, DeleteEventsKeepSetLargerThanParameterLimit) {
    std::set<std::string> keep;
    {
        // One transaction spares a commit for each of the 40000 inserts. The lock is held across
        // the add_event calls, so the store must allow its operations on a thread that already
        // holds it.
        auto lock = store->lock();
        store->connection().exec("BEGIN");
        for (int i = 0; i < 40000; ++i) {
            add_event(*store, "E", "2026-03-14T09:00:00", std::nullopt, "google:1", "id" + std::to_string(i));
            if (i % 2 == 0) keep.insert("id" + std::to_string(i));
        }
        store->connection().exec("COMMIT");
    }
    // The even numbers were kept, so exactly the 20000 odd ones are deleted.
    EXPECT_EQ(delete_events_for_source(*store, "google:1", keep), 20000);
    EXPECT_EQ(scalar("SELECT count(*) FROM events"), "20000");
}

// The events are added out of order, so the positions checked below come from sorting by start.
TEST_F(StoreTest, UpcomingAndNextEvent) {
    add_event(*store, "Late", "2026-03-15T09:00:00");
    add_event(*store, "Past", "2026-03-13T09:00:00");
    add_event(*store, "Now", "2026-03-14T10:00:00");
    add_event(*store, "Soon", "2026-03-14T11:00:00");
    auto upcoming = upcoming_events(*store, "2026-03-14T10:00:00");
    ASSERT_EQ(upcoming.size(), 3u);
    EXPECT_EQ(upcoming[0].title, "Now");  // a start equal to the time counts
    EXPECT_EQ(upcoming[2].title, "Late");
    EXPECT_EQ(upcoming_events(*store, "2026-03-14T10:00:00", 1).size(), 1u);
    // One second after the start of "Now" that event no longer counts, and "Soon" is next.
    EXPECT_EQ(next_event(*store, "2026-03-14T10:00:01")->title, "Soon");
    EXPECT_FALSE(next_event(*store, "2027-01-01T00:00:00"));
    // No time is passed here, so the past event is included, and it comes first.
    auto all = events_needing_reminders(*store);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].title, "Past");
}

TEST_F(StoreTest, CalendarSources) {
    auto id = add_calendar_source(*store, "ics_url", "ICS calendar", {{"url", "https://example.com/a.ics"}});
    auto sources = list_calendar_sources(*store);
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_TRUE(sources[0].enabled);
    EXPECT_EQ(sources[0].config["url"], "https://example.com/a.ics");
    EXPECT_EQ(sources[0].last_sync_at, std::nullopt);

    // Each update passes only some fields and std::nullopt for the rest, so the second call must
    // leave the sync time of the first alone.
    update_calendar_source(*store, id, std::nullopt, "2026-03-14T09:00:00+00:00");
    update_calendar_source(*store, id, std::nullopt, std::nullopt, false, "Renamed");
    auto s = list_calendar_sources(*store)[0];
    EXPECT_EQ(s.last_sync_at, "2026-03-14T09:00:00+00:00");  // absent never clears it
    EXPECT_FALSE(s.enabled);
    EXPECT_EQ(s.label, "Renamed");
    EXPECT_EQ(s.config["url"], "https://example.com/a.ics");

    {
        auto lock = store->lock();
        store->connection().exec("UPDATE calendar_sources SET config_json = 'not json'");
    }
    // A config that cannot be parsed reads as empty, and listing the sources still works.
    EXPECT_TRUE(list_calendar_sources(*store)[0].config.empty());
    // Even an update that passes no config writes back the config as it was read, so the
    // unreadable text is replaced by "{}".
    update_calendar_source(*store, id, std::nullopt, std::nullopt, true);
    EXPECT_EQ(list_calendar_sources(*store)[0].config_json, "{}");
    update_calendar_source(*store, 999, nlohmann::json{{"x", 1}});  // unknown id: nothing happens
    EXPECT_EQ(list_calendar_sources(*store).size(), 1u);
}

}  // namespace
}  // namespace tavrin
