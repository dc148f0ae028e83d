/*
 * Tests the connector's desktop path against an object model held in memory. FakeOutlook's
 * factory() hands the connector an Application, and the folders, item collections and new items
 * reached from it refer back to the same FakeOutlook, which supplies the calendar and records
 * calls, filters and saved appointments. A test fills outlook.items first, runs a sync or a
 * creation through desktop(), then compares those records and the rows in the store with what it
 * expects. The last two tests leave the object model out, or have its factory return null, to pin
 * the errors and what stays in the store.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "calendar/calendar_tables.hpp"
#include "microsoft/outlook_connector.hpp"
#include "microsoft_fixture.hpp"
#include "support/log_capture.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace {

using namespace std::chrono;
using testing::LogCapture;
using testing::MicrosoftTest;

// A stand-in for the Outlook object model: a calendar of plain items, with every call the
// connector makes written down.
struct FakeOutlook {
    // The tests fill this by position: start, end, subject, entry_id, body, location, broken. Body
    // stands before location and both have the same type, so swapping the two fields would still
    // compile and mix up the texts.
    struct Item {
        CalendarValue start;
        CalendarValue end;
        std::optional<std::string> subject;
        std::optional<std::string> entry_id;
        std::optional<std::string> body;
        std::optional<std::string> location;
        bool broken = false;  // every field read fails
    };
    std::vector<Item> items;
    bool restrict_fails = false;
    std::vector<std::string> calls;
    // restrict_to() adds its filter here before it can throw, so refused filters are recorded too.
    std::vector<std::string> filters;
    std::vector<std::string> saved;  // "subject|start|end|location|body" of created items

    // Parses the month-first, 12-hour text that the connector puts in its filters. Text that does
    // not yield six fields throws, and restrict_to() passes that on to the connector as a failed
    // restriction.
    static local_seconds read_filter_time(const std::string& text) {
        int month = 0, day = 0, year = 0, hour = 0, minute = 0;
        char marker[3] = {};
        if (std::sscanf(text.c_str(), "%d/%d/%d %d:%d %2s", &month, &day, &year, &hour, &minute,
                        marker) != 6) {
            throw std::runtime_error("unreadable filter time " + text);
        }
        // Taking the hour modulo 12 first makes 12 AM come out as 0 and 12 PM as 12. For example,
        // "02:30 PM" gives 2 + 12 = 14 and "12:05 PM" gives 0 + 12 = 12.
        hour = hour % 12 + (std::string(marker) == "PM" ? 12 : 0);
        return local_days{std::chrono::year{year} / month / day} + std::chrono::hours{hour} +
               std::chrono::minutes{minute};
    }

    // Holds its Item by reference and is built by for_each() as a temporary, so a visitor must not
    // keep it after returning. The getters go through check(), so a broken item throws on
    // whichever field is read first.
    class FakeItem : public OutlookItem {
      public:
        explicit FakeItem(const Item& item) : item_(item) {}
        CalendarValue start() const override { return check().start; }
        CalendarValue end() const override { return check().end; }
        std::optional<std::string> subject() const override { return check().subject; }
        std::optional<std::string> location() const override { return check().location; }
        std::optional<std::string> body() const override { return check().body; }
        std::optional<std::string> entry_id() const override { return check().entry_id; }

      private:
        const Item& check() const {
            if (item_.broken) throw std::runtime_error("item is gone");
            return item_;
        }
        const Item& item_;
    };

    // Walks outlook_.items directly, without a copy. range_ is empty for the whole folder and set
    // on the collection that restrict_to() returns, which shares the same FakeOutlook.
    class Items : public OutlookItems {
      public:
        Items(FakeOutlook& outlook, std::optional<std::pair<local_seconds, local_seconds>> range)
            : outlook_(outlook), range_(range) {}
        void set_include_recurrences(bool include) override {
            outlook_.calls.push_back(include ? "IncludeRecurrences=true"
                                             : "IncludeRecurrences=false");
        }
        void sort(std::string_view property, bool descending) override {
            outlook_.calls.push_back("Sort(" + std::string(property) +
                                     (descending ? ",desc)" : ")"));
        }
        std::unique_ptr<OutlookItems> restrict_to(std::string_view filter) override {
            outlook_.filters.emplace_back(filter);
            if (outlook_.restrict_fails) throw std::runtime_error("filter refused");
            // [Start] >= 'A' AND [Start] <= 'B'
            std::string text(filter);
            // The filter holds four quotes. a and b are the positions just after the opening ones,
            // a_end and b_end those of the closing ones, so the substrings taken below contain the
            // bare times.
            auto a = text.find('\'') + 1, a_end = text.find('\'', a);
            auto b = text.find('\'', a_end + 1) + 1, b_end = text.find('\'', b);
            return std::make_unique<Items>(
                outlook_, std::make_pair(read_filter_time(text.substr(a, a_end - a)),
                                         read_filter_time(text.substr(b, b_end - b))));
        }
        void for_each(const std::function<bool(const OutlookItem&)>& visit) override {
            for (const auto& item : outlook_.items) {
                // Broken items bypass the range check and reach the visitor in every slice, where
                // reading them throws. For the others both bounds are inclusive, so an item
                // starting exactly where two slices meet is returned by both. An item whose start
                // coerce_dt() cannot turn into a time is left out.
                if (range_ && !item.broken) {
                    auto start = coerce_dt(item.start);
                    if (!start || *start < range_->first || *start > range_->second) continue;
                }
                if (!visit(FakeItem(item))) return;
            }
        }

      private:
        FakeOutlook& outlook_;
        std::optional<std::pair<local_seconds, local_seconds>> range_;
    };

    // The setters only gather values; nothing reaches the FakeOutlook until save() appends one
    // joined line to saved.
    class NewItem : public OutlookNewItem {
      public:
        explicit NewItem(FakeOutlook& outlook) : outlook_(outlook) {}
        void set_subject(const std::string& v) override { subject_ = v; }
        void set_start(local_seconds v) override { start_ = format_local(v); }
        void set_end(local_seconds v) override { end_ = format_local(v); }
        void set_location(const std::string& v) override { location_ = v; }
        void set_body(const std::string& v) override { body_ = v; }
        void save() override {
            outlook_.saved.push_back(subject_ + "|" + start_ + "|" + end_ + "|" + location_ + "|" +
                                     body_);
        }
        // Derived from the number of saved items, so it has to be read after save(): the first
        // appointment then gives EID-1, whereas reading it before that save would give EID-0.
        std::optional<std::string> entry_id() const override {
            return "EID-" + std::to_string(outlook_.saved.size());
        }
        // These two calls make no sense for an appointment, so they throw and a creation that used
        // them would fail its test.
        void set_to(const std::string&) override { throw std::runtime_error("an appointment has no To"); }
        void send() override { throw std::runtime_error("an appointment is not sent"); }

      private:
        FakeOutlook& outlook_;
        std::string subject_, start_, end_, location_, body_;
    };

    // Plays application, namespace and folder at once. Each step returns a new Application that
    // the caller owns, bound to the same FakeOutlook, so the records stay in one place however
    // many objects are handed out.
    struct Application : OutlookApplication, OutlookNamespace, OutlookFolder {
        explicit Application(FakeOutlook& o) : outlook(o) {}
        FakeOutlook& outlook;
        std::unique_ptr<OutlookNamespace> get_namespace(std::string_view type) override {
            outlook.calls.push_back("GetNamespace(" + std::string(type) + ")");
            return std::make_unique<Application>(outlook);
        }
        std::unique_ptr<OutlookFolder> default_folder(int folder) override {
            outlook.calls.push_back("GetDefaultFolder(" + std::to_string(folder) + ")");
            return std::make_unique<Application>(outlook);
        }
        std::unique_ptr<OutlookItems> items() override {
            return std::make_unique<Items>(outlook, std::nullopt);
        }
        std::unique_ptr<OutlookItem> item_from_id(const std::string&) override {
            throw std::runtime_error("no such item");
        }
        std::unique_ptr<OutlookNewItem> create_item(int type) override {
            outlook.calls.push_back("CreateItem(" + std::to_string(type) + ")");
            return std::make_unique<NewItem>(outlook);
        }
    };

    // The returned function captures this, so the FakeOutlook must stay alive and in place for as
    // long as a connector may call it. Dispatch is recorded when the connector calls the function,
    // not when the function is made.
    OutlookApplicationFactory factory() {
        return [this](std::string_view prog_id) -> std::unique_ptr<OutlookApplication> {
            calls.push_back("Dispatch(" + std::string(prog_id) + ")");
            return std::make_unique<Application>(*this);
        };
    }
};

// Makes a CalendarValue without a zone, in microseconds. Items with a zone or with a bare date are
// built directly from sys_time or year_month_day instead.
CalendarValue wall(local_seconds when) {
    return local_time<microseconds>{when};
}

class OutlookDesktop : public MicrosoftTest {
  protected:
    FakeOutlook outlook;
    // The window runs from 2024-04-30 14:30 to 2024-07-30 14:30 local time.
    const local_seconds window_start = local_days{2024y / April / 30} + 14h + 30min;

    // Passing outlook.factory() is what gives the connector an object model; this->connector()
    // leaves that option unset.
    std::unique_ptr<OutlookConnector> desktop() {
        auto o = options();
        o.outlook = outlook.factory();
        return connector(std::move(o));
    }
    std::int64_t add_source() {
        return add_calendar_source(*store, "outlook", "Outlook (desktop)", {{"mode", "com"}});
    }
    // Flattens the source's events into one string of id=title@start-end, ordered by start and
    // then id so that the result is stable. Without the coalesce a null end would make the whole
    // joined text null, and group_concat would drop that event.
    std::string rows(std::int64_t id) {
        return scalar(
            "SELECT group_concat(external_id || '=' || title || '@' || starts_at || '-' || "
            "coalesce(ends_at, 'none'), ' ; ') FROM (SELECT * FROM events WHERE source = "
            "'outlook:" +
            std::to_string(id) + "' ORDER BY starts_at, external_id)");
    }
};

TEST_F(OutlookDesktop, WalksTheWindowInSlicesAndKeepsWhatItFound) {
    const local_seconds boundary = window_start + days{7};
    // Conference overlaps the window but starts before it, so it is not kept. Standup starts where
    // the first two slices meet. Dentist has an empty id and an overlong body, the next item an
    // empty subject. Too late starts one minute after the window yet inside the last slice's
    // filter, so the connector has to drop it by its own check.
    outlook.items = {
        {wall(window_start - days{1}), wall(window_start + days{2}), "Conference", "EID-old"},
        {wall(boundary), wall(boundary + 1h), "Standup", "EID-edge"},
        {wall(local_days{2024y / May / 10} + 9h),
         {},
         "Dentist",
         "",
         std::string(2500, 'n'),
         "Main St"},
        {wall(local_days{2024y / May / 11} + 9h), wall(local_days{2024y / May / 11} + 10h), "",
         "EID-busy"},
        {sys_time<microseconds>{sys_days{2024y / May / 12} + 6h}, {}, "Zoned", "EID-zone"},
        {year_month_day{2024y / May / 13}, {}, "All day", "EID-date"},
        {wall(local_days{2024y / May / 14} + 9h), {}, "Broken", "EID-broken", {}, {}, true},
        {wall(window_start + days{91} + 1min), {}, "Too late", "EID-late"},
    };
    const auto id = add_source();
    // Stored under the source's tag but absent from the calendar, so a successful sync has to
    // remove it.
    upsert_event(*store, "outlook:" + std::to_string(id), "EID-stale",
                        {"Gone", "2024-05-02T09:00:00", {}, "", "", {}});
    LogCapture log("tavrin.outlook");

    EXPECT_EQ(desktop()->sync_source(id), 4);  // the boundary item, found in two slices, once

    // An item with an empty id is keyed by its title and start, an empty subject becomes Busy, and
    // 06:00 UTC is kept as 08:00 local time. The date-only item leaves no row.
    EXPECT_EQ(rows(id),
              "EID-edge=Standup@2024-05-07T14:30:00-2024-05-07T15:30:00 ; "
              "Dentist|2024-05-10T09:00:00=Dentist@2024-05-10T09:00:00-none ; "
              "EID-busy=Busy@2024-05-11T09:00:00-2024-05-11T10:00:00 ; "
              "EID-zone=Zoned@2024-05-12T08:00:00-none");
    // The body of 2500 characters is cut to 2000.
    EXPECT_EQ(scalar("SELECT length(notes) || '|' || location FROM events WHERE title = 'Dentist'"),
              "2000|Main St");
    // The folder is opened, expanded and sorted once; the slices are then restrictions of that one
    // collection, which is why no call repeats.
    EXPECT_EQ(outlook.calls,
              (std::vector<std::string>{"Dispatch(Outlook.Application)", "GetNamespace(MAPI)",
                                        "GetDefaultFolder(9)", "IncludeRecurrences=true",
                                        "Sort([Start])"}));
    // Thirteen slices of 7 days cover the 91 days of the window, from 04/30 to 07/30, and a
    // fourteenth of one day follows.
    ASSERT_EQ(outlook.filters.size(), 14u);
    EXPECT_EQ(outlook.filters.front(),
              "[Start] >= '04/30/2024 02:30 PM' AND [Start] <= '05/07/2024 02:30 PM'");
    EXPECT_EQ(outlook.filters[12],
              "[Start] >= '07/23/2024 02:30 PM' AND [Start] <= '07/30/2024 02:30 PM'");
    EXPECT_EQ(outlook.filters.back(),
              "[Start] >= '07/30/2024 02:30 PM' AND [Start] <= '07/31/2024 02:30 PM'");
    // The failed read costs just that item: it is logged and the sync goes on to store the rest.
    EXPECT_NE(log.text().find("debug tavrin.outlook: skip outlook item: item is gone"),
              std::string::npos);
    EXPECT_NE(log.text().find("info tavrin.outlook: Outlook COM sync source=" + std::to_string(id) +
                              " events=4"),
              std::string::npos);
    EXPECT_TRUE(list_calendar_sources(*store).at(0).last_sync_at.has_value());
}

// Midnight has to be written as 12 AM and noon as 12 PM, and seconds are cut rather than rounded:
// 23:59:59 stays 11:59 PM.
TEST(OutlookFilter, WritesTwelveHourTimes) {
    const local_days day = local_days{2024y / May / 3};
    EXPECT_EQ(outlook_restrict_filter(day, day + 12h + 5min),
              "[Start] >= '05/03/2024 12:00 AM' AND [Start] <= '05/03/2024 12:05 PM'");
    EXPECT_EQ(outlook_restrict_filter(day + 14h, day + 23h + 59min + 59s),
              "[Start] >= '05/03/2024 02:00 PM' AND [Start] <= '05/03/2024 11:59 PM'");
}

// The fallback walks the unrestricted collection, so the fake no longer filters by time. Earlier,
// three days before the window, reaches the connector in each slice and has to be rejected there.
TEST_F(OutlookDesktop, ARefusedRestrictionFallsBackToAFullScanOfTheSlice) {
    outlook.restrict_fails = true;
    outlook.items = {{wall(window_start + days{3}), {}, "Review", "EID-1"},
                     {wall(window_start - days{3}), {}, "Earlier", "EID-2"}};
    const auto id = add_source();
    LogCapture log("tavrin.outlook");

    EXPECT_EQ(desktop()->sync_source(id), 1);  // found again in every slice's full scan, kept once

    EXPECT_EQ(rows(id), "EID-1=Review@2024-05-03T14:30:00-none");
    const std::string text = log.text();
    const std::string warning =
        "warning tavrin.outlook: Outlook restrict failed (filter refused); falling back to full "
        "scan slice";
    // One warning is expected for each of the 14 slices: a refusal does not stop later slices from
    // trying their own filter.
    int warnings = 0;
    for (auto at = text.find(warning); at != std::string::npos; at = text.find(warning, at + 1))
        ++warnings;
    EXPECT_EQ(warnings, 14);
}

TEST_F(OutlookDesktop, CreatedAppointmentsAreSavedAndKept) {
    auto connector = desktop();
    const local_seconds start = local_days{2024y / May / 3} + 15h;
    // With no end given, the appointment lasts one hour, 15:00 to 16:00. No desktop source exists
    // yet, so the row carries the bare kind as its source.
    const auto first =
        connector->create_event_com("Lunch", start, std::nullopt, "Cafe", "Bring notes");
    EXPECT_EQ(outlook.saved.back(),
              "Lunch|2024-05-03T15:00:00|2024-05-03T16:00:00|Cafe|Bring notes");
    EXPECT_EQ(first.remote_id, "EID-1");
    EXPECT_EQ(get_event(*store, first.local_id).value().source, "outlook");
    EXPECT_NE(std::find(outlook.calls.begin(), outlook.calls.end(), "CreateItem(1)"),
              outlook.calls.end());

    // Once a source exists, create_event() stores the new row under that source's tag, and the
    // given end of 15:30 is used instead of the default hour.
    const auto id = add_source();
    const auto second = connector->create_event("outlook", {"Call", start, start + 30min, "", ""});
    const auto row = get_event(*store, second.local_id).value();
    EXPECT_EQ(row.source, "outlook:" + std::to_string(id));
    EXPECT_EQ(row.external_id, "EID-2");
    EXPECT_EQ(row.ends_at, "2024-05-03T15:30:00");
}

TEST_F(OutlookDesktop, WithoutAnObjectModelConnectAddsNoSourceAndSyncAndCreateSaySo) {
    // The explicit this-> is needed because the new local variable has the same name and would
    // hide the method in its own initializer.
    auto connector = this->connector();  // no object model on this platform
    try {
        connector->connect("outlook");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "COM automation support is required for Outlook desktop sync.");
    }
    EXPECT_TRUE(list_calendar_sources(*store).empty());

    // A desktop source that arrived some other way (a database from another computer).
    const auto id = add_source();
    // Sync has to throw here rather than return 0, which would look like an empty calendar.
    try {
        connector->sync_source(id);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "COM automation support is required for Outlook desktop sync.");
    }
    try {
        connector->create_event("outlook", {"Call", local_days{2024y / May / 3} + 15h,
                                            local_days{2024y / May / 3} + 16h, "", ""});
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "COM automation support is required for Outlook desktop.");
    }
    EXPECT_EQ(scalar("SELECT count(*) FROM events"), "0");
}

// Unlike a missing factory, a factory that returns null fails after connect() has added the
// source. The row stays, without a sync time, so a later sync can use it.
TEST_F(OutlookDesktop, AnApplicationThatWillNotOpenLeavesTheNewSourceForALaterSync) {
    auto o = options();
    o.outlook = [](std::string_view) -> std::unique_ptr<OutlookApplication> { return nullptr; };
    auto connector = this->connector(std::move(o));
    EXPECT_THROW(connector->connect("outlook"), std::runtime_error);
    const auto sources = list_calendar_sources(*store);
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].kind, "outlook");
    EXPECT_EQ(sources[0].label, "Outlook (desktop)");
    EXPECT_EQ(sources[0].config, (nlohmann::json{{"mode", "com"}}));
    EXPECT_FALSE(sources[0].last_sync_at.has_value());
}

}  // namespace
}  // namespace tavrin
