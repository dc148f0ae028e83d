/*
 * Checks that committing a mirror makes the stored events of one source equal to what was added to
 * it. Events are matched by external id within the source's tag: a repeated id keeps its last
 * version, and stored ids that were not added are deleted. A commit also stamps the source with
 * the store's clock, and a failure undoes all of it. Each test seeds rows with upsert_event()
 * first, then adds and commits.
 */
#include "calendar/source_mirror.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "../db/store_fixture.hpp"
#include "calendar/calendar_tables.hpp"

namespace tavrin {
namespace {

using testing::StoreTest;

EventFields at(std::string title, std::string starts_at) {
    EventFields f;
    f.title = std::move(title);
    f.starts_at = std::move(starts_at);
    return f;
}

class SourceMirrorTest : public StoreTest {
  protected:
    // These initializers run in the constructor, so the base must have opened the store by then,
    // not in SetUp(). The tag is built from the source id and must stay declared after it.
    std::int64_t source = add_calendar_source(*store, "ics_url", "Feed", {{"url", "http://x"}});
    std::string tag = "ics:" + std::to_string(source);

    std::string titles() {
        return scalar(
            "SELECT group_concat(title || '@' || external_id, ',') FROM "
            "(SELECT * FROM events WHERE source = '" +
            tag + "' ORDER BY external_id)");
    }
};

TEST_F(SourceMirrorTest, KeepsTheLastEventOfAnIdCountsEachIdOnceDeletesTheUnseenAndStamps) {
    upsert_event(*store, tag, "gone", at("Old", "2026-03-01T09:00:00"));
    upsert_event(*store, tag, "a", at("Before", "2026-03-02T09:00:00"));
    // The same external id under another tag: deleting unseen events must look at the source as
    // well.
    const auto other =
        upsert_event(*store, "google:9", "gone", at("Other source", "2026-03-01T09:00:00"));

    // The stamp comes from the store's clock.
    store->set_time_source([] { return std::chrono::sys_days{std::chrono::December / 15 / 2026} + std::chrono::hours(12); });
    SourceMirror mirror(*store, source, tag);
    mirror.add("a", at("First", "2026-03-02T09:00:00"));
    mirror.add("b", at("Second", "2026-03-03T09:00:00"));
    mirror.add("a", at("Moved", "2026-03-04T09:00:00"));
    EXPECT_EQ(mirror.commit(), 2);

    EXPECT_EQ(titles(), "Moved@a,Second@b");
    EXPECT_TRUE(get_event(*store, other).has_value());
    const auto row = list_calendar_sources(*store).front();
    ASSERT_TRUE(row.last_sync_at.has_value());
    EXPECT_EQ(*row.last_sync_at, "2026-12-15T12:00:00+00:00");
}

TEST_F(SourceMirrorTest, NothingSeenEmptiesTheSource) {
    upsert_event(*store, tag, "a", at("Before", "2026-03-02T09:00:00"));
    // Nothing added means everything stored is unseen.
    EXPECT_EQ(SourceMirror(*store, source, tag).commit(), 0);
    EXPECT_EQ(titles(), "");
}

TEST_F(SourceMirrorTest, AFailedWriteLeavesEventsAndStampAsTheyWere) {
    upsert_event(*store, tag, "a", at("Before", "2026-03-02T09:00:00"));
    // "Good" can be written before "Bad" aborts, so the test shows that a write already made is
    // rolled back too.
    scalar(
        "CREATE TRIGGER refuse BEFORE INSERT ON events WHEN NEW.title = 'Bad' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");

    SourceMirror mirror(*store, source, tag);
    mirror.add("b", at("Good", "2026-03-03T09:00:00"));
    mirror.add("c", at("Bad", "2026-03-04T09:00:00"));
    EXPECT_THROW(mirror.commit(), std::exception);

    EXPECT_EQ(titles(), "Before@a");
    EXPECT_FALSE(list_calendar_sources(*store).front().last_sync_at.has_value());
}

}  // namespace
}  // namespace tavrin
