/*
 * Tests the Microsoft Graph path of the connector against a local HTTP server. A test registers
 * the server's answers, starts it, stores a token, and then syncs or creates events, checking both
 * the requests the server received and the rows left in the store. Times travel in UTC and are
 * stored in the local time of the fixture's zone, two hours ahead. A sync replaces the rows under
 * its own source tag, but only when the whole calendar has been read, so a failure part of the way
 * leaves the earlier rows alone.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "calendar/calendar_tables.hpp"
#include "microsoft/outlook_connector.hpp"
#include "microsoft_fixture.hpp"
#include "support/log_capture.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace {

using namespace std::chrono;
using nlohmann::json;
using testing::LogCapture;
using testing::MicrosoftTest;

// The end is fixed at 13:00 UTC, which is stored as 15:00 local time, so a start of 12:00 UTC
// gives a one-hour event.
json graph_event(const std::string& id, const std::string& start,
                 const std::string& subject = "Meeting") {
    return {{"id", id},
            {"subject", subject},
            {"start", {{"dateTime", start}, {"timeZone", "UTC"}}},
            {"end", {{"dateTime", "2024-05-03T13:00:00.0000000"}, {"timeZone", "UTC"}}},
            {"location", {{"displayName", "Room 4"}}},
            {"bodyPreview", "Agenda"}};
}

TEST(GraphTime, ReadsUpToSevenFractionalDigitsAndTakesUtcWithoutAnOffset) {
    testing::ScopedTimeZone tz("<+02>-2");
    // An empty expectation means the text must be refused. With local time at UTC+2, 12:00+01:00
    // is 11:00 UTC and so 13:00, and 23:30-02:00 is 01:30 UTC on the next day and so 03:30. Seven
    // fractional digits pass and are dropped, while eight are refused, as are a bare point, an
    // impossible date and hour 24.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"2024-05-03T12:00:00.0000000", "2024-05-03T14:00:00"},
        {"2024-05-03T12:00:00", "2024-05-03T14:00:00"},
        {"2024-05-03T12:00:00.5Z", "2024-05-03T14:00:00"},
        {"2024-05-03T12:00:00+01:00", "2024-05-03T13:00:00"},
        {"2024-05-03T23:30:00-02:00", "2024-05-04T03:30:00"},
        {"2024-05-03T12:00:00.00000001", ""},
        {"2024-05-03T12:00:00.", ""},
        {"2024-02-30T12:00:00", ""},
        {"2024-05-03T24:00:00", ""},
        {"2024-05-03", ""},
        {"tomorrow", ""},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) {
        auto read = read_graph_time(text);
        EXPECT_EQ(read ? format_local(*read) : std::string(), expected) << text;
    }
}

class GraphSync : public MicrosoftTest {
  protected:
    std::int64_t add_source() {
        return add_calendar_source(*store, "outlook_graph", "Outlook (Microsoft 365)",
                                          {{"mode", "graph"}});
    }
    // Rows of one source carry its kind and id together, which keeps several Graph sources apart
    // in the events table.
    std::string tag(std::int64_t id) { return "outlook_graph:" + std::to_string(id); }
    std::string count_of(const std::string& where) {
        return scalar("SELECT count(*) FROM events WHERE " + where);
    }
};

TEST_F(GraphSync, ReadsEveryPageConvertsTimesAndReplacesWhatTheCalendarNoLongerHas) {
    // 600 events in three pages of at most 250, plus events the sync skips.
    server.get("/v1.0/me/calendarView", [this](const httplib::Request& req,
                                               httplib::Response& res) {
        // The token is simply the index of the first event to send. A request without one starts
        // at 0, and the pages then hold events 0 to 249, 250 to 499 and 500 to 599.
        const int skip =
            req.has_param("$skiptoken") ? std::stoi(req.get_param_value("$skiptoken")) : 0;
        json value = json::array();
        for (int i = skip; i < std::min(skip + 250, 600); ++i) {
            value.push_back(graph_event("ev-" + std::to_string(i), "2024-05-03T12:00:00.0000000"));
        }
        json page = {{"value", value}};
        // The first page also carries the odd cases: ev-0 has an empty subject and an overlong
        // preview, ev-1 has no end or location, and two extra entries lack an id or a start. The
        // server thus sends 602 entries, of which 600 count.
        if (skip == 0) {
            value[0]["subject"] = "";
            value[0]["bodyPreview"] = std::string(2500, 'x');
            value[1].erase("end");
            value[1].erase("location");
            value.push_back(
                {{"subject", "no id"}, {"start", {{"dateTime", "2024-05-03T12:00:00"}}}});
            value.push_back({{"id", "no-start"}, {"subject", "no start"}});
            // The page took a copy of value when it was built, so the edited array has to be put
            // in again.
            page["value"] = value;
        }
        // Links follow for 250 and 500; at 500 the sum is 750, so the third page has none and the
        // sync ends there.
        if (skip + 250 < 600) {
            page["@odata.nextLink"] =
                server.url() + "/v1.0/me/calendarView?$skiptoken=" + std::to_string(skip + 250);
        }
        testing::reply_json(res, page);
    });
    server.start();
    store_token();
    const auto id = add_source();
    // This row is under the source's tag but in none of the pages, so the sync must delete it.
    upsert_event(*store, tag(id), "gone", {"Cancelled", "2024-05-02T09:00:00", {}, "", "", {}});
    LogCapture log("tavrin.outlook");

    EXPECT_EQ(connector()->sync_source(id), 600);

    const auto requests = server.requests();
    // One request per page: the stored token is good for another hour, so nothing is sent to renew
    // it.
    ASSERT_EQ(requests.size(), 3u);
    const auto& first = requests[0];
    // The window runs from one day before the fixed clock, 2024-05-01 12:30 UTC, to 90 days after
    // it.
    EXPECT_EQ(first.params.find("startDateTime")->second, "2024-04-30T12:30:00Z");
    EXPECT_EQ(first.params.find("endDateTime")->second, "2024-07-30T12:30:00Z");
    EXPECT_EQ(first.params.find("$top")->second, "250");
    EXPECT_EQ(first.params.find("$orderby")->second, "start/dateTime");
    // The headers are checked on the later requests too, because a next link carries the query but
    // not the headers.
    for (const auto& r : requests) {
        EXPECT_EQ(r.header("Prefer"), "outlook.timezone=\"UTC\"");
        EXPECT_EQ(r.header("Authorization"), "Bearer AT-SECRET-1");
    }
    EXPECT_EQ(requests[2].params.find("$skiptoken")->second, "500");

    EXPECT_EQ(count_of("source = '" + tag(id) + "'"), "600");
    EXPECT_EQ(count_of("external_id = 'gone'"), "0");
    // One fewer than 600, because ev-1 was sent without an end and its ends_at is null.
    EXPECT_EQ(count_of("starts_at = '2024-05-03T14:00:00' AND ends_at = '2024-05-03T15:00:00'"),
              "599");
    EXPECT_EQ(scalar("SELECT title || '|' || length(notes) || '|' || location FROM events WHERE "
                     "external_id = 'ev-0'"),
              "Busy|2000|Room 4");
    EXPECT_EQ(scalar("SELECT coalesce(ends_at, 'none') || '|' || location FROM events WHERE "
                     "external_id = 'ev-1'"),
              "none|");
    EXPECT_TRUE(list_calendar_sources(*store).at(0).last_sync_at.has_value());
    EXPECT_NE(log.text().find("info tavrin.outlook: Outlook Graph sync source=" +
                              std::to_string(id) + " events=600"),
              std::string::npos);
}

// One connector and one source go through the cases in turn, so each case also relies on the one
// before it having left the store unchanged.
TEST_F(GraphSync, AFailureDeletesNothingAndLeavesTheSourceUnstamped) {
    struct Case {
        std::string name;
        int status;
        json page;
        std::string error;  // part of the text
    };
    // Nothing listens on this port. If the link were followed, the error would be a failed
    // connection and not the refusal the case expects.
    const std::string foreign = "http://127.0.0.1:" + std::to_string(testing::closed_port());
    const std::vector<Case> cases = {
        {"a malformed start",
         200,
         {{"value",
           {graph_event("a", "2024-05-03T12:00:00.0000000"), graph_event("b", "2024-05-03 noon")}}},
         "unreadable time"},
        {"a next page on another host",
         200,
         {{"value", {graph_event("a", "2024-05-03T12:00:00")}},
          {"@odata.nextLink", foreign + "/v1.0/me/calendarView?$skiptoken=1"}},
         "refused a next page"},
        {"a next page outside the service's root",
         200,
         {{"value", {graph_event("a", "2024-05-03T12:00:00")}},
          {"@odata.nextLink", "SERVER/v1.0evil/me/calendarView"}},
         "refused a next page"},
        {"a next page that repeats",
         200,
         {{"value", {graph_event("a", "2024-05-03T12:00:00")}},
          {"@odata.nextLink", "SERVER/v1.0/me/calendarView?$skiptoken=1"}},
         "pages do not end"},
        {"an error status",
         401,
         {{"error",
           {{"code", "InvalidAuthenticationToken"}, {"message", "Lifetime validation failed."}}}},
         "Microsoft Graph error (HTTP 401): Lifetime validation failed."},
    };
    std::mutex m;
    json page;
    int status = 200;
    // Answers with the current case's page whatever the query is, so the case that links back to
    // the same address would go on forever unless the sync stops by itself.
    server.get("/v1.0/me/calendarView", [&](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(m);
        std::string text = page.dump();
        // SERVER stands for this server's address in the cases and is filled in for each answer.
        // The search restarts from the beginning, which ends because the inserted address does not
        // contain the word.
        for (auto at = text.find("SERVER"); at != std::string::npos; at = text.find("SERVER")) {
            text.replace(at, 6, server.url());
        }
        res.status = status;
        res.set_content(text, "application/json");
    });
    server.start();
    store_token();
    const auto id = add_source();
    upsert_event(*store, tag(id), "kept", {"Kept", "2024-05-02T09:00:00", {}, "", "", {}});
    auto outlook = connector();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The handler runs on the server's thread and reads page and status under the same
            // mutex. The inner block releases it before sync_source(), since otherwise the handler
            // would wait for the lock while the sync waits for the answer.
            std::lock_guard lock(m);
            page = c.page;
            status = c.status;
        }
        try {
            outlook->sync_source(id);
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
            // Both stored tokens contain this word, so the check shows that neither ends up in the
            // error text.
            EXPECT_EQ(std::string(e.what()).find("SECRET"), std::string::npos) << e.what();
        }
        // A count of 1 covers two rules: the earlier row is not deleted, and the readable event
        // that comes before the failure in the first four cases is not stored.
        EXPECT_EQ(count_of("source = '" + tag(id) + "'"), "1");
        EXPECT_EQ(count_of("external_id = 'kept'"), "1");
        EXPECT_FALSE(list_calendar_sources(*store).at(0).last_sync_at.has_value());
    }
}

// A disabled source, one of another kind and an id that does not exist give 0 instead of an error.
// No token is stored, and the server must see no request.
TEST_F(GraphSync, SourcesThatAreNotItsOwnOrNotEnabledGiveZero) {
    server.start();
    auto outlook = connector();
    const auto off = add_source();
    update_calendar_source(*store, off, std::nullopt, std::nullopt, false);
    const auto other = add_calendar_source(*store, "ics_url", "Feed", {{"url", "http://x"}});
    EXPECT_EQ(outlook->sync_source(off), 0);
    EXPECT_EQ(outlook->sync_source(other), 0);
    EXPECT_EQ(outlook->sync_source(999), 0);
    EXPECT_TRUE(server.requests().empty());
    std::vector<std::string> kinds;
    for (const CalendarKind& kind : outlook->kinds())
        kinds.push_back(kind.kind + " " + kind.name + " " + std::to_string(kind.rank));
    EXPECT_EQ(kinds, (std::vector<std::string>{"outlook_graph Outlook (Microsoft 365) 20",
                                               "outlook Outlook (desktop) 30"}));
}

// Creating an event sends it to the service and also stores a local row; the two are compared
// separately because they hold the same times in different zones.
TEST_F(GraphSync, CreatedEventsGoOutInUtcAndAreKeptInLocalTime) {
    server.reply("POST", "/v1.0/me/events", {{"id", "AAMk-new"}});
    server.reply("GET", "/v1.0/me/calendarView", {{"value", json::array()}});
    server.start();
    store_token();
    auto outlook = connector();
    const local_seconds three_pm = local_days{2024y / May / 3} + 15h;

    // No Graph source yet: the bare kind, which no synchronisation touches.
    const auto made =
        outlook->create_event_graph("Review", three_pm, std::nullopt, "", "Long notes");
    EXPECT_EQ(made.remote_id, "AAMk-new");
    const auto sent = server.last("/v1.0/me/events");
    EXPECT_EQ(sent.header("Authorization"), "Bearer AT-SECRET-1");
    // Compares the beginning only, so a charset after the media type is accepted.
    EXPECT_EQ(sent.header("Content-Type").rfind("application/json", 0), 0u);
    // 15:00 local time goes out as 13:00 UTC, and the missing end becomes one hour later. The
    // empty location is still sent, as an empty displayName.
    EXPECT_EQ(sent.json(),
              (json{{"subject", "Review"},
                    {"body", {{"contentType", "Text"}, {"content", "Long notes"}}},
                    {"start", {{"dateTime", "2024-05-03T13:00:00"}, {"timeZone", "UTC"}}},
                    {"end", {{"dateTime", "2024-05-03T14:00:00"}, {"timeZone", "UTC"}}},
                    {"location", {{"displayName", ""}}}}));
    const auto row = get_event(*store, made.local_id).value();
    EXPECT_EQ(row.source, "outlook_graph");
    EXPECT_EQ(row.starts_at, "2024-05-03T15:00:00");
    EXPECT_EQ(row.ends_at, "2024-05-03T16:00:00");

    const auto id = add_source();
    // The calendar comes back empty, so this sync clears whatever is under the new source's tag.
    // The event made before has the bare kind as its source and must survive.
    EXPECT_EQ(outlook->sync_source(id), 0);
    EXPECT_TRUE(get_event(*store, made.local_id).has_value());

    // With a Graph source, the event carries its tag.
    const auto tagged =
        outlook->create_event("outlook_graph", {"Call", three_pm, three_pm + 30min, "Desk", ""});
    EXPECT_EQ(get_event(*store, tagged.local_id).value().source, tag(id));
    // The text shows at most 12 characters of the remote id; AAMk-new has 8 and appears whole.
    EXPECT_EQ(outlook->created_text("outlook_graph", tagged),
              "Outlook 365 #" + std::to_string(tagged.local_id) + " (remote " +
                  tagged.remote_id.substr(0, 12) + "…)");
    // The given end, 15:30 local time, is sent as 13:30 UTC, so the default hour does not override
    // it.
    EXPECT_EQ(server.last("/v1.0/me/events").json()["end"]["dateTime"], "2024-05-03T13:30:00");
}

}  // namespace
}  // namespace tavrin
