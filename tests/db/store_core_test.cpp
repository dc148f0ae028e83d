#include "brain/chat_history.hpp"
#include "calendar/calendar_tables.hpp"
#include "db/store_fixture.hpp"
#include "life/life_tables.hpp"
#include "life/list_table.hpp"
#include "services/task_table.hpp"
#include "util/regex.hpp"

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace tavrin {
namespace {

using testing::StoreTest;
using namespace std::chrono;

TEST_F(StoreTest, SettingsRoundTripAndUpsert) {
    EXPECT_EQ(store->get_setting("nope"), "");
    EXPECT_EQ(store->get_setting("nope", "fallback"), "fallback");
    store->set_setting("speak_replies", "0");
    store->set_setting("speak_replies", "1");
    EXPECT_EQ(store->get_setting("speak_replies"), "1");
    store->set_setting("odd key ' \" ;", "välue\nwith 'quotes'");
    EXPECT_EQ(store->get_setting("odd key ' \" ;"), "välue\nwith 'quotes'");
}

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
    set_reminder_leads(*store, {5, 15, 5});
    EXPECT_EQ(store->get_setting("reminder_leads"), "[15, 5]");
    EXPECT_EQ(reminder_leads(*store), (std::vector<int>{15, 5}));
}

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

TEST_F(StoreTest, ReminderCandidatesAreTheWindowByStart) {
    // Window: after 09:44:00, up to and with 10:00:00 on 11 March.
    const local_seconds after = local_days{2026y / March / 11} + 9h + 44min;
    const local_seconds until = after + 16min;
    for (const char* start :
         {"2026-03-11T09:44:00", "2026-03-11T09:44:01", "2026-03-11 09:50", "2026-03-11T10:00",
          "2026-03-11T10:00:00", "2026-03-11T10:00:00.500", "2026-03-11T10:00:01", "2026-03-11",
          "2026-03-10T09:50:00", "2026-03-12T09:50:00"})
        add_event(*store, start, start);
    std::vector<std::string> starts;
    for (const auto& c : reminder_candidates(*store, after, until))
        starts.push_back(c.starts_at);
    EXPECT_EQ(starts, (std::vector<std::string>{"2026-03-11 09:50", "2026-03-11T09:44:01",
                                                "2026-03-11T10:00", "2026-03-11T10:00:00",
                                                "2026-03-11T10:00:00.500"}));
}

TEST_F(StoreTest, LeadListsInUseFollowEveryWrite) {
    auto sorted_lists = [this] {
        auto lists = reminder_lead_lists(*store);
        std::sort(lists.begin(), lists.end());
        return lists;
    };
    EXPECT_TRUE(reminder_lead_lists(*store).empty());
    const auto id = add_event(*store, "A", "2026-03-11T10:00:00");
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
    store.reset();
    store = std::make_unique<Store>(dir / "tavrin.db");
    EXPECT_EQ(sorted_lists(), (std::vector<std::string>{"[60]"}));
}

TEST_F(StoreTest, QuietHoursSettings) {
    QuietHoursSettings q = store->quiet_hours();
    EXPECT_FALSE(q.enabled);
    EXPECT_EQ(q.start, "22:00");
    EXPECT_EQ(q.end, "08:00");
    store->set_quiet_hours(true, "23:30", "07:00");
    q = store->quiet_hours();
    EXPECT_TRUE(q.enabled);
    EXPECT_EQ(q.start, "23:30");
    EXPECT_EQ(q.end, "07:00");
    EXPECT_EQ(store->get_setting("quiet_hours_enabled"), "1");
}

TEST_F(StoreTest, StampsAreUtcSecondsWithOffset) {
    store->set_time_source([] { return sys_days{2026y / March / 14} + 9h + 5min + 123ms; });
    auto id = add_task(*store, "stamp me");
    auto task = get_task(*store, id);
    ASSERT_TRUE(task);
    EXPECT_EQ(task->created_at, "2026-03-14T09:05:00+00:00");
    EXPECT_EQ(task->updated_at, task->created_at);
}

TEST_F(StoreTest, AddEventFillsDefaultsAndSyncId) {
    set_reminder_leads(*store, {30, 10});
    auto id = add_event(*store, "Dentist", "2026-03-14T15:00:00");
    auto e = get_event(*store, id);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->source, "local");
    EXPECT_EQ(e->external_id, std::nullopt);
    EXPECT_EQ(e->ends_at, std::nullopt);
    EXPECT_EQ(e->remind_minutes, "[30,10]");
    EXPECT_TRUE(Regex("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$").full_match(e->sync_id));
    auto other = add_event(*store, "Lunch", "2026-03-14T12:00:00", "2026-03-14T13:00:00", "local", "", "Cafe", "",
                                  std::vector<int>{});
    EXPECT_EQ(get_event(*store, other)->remind_minutes, "[]");
    EXPECT_NE(get_event(*store, other)->sync_id, e->sync_id);
}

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

TEST_F(StoreTest, DeleteEventsForSourceWithKeepSet) {
    auto keep = add_event(*store, "A", "2026-03-14T09:00:00", std::nullopt, "ics:2", "a");
    add_event(*store, "B", "2026-03-14T10:00:00", std::nullopt, "ics:2", "b");
    add_event(*store, "C", "2026-03-14T11:00:00", std::nullopt, "ics:2", "c");
    auto no_ext = add_event(*store, "Phone", "2026-03-14T12:00:00", std::nullopt, "ics:2", "");
    auto other = add_event(*store, "Other", "2026-03-14T13:00:00", std::nullopt, "ics:3", "b");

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
        auto lock = store->lock();
        store->connection().exec("BEGIN");
        for (int i = 0; i < 40000; ++i) {
            add_event(*store, "E", "2026-03-14T09:00:00", std::nullopt, "google:1", "id" + std::to_string(i));
            if (i % 2 == 0) keep.insert("id" + std::to_string(i));
        }
        store->connection().exec("COMMIT");
    }
    EXPECT_EQ(delete_events_for_source(*store, "google:1", keep), 20000);
    EXPECT_EQ(scalar("SELECT count(*) FROM events"), "20000");
}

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
    EXPECT_EQ(next_event(*store, "2026-03-14T10:00:01")->title, "Soon");
    EXPECT_FALSE(next_event(*store, "2027-01-01T00:00:00"));
    auto all = events_needing_reminders(*store);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].title, "Past");
}

TEST_F(StoreTest, ReminderLogsFireOnce) {
    using Kind = ReminderKind;
    EXPECT_FALSE(reminder_already_fired(*store, Kind::event, 1, 15));
    mark_reminder_fired(*store, Kind::event, 1, 15);
    mark_reminder_fired(*store, Kind::event, 1, 15);
    EXPECT_TRUE(reminder_already_fired(*store, Kind::event, 1, 15));
    EXPECT_FALSE(reminder_already_fired(*store, Kind::event, 1, 5));
    EXPECT_FALSE(reminder_already_fired(*store, Kind::task, 1, 15));  // the logs are apart
    EXPECT_EQ(scalar("SELECT count(*) FROM reminder_log"), "1");
    mark_reminder_fired(*store, Kind::task, 7, 0);
    mark_reminder_fired(*store, Kind::task, 7, 0);
    EXPECT_TRUE(reminder_already_fired(*store, Kind::task, 7, 0));
    EXPECT_FALSE(reminder_already_fired(*store, Kind::task, 8, 0));
    EXPECT_FALSE(reminder_already_fired(*store, Kind::event, 7, 0));
    EXPECT_EQ(scalar("SELECT count(*) FROM task_reminder_log"), "1");
}

TEST_F(StoreTest, CalendarSources) {
    auto id = add_calendar_source(*store, "ics_url", "ICS calendar", {{"url", "https://example.com/a.ics"}});
    auto sources = list_calendar_sources(*store);
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_TRUE(sources[0].enabled);
    EXPECT_EQ(sources[0].config["url"], "https://example.com/a.ics");
    EXPECT_EQ(sources[0].last_sync_at, std::nullopt);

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
    EXPECT_TRUE(list_calendar_sources(*store)[0].config.empty());
    update_calendar_source(*store, id, std::nullopt, std::nullopt, true);
    EXPECT_EQ(list_calendar_sources(*store)[0].config_json, "{}");
    update_calendar_source(*store, 999, nlohmann::json{{"x", 1}});  // unknown id: nothing happens
    EXPECT_EQ(list_calendar_sources(*store).size(), 1u);
}

TEST_F(StoreTest, OpenTasksOrderAndCompletion) {
    auto undated = add_task(*store, "undated, created first");
    auto next_week = add_task(*store, "next week", "2026-03-21T09:00:00");
    auto tomorrow = add_task(*store, "tomorrow", "2026-03-15T09:00:00");
    auto tasks = open_tasks(*store);
    ASSERT_EQ(tasks.size(), 3u);
    EXPECT_EQ(tasks[0].id, tomorrow);
    EXPECT_EQ(tasks[1].id, next_week);
    EXPECT_EQ(tasks[2].id, undated);
    EXPECT_EQ(open_tasks(*store, 1).size(), 1u);

    EXPECT_TRUE(complete_task(*store, tomorrow));
    EXPECT_FALSE(complete_task(*store, tomorrow));
    EXPECT_FALSE(complete_task(*store, 12345));
    EXPECT_TRUE(get_task(*store, tomorrow)->done);

    auto due = tasks_due_for_reminder(*store, "2026-03-21T09:00:00");
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].id, next_week);
    EXPECT_TRUE(tasks_due_for_reminder(*store, "2026-03-21T08:59:59").empty());
}

TEST_F(StoreTest, CompleteTaskMatching) {
    auto jordan = add_task(*store, "call Jordan");
    auto mom = add_task(*store, "Call mom", "2026-03-15T09:00:00");
    auto empty = add_task(*store, "");

    auto done = complete_task_matching(*store, "  Call Jordan about the proposal ");
    ASSERT_TRUE(done);
    EXPECT_EQ(done->id, jordan);
    EXPECT_FALSE(done->done);  // as read before completion
    EXPECT_TRUE(get_task(*store, jordan)->done);

    EXPECT_EQ(complete_task_matching(*store, "call")->id, mom);  // open_tasks order: dated first
    EXPECT_FALSE(complete_task_matching(*store, "   "));
    EXPECT_EQ(complete_task_matching(*store, "anything")->id, empty);  // empty title matches any query
    EXPECT_FALSE(complete_task_matching(*store, "anything"));
}

TEST_F(StoreTest, CompleteTaskMatchingIgnoresCaseBeyondAscii) {
    auto id = add_task(*store, "Ärzte anrufen");
    EXPECT_EQ(complete_task_matching(*store, "ÄRZTE")->id, id);
}

TEST_F(StoreTest, ChatHistoryKeepsTheNewest200) {
    for (int i = 1; i <= 205; ++i)
        add_chat(*store, i % 2 ? "user" : "assistant", "turn " + std::to_string(i),
                        i % 2 ? std::nullopt : std::optional<std::string>("local"));
    EXPECT_EQ(scalar("SELECT count(*) FROM chat_messages"), "200");
    EXPECT_EQ(scalar("SELECT min(content) FROM chat_messages WHERE content = 'turn 6'"), "turn 6");
    EXPECT_EQ(scalar("SELECT count(*) FROM chat_messages WHERE content = 'turn 5'"), "0");
    auto recent = recent_chat(*store, 8);
    ASSERT_EQ(recent.size(), 8u);
    EXPECT_EQ(recent.front().content, "turn 198");
    EXPECT_EQ(recent.back().content, "turn 205");
    EXPECT_EQ(recent.back().model, std::nullopt);
    EXPECT_EQ(recent[6].model, "local");
    EXPECT_EQ(recent_chat(*store).size(), 8u);
}

TEST_F(StoreTest, SettingJson) {
    EXPECT_EQ(store->get_setting_json("documents_roots"), std::nullopt);
    EXPECT_EQ(store->get_setting_json("documents_roots", nlohmann::json::array()), nlohmann::json::array());
    store->set_setting_json("documents_roots", {"/home/u/Documents", "/home/u/Ünïcode"});
    EXPECT_EQ((*store->get_setting_json("documents_roots"))[1], "/home/u/Ünïcode");
    store->set_setting("documents_roots", "{broken");
    EXPECT_EQ(store->get_setting_json("documents_roots", 7), nlohmann::json(7));
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

using testing::StoreTest;

// A cursor held on a cached statement under the store lock, and a store operation running the
// same SQL inside it: each gets its own statement, so the outer cursor carries on where it was.
TEST_F(StoreTest, StoreOperationNestedInACursorOnTheSameSql) {
    for (int i = 1; i <= 4; ++i)
        add_chat(*store, "user", "m" + std::to_string(i));
    const std::string recent_sql =
        "SELECT role, content, model, created_at FROM "
        "(SELECT id, role, content, model, created_at FROM chat_messages ORDER BY id DESC "
        "LIMIT ?) ORDER BY id";
    // Once so that the statement is in the cache before the cursor takes it.
    ASSERT_EQ(recent_chat(*store).size(), 4u);

    std::vector<std::string> outer_rows;
    {
        auto lock = store->lock();
        auto outer = store->connection().prepare(recent_sql);
        outer.bind(1, 8);
        ASSERT_TRUE(outer.step());
        outer_rows.push_back(outer.text(1));

        auto inner = recent_chat(*store, 2);
        ASSERT_EQ(inner.size(), 2u);
        EXPECT_EQ(inner[0].content, "m3");
        EXPECT_EQ(inner[1].content, "m4");

        while (outer.step()) {
            outer_rows.push_back(outer.text(1));
            // Another nested run between two rows leaves the cursor alone as well.
            if (outer_rows.size() == 2) {
                EXPECT_EQ(recent_chat(*store, 8).size(), 4u);
            }
        }
    }
    EXPECT_EQ(outer_rows, (std::vector<std::string>{"m1", "m2", "m3", "m4"}));
    // The cached statement is back in service, unbound and from the start.
    EXPECT_EQ(recent_chat(*store, 3).size(), 3u);
}

// A database error says which store operation failed; statements of the caller's own (under
// lock()) and the closed store keep their wording.
TEST_F(StoreTest, DatabaseErrorsNameTheirOperation) {
    {
        auto lock = store->lock();
        store->connection().exec(
            "CREATE TRIGGER refuse_lists BEFORE INSERT ON life_list_items "
            "BEGIN SELECT RAISE(ABORT, 'lists are refused'); END;"
            "CREATE TRIGGER refuse_task_reminders BEFORE INSERT ON task_reminder_log "
            "BEGIN SELECT RAISE(ABORT, 'task reminders are refused'); END;"
            "DROP TABLE bills;");
    }
    const std::string prefix = "Database error in " + (dir / "tavrin.db").string() + " during ";
    struct Case {
        const char* operation;
        std::function<void()> call;
        const char* reason;
    } cases[] = {
        {"add_list_item", [&] { add_list_item(*store, "grocery", "milk"); }, "lists are refused"},
        // Nested operations: the innermost one is named.
        {"add_list_item",
         [&] {
             add_list_items(*store, "grocery", {"eggs", "bread"});
         },
         "lists are refused"},
        {"mark_reminder_fired",
         [&] { mark_reminder_fired(*store, ReminderKind::task, 1, 15); },
         "task reminders are refused"},
        {"list_bills", [&] { list_bills(*store); }, "no such table: bills"},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.operation << " did not fail";
        } catch (const StoreBusy& e) {
            ADD_FAILURE() << "not busy: " << e.what();
        } catch (const StoreError& e) {
            EXPECT_EQ(std::string(e.what()), prefix + c.operation + ": " + c.reason);
        }
    }
    EXPECT_EQ(scalar("SELECT count(*) FROM life_list_items"), "0");

    {
        auto lock = store->lock();
        store->connection().exec("PRAGMA query_only = ON");
    }
    try {
        add_task(*store, "Call the bank");
        ADD_FAILURE() << "wrote through a read-only connection";
    } catch (const StoreError& e) {
        EXPECT_EQ(std::string(e.what()), prefix + "add_task: attempt to write a readonly database");
    }

    try {
        auto lock = store->lock();
        store->connection().prepare("SELECT missing FROM nowhere");
        ADD_FAILURE() << "prepared a query on a missing table";
    } catch (const StoreError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Database error in " + (dir / "tavrin.db").string() + ": no such table: nowhere");
    }

    store->close();
    try {
        add_list_item(*store, "grocery", "milk");
        ADD_FAILURE() << "wrote to a closed store";
    } catch (const StoreError& e) {
        EXPECT_STREQ(e.what(), "The database is closed.");
    }
}

// ---------------------------------------------------------------------------------------------
// Transactions: all or nothing, with each operation inside keeping its own all-or-nothing.

class StoreTransactionTest : public StoreTest {
  protected:
    void fail_inserts(const std::string& table, const std::string& when, const std::string& raise) {
        auto lock = store->lock();
        store->connection().exec("CREATE TRIGGER fail_" + table + " BEFORE INSERT ON " + table +
                                 " WHEN " + when + " BEGIN SELECT RAISE(" + raise +
                                 ", 'disk trouble'); END");
    }
    int rows(const std::string& table) {
        return std::stoi(scalar("SELECT count(*) FROM " + table));
    }
};

TEST_F(StoreTransactionTest, AllOrNothing) {
    store->transaction([&] {
        add_chat(*store, "user", "add milk");
        add_list_item(*store, "grocery", "milk");
    });
    EXPECT_EQ(rows("chat_messages"), 1);
    EXPECT_EQ(rows("life_list_items"), 1);

    EXPECT_THROW(store->transaction([&] {
        add_chat(*store, "user", "add eggs");
        add_list_item(*store, "grocery", "eggs");
        throw std::runtime_error("the reply failed");
    }),
                 std::runtime_error);
    EXPECT_EQ(rows("chat_messages"), 1);
    EXPECT_EQ(rows("life_list_items"), 1);

    // Nested transactions join the open one.
    EXPECT_THROW(store->transaction([&] {
        store->transaction([&] { add_task(*store, "inner"); });
        throw std::runtime_error("outer failed");
    }),
                 std::runtime_error);
    EXPECT_EQ(rows("tasks"), 0);
}

TEST_F(StoreTransactionTest, AFailedOperationInsideTakesBackItsOwnPartAlone) {
    fail_inserts("life_list_items", "NEW.body = 'eggs'", "ABORT");
    std::string caught;
    store->transaction([&] {
        add_task(*store, "call Sam");
        try {
            add_list_items(*store, "grocery", {"milk", "eggs"});
        } catch (const StoreError& e) {
            caught = e.what();
        }
        add_chat(*store, "assistant", "Sorry");
    });
    EXPECT_NE(caught.find("during add_list_item: disk trouble"), std::string::npos) << caught;
    EXPECT_EQ(rows("tasks"), 1);
    EXPECT_EQ(rows("life_list_items"), 0);  // not even "milk"
    EXPECT_EQ(rows("chat_messages"), 1);
}

TEST_F(StoreTransactionTest, NothingIsSavedOnItsOwnAfterTheEngineRolledBack) {
    fail_inserts("life_list_items", "NEW.body = 'eggs'", "ROLLBACK");
    std::string later;
    EXPECT_THROW(store->transaction([&] {
        add_chat(*store, "user", "add milk and eggs");
        try {
            add_list_items(*store, "grocery", {"milk", "eggs"});
        } catch (const StoreError&) {
            // A caller that turns the failure into a reply goes on...
        }
        try {
            add_chat(*store, "assistant", "Sorry");  // ...and this must not commit by itself.
        } catch (const StoreError& e) {
            later = e.what();
            throw;
        }
    }),
                 StoreError);
    EXPECT_EQ(later, "Database error in " + (dir / "tavrin.db").string() +
                         " during add_chat: the transaction it belongs to was rolled back; none of "
                         "it was saved.");
    EXPECT_EQ(rows("chat_messages"), 0);
    EXPECT_EQ(rows("life_list_items"), 0);

    // The store carries on.
    add_task(*store, "next");
    EXPECT_EQ(rows("tasks"), 1);
}

}  // namespace
}  // namespace tavrin
