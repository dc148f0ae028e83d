// Files and subscriptions as sources: what one synchronisation writes, deletes and stamps, and
// what a bad file or a failing feed leaves alone.
#include "calendar/ics_importer.hpp"

#include <gtest/gtest.h>

#include "../db/store_fixture.hpp"
#include "calendar/calendar_tables.hpp"
#include "support/fake_server.hpp"
#include "support/time_zone.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace {

using testing::ScopedTimeZone;
using testing::StoreTest;

std::string calendar(const std::string& body) {
    // The body must end with a line break of its own, because END:VCALENDAR is appended directly.
    // Lines end in CRLF, as the iCalendar format demands.
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\n" + body + "END:VCALENDAR\r\n";
}

std::string event(const std::string& uid, const std::string& title, const std::string& start) {
    // The first 9 characters of the start are the date and the "T", so "20260310T090000" ends at
    // "20260310T235900" on the same day. A start without a time part would give a broken DTEND.
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nSUMMARY:" + title + "\r\nDTSTART:" + start +
           "\r\nDTEND:" + start.substr(0, 9) + "235900\r\nEND:VEVENT\r\n";
}

class IcsImporterTest : public StoreTest {
  protected:
    ScopedTimeZone tz{"UTC"};
    // With the clock fixed in March 2026, the events of that month are imported, while one from
    // January 2025 falls outside the window.
    IcsImporter importer{*store, [] { return *parse_local_text("2026-03-05T12:00:00"); }};

    std::string titles(std::int64_t source) {
        // Events of files and of subscriptions are both stored under "ics:<id>", whatever the kind
        // of the source. group_concat gives NULL when there are no rows; coalesce turns that into
        // an empty string, so an emptied source can be compared with "".
        return scalar(
            "SELECT coalesce(group_concat(title, ','), '') FROM (SELECT title FROM events WHERE "
            "source = 'ics:" +
            std::to_string(source) + "' ORDER BY starts_at)");
    }
    // Also returns nullopt for an id that is not in the table, so an empty result alone does not
    // prove that the source exists.
    std::optional<std::string> stamp(std::int64_t source) {
        for (const auto& row : list_calendar_sources(*store))
            if (row.id == source) return row.last_sync_at;
        return std::nullopt;
    }
};

TEST_F(IcsImporterTest, ImportsAFileAsANewSourceAndSynchronisesItAgain) {
    const auto path = dir / "team.ics";
    testing::write_file(path, calendar(event("a", "Alpha", "20260310T090000") +
                                       event("b", "Beta", "20260311T090000")));
    EXPECT_EQ(importer.import_file(path.string()), 2);
    const auto sources = list_calendar_sources(*store);
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].kind, "ics_file");
    EXPECT_EQ(sources[0].label, "team.ics");
    EXPECT_EQ(sources[0].config["path"], path.string());
    EXPECT_TRUE(sources[0].last_sync_at.has_value());
    EXPECT_EQ(titles(sources[0].id), "Alpha,Beta");

    // The file changes: Beta gone, Gamma new.
    testing::write_file(path, calendar(event("a", "Alpha", "20260310T090000") +
                                       event("c", "Gamma", "20260312T090000")));
    // The result counts the events the file now yields, Alpha and Gamma, not the changes made.
    // Beta is deleted because its UID is no longer in the file.
    EXPECT_EQ(importer.sync_source(sources[0].id), 2);
    EXPECT_EQ(titles(sources[0].id), "Alpha,Gamma");

    // A calendar with nothing in the window empties the source.
    testing::write_file(path, calendar(event("old", "Old", "20250101T090000")));
    EXPECT_EQ(importer.sync_source(sources[0].id), 0);
    EXPECT_EQ(titles(sources[0].id), "");
}

TEST_F(IcsImporterTest, AMalformedOrMissingFileWritesAndDeletesNothing) {
    const auto path = dir / "cal.ics";
    testing::write_file(path, calendar(event("a", "Alpha", "20260310T090000")));
    const auto id = [&] {
        importer.import_file(path.string(), "Mine");
        return list_calendar_sources(*store).front().id;
    }();
    const auto before = stamp(id);

    testing::write_file(path, "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:x\r\n");  // cut short
    EXPECT_THROW(importer.sync_source(id), std::exception);
    // A file that cannot be read must not become a source either: the count of sources below stays
    // at 1.
    EXPECT_THROW(importer.import_file(path.string()), std::exception);
    EXPECT_EQ(titles(id), "Alpha");
    EXPECT_EQ(stamp(id), before);
    EXPECT_EQ(list_calendar_sources(*store).size(), 1u);

    std::filesystem::remove(path);
    try {
        importer.sync_source(id);
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "ICS file missing: " + path.string());
    }
    EXPECT_EQ(titles(id), "Alpha");
    EXPECT_THROW(importer.import_file((dir / "nowhere.ics").string()), std::exception);
    EXPECT_EQ(list_calendar_sources(*store).size(), 1u);
}

TEST_F(IcsImporterTest, AFileOfTenMegabytes) {
    // 4,000 events with 2,500-character descriptions (kept to 2,000) and bytes that are no UTF-8.
    std::string body;
    const std::string notes(2500, 'x');
    for (int i = 0; i < 4000; ++i) {
        // Spreads the events over days 6 to 85, counted from 1 March: up to 31 is March, 32 to 61
        // is April and the rest is May. For i = 79 the day is 85, and 85 - 61 gives 24 May. The
        // hours run from 08 to 17.
        const int day = 6 + i % 80;
        char start[32];
        std::snprintf(start, sizeof start, "2026%02d%02dT%02d0000",
                      day <= 31   ? 3
                      : day <= 61 ? 4
                                  : 5,
                      day <= 31   ? day
                      : day <= 61 ? day - 31
                                  : day - 61,
                      8 + i % 10);
        body += "BEGIN:VEVENT\r\nUID:e" + std::to_string(i) + "\r\nSUMMARY:Caf\xE9 " +
                std::to_string(i) + "\r\nDTSTART:" + start + "\r\nDESCRIPTION:" + notes +
                "\r\nEND:VEVENT\r\n";
    }
    const auto path = dir / "big.ics";
    testing::write_file(path, calendar(body));
    // The descriptions alone come to 4000 * 2500 = 10,000,000 bytes, so the file is over this size
    // whatever the other lines add.
    ASSERT_GT(std::filesystem::file_size(path), 10'000'000u);
    EXPECT_EQ(importer.import_file(path.string()), 4000);
    EXPECT_EQ(scalar("SELECT count(*) FROM events"), "4000");
    EXPECT_EQ(scalar("SELECT max(length(notes)) FROM events"), "2000");
    // The lone byte E9 was replaced by U+FFFD, which is EF BF BD in UTF-8, and the rest of the
    // title is untouched.
    EXPECT_EQ(scalar("SELECT title FROM events WHERE external_id = 'e7'"), "Caf\xEF\xBF\xBD 7");
}

class IcsSubscriptionTest : public IcsImporterTest {
  protected:
    testing::FakeServer server;
};

TEST_F(IcsSubscriptionTest,
       DecodesTheDeclaredCharsetFollowsRedirectsAndKeepsEventsOnAnErrorStatus) {
    // The handler holds this by reference, so the test can make the same feed fail later without
    // adding a new route.
    int status = 200;
    server.get("/old", [](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", "/feed.ics");
    });
    server.get("/feed.ics", [&status](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        // "Café Müller" in ISO-8859-1.
        res.set_content(calendar(event("m", "Caf\xE9 M\xFCller", "20260310T090000")),
                        "text/calendar; charset=ISO-8859-1");
    });
    server.start();

    EXPECT_EQ(importer.add_url("  " + server.url() + "/old  ", "Team"), 1);
    const auto source = list_calendar_sources(*store).front();
    EXPECT_EQ(source.kind, "ics_url");
    EXPECT_EQ(source.label, "Team");
    // The address is stored without the outer spaces and as it was given, not as the redirect's
    // target, so a later synchronisation starts from /old again.
    EXPECT_EQ(source.config["url"], server.url() + "/old");
    EXPECT_EQ(titles(source.id), "Café Müller");

    status = 503;
    const auto before = stamp(source.id);
    // The error status has to be noticed before anything is written: the body sent with it is
    // still a valid calendar, and the events and the stamp must stay as they were.
    EXPECT_THROW(importer.sync_source(source.id), std::exception);
    EXPECT_EQ(titles(source.id), "Café Müller");
    EXPECT_EQ(stamp(source.id), before);

    // A failing first fetch still leaves the new source, labelled by default.
    EXPECT_THROW(importer.add_url(server.url() + "/missing"), std::exception);
    const auto sources = list_calendar_sources(*store);
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[1].label, "ICS calendar");
    EXPECT_FALSE(sources[1].last_sync_at.has_value());
}

TEST_F(IcsSubscriptionTest, AnEmptyAddressAndAnotherKindOfSource) {
    // Added straight to the table, since the test is about what sync_source does with a blank
    // address that is already stored.
    const auto empty = add_calendar_source(*store, "ics_url", "Empty", {{"url", "  "}});
    try {
        importer.sync_source(empty);
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "ICS URL missing");
    }
    const auto google =
        add_calendar_source(*store, "google", "Google Calendar", {{"calendar_id", "primary"}});
    // A source of another kind and an unknown id both give 0 without an error, so the caller
    // cannot tell them from a calendar without events.
    EXPECT_EQ(importer.sync_source(google), 0);
    EXPECT_EQ(importer.sync_source(9999), 0);
    // Nothing is expected to listen on port 1, so a fetch would throw. Getting 0 shows that the
    // disabled source is turned away before any request is made.
    const auto off =
        add_calendar_source(*store, "ics_url", "Off", {{"url", "http://127.0.0.1:1/x"}});
    update_calendar_source(*store, off, std::nullopt, std::nullopt, false);
    EXPECT_EQ(importer.sync_source(off), 0);
}

// The charset name may be quoted and in lower case. With none declared, or an unknown one, the
// body is read as UTF-8 and bad bytes become U+FFFD. Byte 80 tells windows-1252, where it is the
// euro sign, from ISO-8859-1, where it is a control character.
TEST(CalendarBodyTest, CharsetsAsDeclared) {
    EXPECT_EQ(decode_calendar_body("caf\xE9", "text/calendar; charset=\"iso-8859-1\""), "café");
    EXPECT_EQ(decode_calendar_body("caf\xC3\xA9", "text/calendar"), "café");
    EXPECT_EQ(decode_calendar_body("caf\xE9", "text/calendar"), "caf\xEF\xBF\xBD");
    EXPECT_EQ(decode_calendar_body("caf\xE9", "text/calendar; charset=no-such-charset"),
              "caf\xEF\xBF\xBD");
    EXPECT_EQ(decode_calendar_body("\x80", "text/calendar; charset=windows-1252"), "€");
}

// The scheme is matched without regard to case, and webcal becomes https, while plain http is kept
// as it is. User name, IPv6 host, port and query pass through unchanged. Outer spaces are trimmed,
// but a space inside the address makes it invalid, as do a missing host and any other scheme in
// the list.
TEST(CalendarAddress, TakesWebAddressesWithAHostOnly) {
    EXPECT_EQ(calendar_address("  https://example.com/cal.ics "), "https://example.com/cal.ics");
    EXPECT_EQ(calendar_address("WEBCAL://example.com/a.ics"), "https://example.com/a.ics");
    EXPECT_EQ(calendar_address("http://127.0.0.1:8080/a.ics?key=1"), "http://127.0.0.1:8080/a.ics?key=1");
    EXPECT_EQ(calendar_address("https://me@[::1]:8443/cal"), "https://me@[::1]:8443/cal");
    for (const char* bad : {"notaurl", "", "https://", "ftp://example.com/a.ics", "https:// example.com",
                            "file:///etc/passwd", "https://example.com/a b.ics"})
        EXPECT_THROW(calendar_address(bad), std::runtime_error) << bad;
}

}  // namespace
}  // namespace tavrin
