/*
 * Checks the calendar connector from configuration and connecting to syncing and creating events.
 * In a sync, the fixture's items pass through the fake server to sync_source(), which stores them
 * under the tag "google:" plus the source id; the tests read them back from the store by that tag.
 * A successful sync also deletes rows of its tag that Google did not list, while a failed one
 * leaves them alone. Syncing and creating need a stored credential, hence the calls to
 * signed_in(). The last test covers the zone name that is sent with created events.
 */
#include "google/google_calendar.hpp"

#include <gtest/gtest.h>

#include "calendar/calendar_tables.hpp"
#include "fake_google.hpp"
#include "google/local_zone.hpp"
#include "support/log_capture.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace {

using namespace std::chrono;
using testing::FakeGoogleTest;

// Listing and inserting share this path. After a create, google.last() on it yields the POST,
// while after a sync the same path yields the listing.
const std::string kEventsPath = "/calendar/v3/calendars/primary/events";

// An empty id or a missing end leaves the key out altogether instead of sending an empty value,
// which is how the tests produce events without an id.
nlohmann::json timed(std::string id, std::string summary, std::string start,
                     std::optional<std::string> end = std::nullopt) {
    nlohmann::json e = {{"summary", std::move(summary)},
                        {"start", {{"dateTime", std::move(start)}}}};
    if (!id.empty()) e["id"] = std::move(id);
    if (end) e["end"] = {{"dateTime", *end}};
    return e;
}

class GoogleCalendar : public FakeGoogleTest {
  protected:
    // Puts the source straight into the store, without the sign-in and first sync that connect()
    // would run.
    std::int64_t add_source(nlohmann::json config = {{"calendar_id", "primary"}}) {
        return add_calendar_source(*store, "google", "Google Calendar", config);
    }
    std::string tag(std::int64_t id) { return "google:" + std::to_string(id); }

    // The source's events as "title@external_id start..end" lines, by start.
    std::vector<std::string> events_of(const std::string& source_tag) {
        std::vector<std::string> out;
        // The early start date and a limit well above the 2600 events of the largest test keep
        // this query from hiding rows, so a stale event that should be gone would show.
        for (const auto& e : upcoming_events(*store, "0000-01-01T00:00:00", 10000)) {
            if (e.source != source_tag) continue;
            // A missing end leaves the line ending in "..", and the place is added only when there
            // is one, as in "Busy@busy 2026-03-13T09:00:00.. at Room 4".
            out.push_back(e.title + "@" + e.external_id.value_or("") + " " + e.starts_at + ".." +
                          e.ends_at.value_or("") + (e.location.empty() ? "" : " at " + e.location));
        }
        return out;
    }

    // The times are local and carry no offset; the connector adds that when it sends the event.
    NewCalendarEvent lunch() {
        NewCalendarEvent e;
        e.title = "Lunch with Sam";
        e.start = *parse_local_text("2026-03-12T14:00:00");
        e.end = *parse_local_text("2026-03-12T15:00:00");
        return e;
    }
};

TEST_F(GoogleCalendar, IsConfiguredNeedsBothClientValues) {
    struct Case {
        const char* id;
        const char* secret;
        bool configured;
    } cases[] = {{"id", "secret", true}, {"", "secret", false}, {"id", "", false}, {"", "", false}};
    for (const auto& c : cases) {
        // Works on a copy, so that emptying a client value does not reach the fixture's own
        // settings.
        Settings s = settings;
        s.google_client_id = c.id;
        s.google_client_secret = c.secret;
        GoogleAuth account(s);
        EXPECT_EQ(GoogleCalendarConnector(*store, s, account).is_configured(), c.configured)
            << c.id << "/" << c.secret;
    }
}

TEST_F(GoogleCalendar, ConnectWithoutClientSaysWhatToSetAndOpensNothing) {
    Settings s = settings;
    s.google_client_secret.clear();
    auto unconfigured = make_connector(s);
    try {
        unconfigured->connect();
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(),
                     "Set GOOGLE_CLIENT_ID and GOOGLE_CLIENT_SECRET (Google Cloud OAuth desktop "
                     "client). Enable Calendar, Gmail, and People APIs; add scopes for calendar, "
                     "gmail, contacts.");
    }
    // An empty address means that the browser was never opened: the check for client values comes
    // before the sign-in, and no source row is left behind.
    EXPECT_TRUE(consent_address.empty());
    EXPECT_TRUE(list_calendar_sources(*store).empty());
}

TEST_F(GoogleCalendar, ConnectAddsTheSourceThenReconnectingKeepsItsIdAndOtherKeys) {
    items = {timed("a", "Standup", "2026-03-12T09:00:00+01:00")};
    const auto id = connector->connect();
    auto sources = list_calendar_sources(*store);
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].kind, "google");
    EXPECT_EQ(sources[0].label, "Google Calendar");
    EXPECT_EQ(sources[0].config,
              (nlohmann::json{{"calendar_id", "primary"}, {"token_file", token_path().string()}}));
    EXPECT_EQ(events_of(tag(id)), std::vector<std::string>{"Standup@a 2026-03-12T09:00:00.."});

    // Reconnecting sets calendar_id back to "primary" but keeps colour, a key that it does not
    // write itself. The row is updated in place, so events stored under the old tag still belong
    // to it.
    update_calendar_source(*store, id, nlohmann::json{{"calendar_id", "work"}, {"colour", "blue"}});
    EXPECT_EQ(connector->connect("google"), id);
    sources = list_calendar_sources(*store);
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].config, (nlohmann::json{{"calendar_id", "primary"},
                                                 {"colour", "blue"},
                                                 {"token_file", token_path().string()}}));
    // Each of the two connects ran one sync.
    EXPECT_EQ(requests_to(kEventsPath).size(), 2u);
}

TEST_F(GoogleCalendar, ASourceAddedBeforeAFailingFirstSyncStays) {
    // The sign-in succeeds; the calendar cannot be reached.
    Settings s = settings;
    // Only the calendar address is changed, so the sign-in still reaches the fake. With nothing
    // listening on the port there is no HTTP status to report, which is why HttpError is expected
    // below.
    s.google_calendar_base_url = "http://127.0.0.1:" + std::to_string(testing::closed_port());
    EXPECT_THROW(make_connector(s)->connect(), HttpError);
    ASSERT_EQ(list_calendar_sources(*store).size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(token_path()));
}

TEST_F(GoogleCalendar, SyncAsksForOnePageOfTheWindowInUtcWithTheBearerToken) {
    signed_in();
    const auto id = add_source();
    // The result is the number of events stored, zero here because the fake lists none.
    EXPECT_EQ(connector->sync_source(id), 0);
    auto requests = requests_to(kEventsPath);
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    auto param = [&](const char* name) { return r.params.find(name)->second; };
    // Now is 13:00 in Berlin (UTC+01:00); the window's end keeps that offset too.
    EXPECT_EQ(param("timeMin"), "2026-03-10T12:00:00Z");
    // 9 June is 91 days after 10 March. Berlin is on summer time by then, so 13:00 local would be
    // 11:00Z; keeping the +01:00 of now gives 12:00Z.
    EXPECT_EQ(param("timeMax"), "2026-06-09T12:00:00Z");
    EXPECT_EQ(param("singleEvents"), "true");
    EXPECT_EQ(param("orderBy"), "startTime");
    EXPECT_EQ(param("maxResults"), "2500");
    EXPECT_EQ(r.header("Authorization"), std::string("Bearer ") + testing::kFirstToken);
    auto row = list_calendar_sources(*store).front();
    EXPECT_EQ(row.last_sync_at.has_value(), true);
}

TEST_F(GoogleCalendar, SyncReadsEventsAsTheyArrive) {
    signed_in();
    const auto id = add_source();
    // Each é takes two bytes in UTF-8, so the notes are 2100 characters but 4200 bytes long, which
    // puts them over the limit checked below.
    std::string long_notes;
    for (int i = 0; i < 2100; ++i)
        long_notes += "é";
    items = {
        // All day on 3 May: 09:00 local, no end.
        {{"id", "all-day"},
         {"summary", "Holiday"},
         {"start", {{"date", "2026-05-03"}}},
         {"end", {{"date", "2026-05-04"}}}},
        // 14:00 at +02:00 is 13:00 in Berlin in March.
        timed("offset", "Call", "2026-03-12T14:00:00+02:00", "2026-03-12T15:00:00+02:00"),
        timed("", "No id", "2026-03-12T10:00:00Z"),
        {{"id", "no-start"}, {"summary", "Nothing"}},
        {{"id", "busy"},
         {"start", {{"dateTime", "2026-03-13T08:00:00Z"}}},
         {"location", "Room 4"},
         {"description", long_notes}},
        {{"id", "blank"}, {"summary", ""}, {"start", {{"dateTime", "2026-03-13T09:00:00Z"}}}},
    };
    // Six items arrive and four are stored. The one without an id and the one without a start are
    // skipped, and neither stops the rest from being read.
    EXPECT_EQ(connector->sync_source(id), 4);
    // The order is by local start, not by arrival: the holiday came first and is listed last. A
    // missing summary and an empty one both become "Busy", and 08:00Z is shown as 09:00 in Berlin.
    EXPECT_EQ(events_of(tag(id)), (std::vector<std::string>{
                                      "Call@offset 2026-03-12T13:00:00..2026-03-12T14:00:00",
                                      "Busy@busy 2026-03-13T09:00:00.. at Room 4",
                                      "Busy@blank 2026-03-13T10:00:00..",
                                      "Holiday@all-day 2026-05-03T09:00:00..",
                                  }));
    for (const auto& e : upcoming_events(*store, "0000-01-01T00:00:00", 100))
        if (e.external_id == "busy") {
            // 4000 bytes remain of the 4200, and the cut falls between two characters, so the last
            // é is whole.
            EXPECT_EQ(e.notes, long_notes.substr(0, 4000));  // 2000 é
        }
}

TEST_F(GoogleCalendar, OnlyTheFirst2500EventsAreKeptAndTheRestAreDeletedAsStale) {
    signed_in();
    const auto id = add_source();
    // One event a minute from 12 March 00:00, so the last, e2599, starts 43 hours and 19 minutes
    // later, on 13 March. The ids are padded to four digits.
    for (int i = 0; i < 2600; ++i) {
        auto start = local_text(testing::utc(2026, 3, 12, 0) + minutes{i});
        items.push_back(timed(fmt::format("e{:04}", i), "Slot", start));
    }
    // A late event stored earlier (by the phone, say) that the capped page no longer lists.
    EventFields late;
    late.title = "Late";
    // Later than each of the generated slots. If this row survived the sync it would be the last
    // one listed, and the count would be 2501.
    late.starts_at = "2026-03-14T00:00:00";
    upsert_event(*store, tag(id), "e2599", late);

    EXPECT_EQ(connector->sync_source(id), 2500);
    EXPECT_EQ(requests_to(kEventsPath).size(), 1u);  // the next page is not asked for
    auto kept = events_of(tag(id));
    EXPECT_EQ(kept.size(), 2500u);
    EXPECT_EQ(kept.back().substr(0, 10), "Slot@e2499");
}

TEST_F(GoogleCalendar, SyncFailuresLeaveTheSourceAsItWas) {
    const auto id = add_source();
    EventFields kept;
    kept.title = "Kept";
    kept.starts_at = "2026-03-12T09:00:00";
    // Google does not list this event either, so a sync that deleted stale rows before its request
    // had succeeded would lose it.
    upsert_event(*store, tag(id), "k", kept);

    // No credential.
    try {
        connector->sync_source(id);
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(),
                     "Google not connected — run Connect Google again (expanded scopes).");
    }

    // Google refuses: the status and Google's message, never the token.
    testing::FakeServer refusing;
    refusing.reply("GET", R"(/calendar/v3/calendars/([^/]+)/events)",
                   {{"error",
                     {{"code", 403},
                      {"message", "Request had insufficient authentication scopes."},
                      {"status", "PERMISSION_DENIED"}}}},
                   403);
    refusing.start();
    signed_in();
    Settings s = settings;
    s.google_calendar_base_url = refusing.url() + "/calendar/v3";
    try {
        make_connector(s)->sync_source(id);
        ADD_FAILURE() << "no error";
    } catch (const HttpStatusError& e) {
        EXPECT_EQ(e.status(), 403);
        EXPECT_STREQ(e.what(),
                     "Google Calendar events request failed: HTTP 403 — Request had insufficient "
                     "authentication scopes.");
    }
    EXPECT_EQ(events_of(tag(id)), std::vector<std::string>{"Kept@k 2026-03-12T09:00:00.."});
    // A failed sync must not leave a sync time, or the source would look up to date.
    EXPECT_FALSE(list_calendar_sources(*store).front().last_sync_at.has_value());
}

TEST_F(GoogleCalendar, MissingDisabledOrForeignSourcesGiveZeroWithoutARequest) {
    // Signed in on purpose: the absence of requests then comes from the sources themselves and not
    // from a missing credential.
    signed_in();
    const auto disabled = add_source();
    update_calendar_source(*store, disabled, std::nullopt, std::nullopt, false);
    const auto ics = add_calendar_source(*store, "ics_url", "Feed", {{"url", "http://x"}});
    // A disabled source, a source of another kind and an id with no row at all.
    for (auto id : {disabled, ics, std::int64_t{999}})
        EXPECT_EQ(connector->sync_source(id), 0) << id;
    EXPECT_TRUE(requests_to(kEventsPath).empty());
}

TEST_F(GoogleCalendar, CreateSendsTheLocalZoneByNameAndTimesWithTheirOffset) {
    signed_in();
    auto created = connector->create_event("google", lunch());
    EXPECT_EQ(created.remote_id, "evt-created-1");
    // The remote id is shortened for display to its first 12 characters, "evt-created-", followed
    // by an ellipsis.
    EXPECT_EQ(connector->created_text("google", created),
              "Google Calendar #" + std::to_string(created.local_id) + " (remote evt-created-…)");

    auto insert = google.last(kEventsPath);
    EXPECT_EQ(insert.method, "POST");
    EXPECT_EQ(insert.header("Authorization"), std::string("Bearer ") + testing::kFirstToken);
    // Empty place and notes go out as null, not as empty strings. The zone name travels beside the
    // offset in both start and end.
    EXPECT_EQ(
        insert.json(),
        (nlohmann::json{
            {"summary", "Lunch with Sam"},
            {"location", nullptr},
            {"description", nullptr},
            {"start", {{"dateTime", "2026-03-12T14:00:00+01:00"}, {"timeZone", "Europe/Berlin"}}},
            {"end", {{"dateTime", "2026-03-12T15:00:00+01:00"}, {"timeZone", "Europe/Berlin"}}},
        }));

    // Stored under the bare kind while no Google source exists, and left alone by syncs.
    auto row = get_event(*store, created.local_id);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->source, "google");
    EXPECT_EQ(row->external_id, "evt-created-1");
    EXPECT_EQ(row->starts_at, "2026-03-12T14:00:00");
    EXPECT_EQ(row->ends_at, "2026-03-12T15:00:00");
    // The new source's tag has an id in it, so its sync does not treat the row under the bare
    // "google" as one of its own stale events.
    const auto id = add_source();
    connector->sync_source(id);
    EXPECT_TRUE(get_event(*store, created.local_id).has_value());
}

TEST_F(GoogleCalendar, CreatedEventsTakeTheSourceTagAndLeaveWithTheWindow) {
    signed_in();
    // The disabled source is added first, so the created event gets the right tag only if disabled
    // sources are passed over.
    const auto disabled = add_source();
    update_calendar_source(*store, disabled, std::nullopt, std::nullopt, false);
    const auto id = add_source();
    auto event = lunch();
    // Summer time: the offset is that of the event's own date.
    event.start = *parse_local_text("2026-09-01T10:00:00");
    event.end = *parse_local_text("2026-09-01T11:00:00");
    event.location = "Café";
    event.notes = "Bring the plans";
    auto created = connector->create_event("google", event);
    auto body = google.last(kEventsPath).json();
    EXPECT_EQ(body["start"]["dateTime"], "2026-09-01T10:00:00+02:00");
    EXPECT_EQ(body["location"], "Café");
    EXPECT_EQ(body["description"], "Bring the plans");
    EXPECT_EQ(get_event(*store, created.local_id)->source, tag(id));

    // 1 September lies beyond the window; Google does not list it, so the next sync drops it.
    connector->sync_source(id);
    EXPECT_FALSE(get_event(*store, created.local_id).has_value());
}

TEST_F(GoogleCalendar, CreateWithoutCredentialFailsAndStoresNothing) {
    try {
        connector->create_event("google", lunch());
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Google not connected.");
    }
    // The credential is checked before anything is sent, and no local row is written for an event
    // that Google never received.
    EXPECT_TRUE(google.requests().empty());
    EXPECT_TRUE(upcoming_events(*store, "0000-01-01T00:00:00").empty());
}

TEST(LocalZoneName, NamesTheProcessZone) {
    // Mid-January, so a rule with summer time is read at its standard offset: CET-1CEST gives one
    // hour east of UTC, not two.
    const auto winter = testing::utc(2026, 1, 15, 12);
    // A leading colon and the zoneinfo directory are stripped to reach the name. POSIX rules have
    // no name, so a whole-hour offset maps to an Etc zone; both count hours west as positive, so
    // EST5 becomes Etc/GMT+5. The half hour in IST-5:30 has no such zone, and UTC is used.
    struct Case {
        const char* tz;
        const char* name;
    } cases[] = {
        {"Europe/Berlin", "Europe/Berlin"},
        {":America/New_York", "America/New_York"},
        {"/usr/share/zoneinfo/Asia/Tokyo", "Asia/Tokyo"},
        {"UTC", "UTC"},
        {"", "UTC"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "Etc/GMT-1"},
        {"EST5", "Etc/GMT+5"},
        {"IST-5:30", "UTC"},
    };
    for (const auto& c : cases) {
        // Sets the zone for one case; it has to stay alive until the name has been read.
        testing::ScopedTimeZone tz(c.tz);
        EXPECT_EQ(local_zone_name(winter), c.name) << c.tz;
    }
}

}  // namespace
}  // namespace tavrin
