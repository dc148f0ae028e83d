/*
 * Drives the reminder service through simulated time and checks what it fires, in what order, with
 * which words and whether it may speak. Tests write events, tasks, bills or medications to a
 * store, then hand local times to tick, which returns the firings that the notifier callback also
 * receives. Two clocks are in play: the time given to tick, and the store's own time source, which
 * some tests set so that rows have a known moment of writing. What has fired must be remembered in
 * the store, since several tests replace the service, or run two on one store, and expect no
 * repeats.
 */
#include <gtest/gtest.h>

#include "db/store_fixture.hpp"
#include "i18n/locale.hpp"
#include <map>

#include "calendar/calendar_tables.hpp"
#include "life/life_reminders.hpp"
#include "life/life_tables.hpp"
#include "services/agenda.hpp"
#include "services/reminders.hpp"
#include "services/task_table.hpp"
#include "support/time_zone.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace {

using namespace std::chrono;

// Local wall-clock time on a day of March 2026; no time zone is involved. Midnight at the end of
// the 11th is written at(12, 0, 0). Dates in other months have to be built by hand.
local_seconds at(int day, int hour, int minute, int second = 0) {
    return local_days{2026y / March / day} + hours{hour} + minutes{minute} + seconds{second};
}

// Fixture with one service on one store. The member initialisers dereference store while the
// fixture is being constructed, before SetUp runs, so the base class must have it ready by then.
// The declaration order matters too: quiet is passed to reminders and must be built before it.
class RemindersTest : public testing::StoreTest {
protected:
    void SetUp() override {
        // The expected messages are English text, so the locale is fixed first.
        set_locale("en");
        // Applies to the fixture's own service. Services that tests construct themselves do not
        // get this call, which is why the bill and medication tests tick the fixture's one.
        add_life_reminders(reminders, *store);
    }
    // Filled by the notifier, so a test can compare what was announced with what tick returned.
    std::vector<ReminderFire> callbacks;
    QuietHours quiet{*store};
    ReminderService reminders{*store, quiet, [this](const ReminderFire& f) { callbacks.push_back(f); }};

    // Ticks every 20 seconds from `from` up to (not including) `to`, collecting the firings.
    std::vector<ReminderFire> run(local_seconds from, local_seconds to) {
        // Steps of 20 seconds put three ticks in each minute, so a reminder that fired again
        // within its own minute would show up as an extra entry.
        std::vector<ReminderFire> all;
        for (auto t = from; t < to; t += 20s) {
            auto fired = reminders.tick(t);
            all.insert(all.end(), fired.begin(), fired.end());
        }
        return all;
    }
};

TEST_F(RemindersTest, EachLeadFiresOnceInItsMinute) {
    // Starts at 10:00 with leads of 15 and 5 minutes, so the due minutes are 09:45 and 09:55.
    auto id = add_event(*store, "Standup", "2026-03-11T10:00:00", std::nullopt, "local", "", "", "",
                               std::vector<int>{15, 5});
    // Twenty seconds before the due minute: a reminder must not come early.
    EXPECT_TRUE(reminders.tick(at(11, 9, 44, 40)).empty());
    auto first = reminders.tick(at(11, 9, 45));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].event_id, id);
    EXPECT_EQ(first[0].lead_minutes, 15);
    EXPECT_EQ(first[0].kind, "event");
    EXPECT_TRUE(first[0].speak);
    EXPECT_EQ(reminder_message(first[0]), "In 15 minutes: Standup");
    EXPECT_TRUE(reminders.tick(at(11, 9, 45, 40)).empty());  // same minute, already fired
    EXPECT_TRUE(reminders.tick(at(11, 9, 46)).empty());

    // What is left is the 5-minute lead at 09:55. The run goes on past the start to show that
    // nothing further fires at or after 10:00.
    auto rest = run(at(11, 9, 46), at(11, 10, 30));
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].lead_minutes, 5);
    // One call for each of the two firings; the empty ticks between them did not reach the
    // notifier.
    EXPECT_EQ(callbacks.size(), 2u);
}

TEST_F(RemindersTest, EventAddedLateFiresOnlyWhatIsLeft) {
    // Added at 09:50: the 15-minute reminder's minute has passed.
    add_event(*store, "Review", "2026-03-11T10:00:00");
    // No leads are given, so the defaults of 15 and 5 apply. The run begins after 09:45, which
    // leaves 09:55.
    auto fired = run(at(11, 9, 50), at(11, 10, 10));
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].lead_minutes, 5);
}

// Checks how stored lead texts and start times are read. Text that is not a list of numbers falls
// back to the defaults 15 and 5, while a well-formed empty list means no reminders at all. A start
// with a space and no seconds is still read; one that cannot be read as a date, or that carries a
// zone offset, gives nothing.
TEST_F(RemindersTest, LeadListsAndStartsAsStored) {
    struct Case {
        const char* starts_at;
        const char* remind_minutes;
        // In firing order: a longer lead comes due earlier, so "[30, 0]" gives 30 at 09:30 and
        // then 0 at 10:00.
        std::vector<int> leads;  // expected firings over the hour before 10:00
    } cases[] = {
        {"2026-03-11T10:00:00", "15", {15, 5}},
        {"2026-03-11T10:00:00", "", {15, 5}},
        {"2026-03-11T10:00:00", "[\"x\"]", {15, 5}},
        {"2026-03-11T10:00:00", "[30, 0]", {30, 0}},
        {"2026-03-11T10:00:00", "[]", {}},
        {"2026-03-11 10:00", "[10]", {10}},
        {"2026-03-11T10:00:00+01:00", "[10]", {}},  // carries a zone: skipped
        {"tomorrow", "[10]", {}},
    };
    for (const auto& c : cases) {
        testing::TempDir dir;
        // A new store for each case, so events from earlier rows cannot add firings to this one.
        Store s(dir / "t.db");
        add_event(s, "E", c.starts_at);
        {
            // Writes the column directly, because add_event takes a vector of numbers and could
            // not be given the malformed texts. The update needs no WHERE, as the store holds a
            // single event. The inner block lets go of the lock before the service is built and
            // ticked.
            auto lock = s.lock();
            s.connection().prepare("UPDATE events SET remind_minutes = ?").bind(1, c.remind_minutes).run();
        }
        QuietHours q(s);
        ReminderService r(s, q, [](const ReminderFire&) {});
        std::vector<int> leads;
        // Runs past 10:00 so that a lead of 0, due at the start itself, is included.
        for (auto t = at(11, 9, 0); t < at(11, 10, 30); t += 20s)
            for (const auto& f : r.tick(t)) leads.push_back(f.lead_minutes);
        EXPECT_EQ(leads, c.leads) << c.starts_at << " " << c.remind_minutes;
    }
}

TEST_F(RemindersTest, NegativeLeadFiresAfterTheStartEvenForPastEvents) {
    // A lead of -60 counts past the start: 10:00 minus -60 minutes is 11:00. By then the event has
    // begun, so the search for due events has to look backwards as well as ahead.
    add_event(*store, "Check in", "2026-03-01T10:00:00", std::nullopt, "local", "", "", "", std::vector<int>{-60});
    auto fired = run(at(1, 10, 59), at(1, 11, 2));
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].lead_minutes, -60);
}

TEST_F(RemindersTest, TheLargestLeadInUseWidensTheWindow) {
    // A week's lead fires a week ahead; events outside every lead's reach stay quiet.
    const auto week = add_event(*store, "Trip", "2026-03-18T10:00:00", std::nullopt, "local", "", "",
                                       "", std::vector<int>{10080, 0});
    // With the default leads, the 5-minute reminder of a 10:05 start is due at exactly 10:00. The
    // 10:30 event below has its minutes at 10:15 and 10:25, so it stays quiet here.
    const auto soon = add_event(*store, "Call", "2026-03-11T10:05:00");
    add_event(*store, "Later", "2026-03-11T10:30:00");
    add_event(*store, "Next month", "2026-04-11T10:00:00");
    // Trip is due now as well: 10080 minutes are 7 × 24 × 60, which leads from 10:00 on the 18th
    // back to 10:00 on the 11th. A window sized for the default leads would not reach it.
    auto fired = reminders.tick(at(11, 10, 0));
    ASSERT_EQ(fired.size(), 2u);
    // Trip was added first but is expected second, so the order is not that of insertion; it
    // agrees with the start times.
    EXPECT_EQ(fired[0].event_id, soon);
    EXPECT_EQ(fired[0].lead_minutes, 5);
    EXPECT_EQ(fired[1].event_id, week);
    EXPECT_EQ(fired[1].lead_minutes, 10080);
    EXPECT_TRUE(reminders.tick(at(11, 10, 0, 40)).empty());
}

// A task reminds at its due time with a lead of 0, and late ones are still reported for up to a
// day. At 14:00 on the 11th, the task due at 15:00 on the 10th is 23 hours late and fires, while
// the one due at 14:00 on the 9th is 48 hours late and does not. Tasks with no due date or an
// unreadable one are passed over without disturbing the others.
TEST_F(RemindersTest, TaskFollowUps) {
    auto now_task = add_task(*store, "Send proposal", "2026-03-11T14:00:00");
    auto stale = add_task(*store, "Two days late", "2026-03-09T14:00:00");
    auto late = add_task(*store, "Almost a day late", "2026-03-10T15:00:00");
    add_task(*store, "Undated");
    add_task(*store, "Unreadable", "soon");

    auto fired = reminders.tick(at(11, 14, 0));
    ASSERT_EQ(fired.size(), 2u);
    // The one that has waited longer comes first, although it was added later.
    EXPECT_EQ(fired[0].event_id, late);
    EXPECT_EQ(fired[1].event_id, now_task);
    EXPECT_EQ(fired[1].kind, "task");
    EXPECT_EQ(fired[1].lead_minutes, 0);
    EXPECT_EQ(reminder_message(fired[1]), "Follow-up due: Send proposal");
    EXPECT_TRUE(
        reminder_already_fired(*store, ReminderKind::task, stale, 0));  // recorded silently
    // The stale task was marked as fired without calling the notifier.
    EXPECT_EQ(callbacks.size(), 2u);
    EXPECT_TRUE(reminders.tick(at(11, 14, 0, 20)).empty());
}

TEST_F(RemindersTest, QuietHoursMuteSpeechOnly) {
    // The window runs over midnight, and the 15-minute lead of the 23:15 call falls inside it at
    // 23:00.
    store->set_quiet_hours(true, "22:00", "08:00");
    add_event(*store, "Late call", "2026-03-11T23:15:00");
    auto fired = reminders.tick(at(11, 23, 0));
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_FALSE(fired[0].speak);
    // Quiet hours do not drop or delay the firing; the toast still appears and just the voice is
    // held back.
    EXPECT_TRUE(fired[0].toast);
}

// The start minute belongs to the window and the end minute does not: 22:00 is quiet, 08:00 is
// not. A start later than the end wraps over midnight, and equal times give an empty window. One
// malformed side empties the whole window, so "late" to 08:00 is not quiet at 03:00.
TEST_F(RemindersTest, QuietHoursWindow) {
    struct Case {
        bool enabled;
        const char* start;
        const char* end;
        int hour, minute;
        bool quiet;
    } cases[] = {
        {true, "22:00", "08:00", 22, 0, true},  {true, "22:00", "08:00", 7, 59, true},
        {true, "22:00", "08:00", 8, 0, false},  {true, "22:00", "08:00", 12, 0, false},
        {false, "22:00", "08:00", 23, 0, false}, {true, "13:00", "14:00", 13, 30, true},
        {true, "13:00", "14:00", 14, 0, false}, {true, "09:00", "09:00", 9, 0, false},
        {true, "7:30", "9:00", 8, 0, true},     // one-digit hours are read
        {true, "25:00", "08:00", 23, 0, false}, // malformed: the window is empty
        {true, "late", "08:00", 3, 0, false},   {true, "22:00", "", 23, 0, false},
        {true, "22:60", "08:00", 23, 0, false},
    };
    for (const auto& c : cases) {
        // The same QuietHours object sees each new setting, so the settings must be read when
        // asked and not kept from construction.
        store->set_quiet_hours(c.enabled, c.start, c.end);
        // The 30 seconds check that whole minutes decide: 07:59:30 is still quiet when the end is
        // 08:00.
        EXPECT_EQ(quiet.is_quiet(at(11, c.hour, c.minute, 30)), c.quiet)
            << c.start << "-" << c.end << " at " << c.hour << ":" << c.minute;
    }
}

// Unreadable quiet hours count as no quiet hours: the task fires and may also speak.
TEST_F(RemindersTest, MalformedQuietHoursNeverStopReminders) {
    store->set_quiet_hours(true, "oops", "also oops");
    add_task(*store, "Still fires", "2026-03-11T14:00:00");
    auto fired = reminders.tick(at(11, 14, 0));
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_TRUE(fired[0].speak);
}

TEST_F(RemindersTest, ASimulatedDay) {
    // Ends at 07:00, so both reminders of the 06:30 event are silent and those of the 09:00 event
    // are spoken.
    store->set_quiet_hours(true, "22:00", "07:00");
    add_event(*store, "Early run", "2026-03-11T06:30:00");
    add_event(*store, "Standup", "2026-03-11T09:00:00");
    add_event(*store, "Dinner", "2026-03-11T22:30:00");
    add_task(*store, "Pay rent", "2026-03-11T12:00:00");
    // Already 36 hours late at the first tick, so it must be missing from the expected list.
    add_task(*store, "Forgotten", "2026-03-09T12:00:00");
    auto fired = run(at(11, 0, 0), at(12, 0, 0));
    std::vector<std::string> seen;
    // Start minus lead gives the minute the reminder was due, not the tick that found it: 06:30
    // less 15 minutes is 06:15. Positions 11 to 15 of the formatted time hold the hour and minute.
    for (const auto& f : fired)
        seen.push_back(format_local(f.starts_at - minutes{f.lead_minutes}).substr(11, 5) + " " + f.title +
                       (f.speak ? "" : " (silent)"));
    EXPECT_EQ(seen, (std::vector<std::string>{"06:15 Early run (silent)", "06:25 Early run (silent)",
                                              "08:45 Standup", "08:55 Standup", "12:00 Pay rent",
                                              "22:15 Dinner (silent)", "22:25 Dinner (silent)"}));
    EXPECT_EQ(fired.size(), callbacks.size());
}

// Reminders whose minute went by unseen: the program was not running, or the computer slept.
class MissedRemindersTest : public RemindersTest {
  protected:
    // Events are written at this local time.
    void write_at(local_seconds when) {
        // Captures the time by value, so the store's clock stands still until the next call. It is
        // separate from the time given to tick, and tests may set it backwards to write an older
        // row. The local time is turned into a UTC instant because the time source deals in system
        // time.
        store->set_time_source([when] { return system_clock::time_point{to_utc(when)}; });
    }
    // Its due minutes are 09:45 and 09:55, and the tests vary the creation time around them.
    std::int64_t standup(local_seconds created) {
        write_at(created);
        return add_event(*store, "Standup", "2026-03-11T10:00:00", std::nullopt, "local", "", "", "",
                                std::vector<int>{15, 5});
    }
    // A new run of the program: a service that has not ticked yet.
    std::vector<ReminderFire> first_tick_of_a_new_run(local_seconds now) {
        // Shares the store and quiet hours with the fixture's service but has no memory of earlier
        // ticks. Whatever it knows about past firings it must find in the store.
        ReminderService fresh(*store, quiet, [this](const ReminderFire& f) { callbacks.push_back(f); });
        return fresh.tick(now);
    }
    // Marks firings that must not be spoken, so that one string comparison covers both the wording
    // and the speak flag.
    static std::vector<std::string> messages(const std::vector<ReminderFire>& fired) {
        std::vector<std::string> out;
        for (const auto& f : fired)
            out.push_back(reminder_message(f) + (f.speak ? "" : " (silent)"));
        return out;
    }
};

TEST_F(MissedRemindersTest, AStartAfterTheEventListsWhatWasMissedOnceAndNeverAgain) {
    // Created before both of its reminder minutes, so both were owed when the program starts at
    // 11:00.
    standup(at(11, 8, 0));
    write_at(at(9, 9, 0));
    add_event(*store, "Review", "2026-03-10T10:55:00");  // due more than a day ago: let go
    add_event(*store, "Lunch", "2026-03-11T12:30:00");
    // Standup missed two reminders, yet they give a single entry, silent because the event has
    // begun. Review's last minute was 10:50 on the 10th, more than 24 hours back.
    auto fired = first_tick_of_a_new_run(at(11, 11, 0));
    EXPECT_EQ(messages(fired),
              std::vector<std::string>{"While Tavrin was off: Standup (10:00) (silent)"});
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].kind, "missed");
    EXPECT_TRUE(fired[0].toast);
    EXPECT_EQ(callbacks.size(), 1u);
    // A second new service stays quiet, which shows that the first one recorded the missed
    // reminders in the store.
    EXPECT_TRUE(first_tick_of_a_new_run(at(11, 11, 1)).empty());
    // Lunch's reminders come at their minutes as usual.
    EXPECT_EQ(messages(run(at(11, 12, 14), at(11, 12, 30))),
              (std::vector<std::string>{"In 15 minutes: Lunch", "In 5 minutes: Lunch"}));
}

TEST_F(MissedRemindersTest, AStartBeforeTheEventGivesTheMissedLeadWithTheMinutesLeft) {
    standup(at(11, 8, 0));
    // At 09:50 the 15-minute reminder is five minutes overdue. The message counts from now to the
    // start, 10 minutes, because repeating the stored lead of 15 would be wrong by then.
    EXPECT_EQ(messages(first_tick_of_a_new_run(at(11, 9, 50))),
              std::vector<std::string>{"In 10 minutes: Standup"});
    EXPECT_TRUE(first_tick_of_a_new_run(at(11, 9, 51)).empty());
    // Catching up on the first lead must not use up the second, which is still due at its own
    // minute.
    EXPECT_EQ(messages(first_tick_of_a_new_run(at(11, 9, 55))),
              std::vector<std::string>{"In 5 minutes: Standup"});
}

TEST_F(MissedRemindersTest, AClockJumpOverADueMinuteIsNoticedAtTheNextTick) {
    standup(at(11, 8, 0));
    // None of the ticks below falls in these hours, so the silent mark on Call comes from its
    // being missed and not from quiet hours.
    store->set_quiet_hours(true, "22:00", "07:00");
    // The last tick of this run is at 09:40:40, before the first due minute.
    EXPECT_TRUE(run(at(11, 9, 30), at(11, 9, 41)).empty());
    // The computer sleeps from 09:40:40 to 09:47:10; the next tick sees 09:47.
    EXPECT_EQ(messages(reminders.tick(at(11, 9, 47))),
              std::vector<std::string>{"In 13 minutes: Standup"});
    EXPECT_EQ(messages(run(at(11, 9, 47, 20), at(11, 10, 0))),
              std::vector<std::string>{"In 5 minutes: Standup"});
    // Asleep across the start as well: the begun event is listed, silently.
    write_at(at(11, 8, 0));
    add_event(*store, "Call", "2026-03-11T10:30:00");
    EXPECT_TRUE(run(at(11, 10, 0), at(11, 10, 10)).empty());
    // Call's minutes, 10:15 and 10:25, both lie between the last tick at 10:09:40 and this one,
    // and its start at 10:30 has passed too.
    EXPECT_EQ(messages(reminders.tick(at(11, 10, 45))),
              std::vector<std::string>{"While Tavrin was off: Call (10:30) (silent)"});
}

TEST_F(MissedRemindersTest, NothingIsOwedFromBeforeTheEventExisted) {
    // Added at 09:50, then the program starts at 09:52: the 15-minute minute was before it.
    standup(at(11, 9, 50));
    // The 09:45 minute came before the event was written at 09:50, so it was never owed. The
    // 5-minute reminder is not due until 09:55.
    EXPECT_TRUE(first_tick_of_a_new_run(at(11, 9, 52)).empty());
    // Then the program is off from 09:53 to 10:30. Its 5-minute reminder was missed; an event
    // added in that time (by the phone, say) after its own reminders' minutes owes nothing.
    write_at(at(11, 10, 20));
    // Its minutes were 10:00 and 10:10, both before the row was written at 10:20. Standup's 09:55
    // came after its own creation at 09:50, so that one is owed.
    add_event(*store, "Retro", "2026-03-11T10:15:00");
    EXPECT_EQ(messages(first_tick_of_a_new_run(at(11, 10, 30))),
              std::vector<std::string>{"While Tavrin was off: Standup (10:00) (silent)"});
}

// Bills remind once a day at 09:00, from three days ahead by default until they are marked paid.
// Days are counted by calendar date: Water is due at 18:00 on the 13th and still reads as two days
// away at 09:00 on the 11th. A bill without an amount leaves the amount out of its message.
TEST_F(RemindersTest, ABillRemindsEachMorningFromItsLeadDaysUntilPaid) {
    add_bill(*store, "Netflix", 15.99, "2026-03-15T00:00:00");
    add_bill(*store, "Water", std::nullopt, "2026-03-13T18:00:00");
    add_bill(*store, "Rent", 900.0, "2026-04-01T00:00:00");
    add_bill(*store, "Gym", 30.0);  // no due date: never reminds
    std::vector<std::string> seen;
    // The end is left out, so consecutive calls can share a boundary without ticking it twice. The
    // text keeps the day and hour of the tick, as in "11T09".
    auto hourly = [&](local_seconds from, local_seconds to) {
        for (auto t = from; t < to; t += hours{1})
            for (const auto& f : reminders.tick(t))
                seen.push_back(format_local(t).substr(8, 5) + " " + reminder_message(f));
    };
    hourly(at(11, 0, 0), at(14, 12, 0));
    // After its overdue notice at 09:00 on the 14th, so Water must be gone from the 15th on. The
    // name is matched without regard to case.
    mark_bill_paid(*store, "water");
    hourly(at(14, 12, 0), at(17, 23, 0));
    mark_bill_paid(*store, "netflix");
    hourly(at(17, 23, 0), at(19, 23, 0));
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "11T09 Bill due in 2 days: Water",
                        "12T09 Bill due tomorrow: Water",
                        "12T09 Bill due in 3 days: Netflix — $15.99",
                        "13T09 Bill due today: Water",
                        "13T09 Bill due in 2 days: Netflix — $15.99",
                        "14T09 Bill overdue by 1 day: Water",
                        "14T09 Bill due tomorrow: Netflix — $15.99",
                        "15T09 Bill due today: Netflix — $15.99",
                        "16T09 Bill overdue by 1 day: Netflix — $15.99",
                        "17T09 Bill overdue by 2 days: Netflix — $15.99",
                    }));

    // The lead is a setting; a start later in the day still gets that day's reminder, once.
    store->set_setting("bill_reminder_days", "10");
    // Ten days ahead of 1 April is 22 March, so Rent is now in reach. The tick comes six hours
    // after 09:00, and the reminder is given late instead of being lost.
    const auto fired = reminders.tick(at(22, 15, 0));
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(reminder_message(fired[0]), "Bill due in 10 days: Rent — $900.00");
    EXPECT_EQ(fired[0].kind, "bill");
    EXPECT_TRUE(reminders.tick(at(22, 16, 0)).empty());
}

// Reads free dose text into times of day and weekdays. No weekdays beside some minutes means every
// day, while no minutes means the medication never reminds. Patterns such as "every other day at
// 8am" give no times even though a clock is named, and an impossible hour such as 13pm is refused.
// A number that is not a time is ignored: "2 tablets at 9am" gives 9:00 alone.
TEST(DoseSchedule, ReadsClocksPartsOfTheDayAndWeekdays) {
    struct Case {
        const char* text;
        // Minutes after midnight: 7:30 a.m. is 7 × 60 + 30 = 450.
        std::vector<int> minutes;
        // Sunday is 0, so Monday and Thursday are 1 and 4.
        std::vector<int> weekdays;
    } cases[] = {
        {"morning", {8 * 60}, {}},
        {"every morning", {8 * 60}, {}},
        {"8am and 8pm", {8 * 60, 20 * 60}, {}},
        {"at 7:30 a.m.", {7 * 60 + 30}, {}},
        {"20:00", {20 * 60}, {}},
        {"morning and evening", {8 * 60, 19 * 60}, {}},
        {"at bedtime", {21 * 60}, {}},
        {"daily", {9 * 60}, {}},
        {"every day at 12pm", {12 * 60}, {}},
        {"2 tablets at 9am", {9 * 60}, {}},
        {"Mondays and Thursdays at 8am", {8 * 60}, {1, 4}},
        {"every Sunday evening", {19 * 60}, {0}},
        {"weekly", {}, {}},
        {"every other day at 8am", {}, {}},
        {"as needed", {}, {}},
        {"every 8 hours", {}, {}},
        {"", {}, {}},
        {"with food", {}, {}},
        {"at 13pm", {}, {}},
    };
    for (const auto& c : cases) {
        const DoseSchedule got = read_dose_schedule(c.text);
        EXPECT_EQ(got.minutes, c.minutes) << c.text;
        EXPECT_EQ(got.weekdays, c.weekdays) << c.text;
    }
}

TEST_F(MissedRemindersTest, AMedicationRemindsAtEachDoseOnItsDaysWithinTheHour) {
    // Sets the writing time to the day before, so the doses of the 11th come after the medications
    // existed.
    write_at(at(10, 12, 0));
    upsert_medication(*store, "vitamin D", "morning");
    upsert_medication(*store, "metformin", "8am and 8pm");
    upsert_medication(*store, "B12", "Wednesdays at 10am");  // 11 March 2026 is a Wednesday
    upsert_medication(*store, "ibuprofen", "as needed");
    std::vector<std::string> seen;
    for (auto t = at(11, 7, 0); t < at(12, 23, 0); t += minutes{20}) {
        // Skipping these ticks leaves a gap from 17:40 to 22:00 with the 20:00 dose inside it. A
        // dose is caught up for an hour at most, so at 22:00 it is too late.
        if (t >= at(11, 18, 0) && t < at(11, 22, 0)) continue;  // asleep from 18:00 to 22:00
        for (const auto& f : reminders.tick(t))
            seen.push_back(format_local(t).substr(8, 8) + " " + reminder_message(f));
    }
    // B12 appears on the 11th alone, as the 12th is a Thursday, and the as-needed medication does
    // not appear at all.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "11T08:00 Time to take metformin (8am and 8pm)",
                        "11T08:00 Time to take vitamin D (morning)",
                        "11T10:00 Time to take B12 (Wednesdays at 10am)",
                        "12T08:00 Time to take metformin (8am and 8pm)",
                        "12T08:00 Time to take vitamin D (morning)",
                        "12T20:00 Time to take metformin (8am and 8pm)",
                    }));
    // The 20:00 dose of the 11th was missed by two hours and let go.
}

TEST_F(RemindersTest, DefaultNotifierLogs) {
    QuietHours q(*store);
    // Built without a callback, so the constructor's default notifier is used. The test checks
    // that the firing is still returned.
    ReminderService logging(*store, q);
    add_task(*store, "Logged", "2026-03-11T14:00:00");
    EXPECT_EQ(logging.tick(at(11, 14, 0)).size(), 1u);
}


// Thursday 12 March 2026 at 19:00 and every Thursday after.
constexpr const char* kBins = "FREQ=WEEKLY;BYDAY=TH";

TEST_F(MissedRemindersTest, ARepeatingTaskRemindsAtEveryOccurrenceUntilItIsDone) {
    // The due time carries the 19:00, as the rule names the weekday alone. Steps of 20 minutes
    // from 18:00 land on 19:00 exactly.
    const auto id = add_task(*store, "put the bins out", "2026-03-12T19:00:00", "", kBins);
    std::vector<std::string> seen;
    auto run_until = [&](local_seconds from, local_seconds to) {
        for (auto t = from; t < to; t += minutes{20})
            for (const auto& f : reminders.tick(t))
                seen.push_back(format_local(t).substr(5, 11) + " " + reminder_message(f));
    };
    // Never marked done: each Thursday reminds once, and the task stands at the latest one.
    run_until(at(12, 18, 0), at(27, 0, 0));
    EXPECT_EQ(seen, (std::vector<std::string>{"03-12T19:00 Follow-up due: put the bins out",
                                              "03-19T19:00 Follow-up due: put the bins out",
                                              "03-26T19:00 Follow-up due: put the bins out"}));
    // Reminding has moved the stored due time along the series, so the task stands at the
    // occurrence last announced and not at the first.
    EXPECT_EQ(get_task(*store, id)->due_at, "2026-03-26T19:00:00");

    // Done on the Saturday: the next Thursday, and the task stays open.
    AgendaService agenda(*store);
    // Completing a repeating task moves it to the next occurrence after both its due time and now.
    // Here the due time is Thursday the 26th and now is Saturday the 28th, which gives 2 April.
    EXPECT_EQ(agenda.complete_task("bins", at(28, 10, 0)), "put the bins out. Next: Thu Apr 02 · 07:00 PM");
    EXPECT_EQ(get_task(*store, id)->due_at, "2026-04-02T19:00:00");
    EXPECT_FALSE(get_task(*store, id)->done);

    // Done early, before Thursday's reminder: that Thursday is skipped.
    EXPECT_EQ(agenda.complete_task("bins", at(31, 9, 0)), "put the bins out. Next: Thu Apr 09 · 07:00 PM");
    seen.clear();
    // Starts before 2 April to show that the skipped Thursday stays silent. The end is written out
    // because at() covers March alone.
    run_until(at(28, 10, 0), local_days{2026y / April / 10} + hours{0});
    EXPECT_EQ(seen, (std::vector<std::string>{"04-09T19:00 Follow-up due: put the bins out"}));
}

TEST_F(MissedRemindersTest, ARepeatingTaskCatchesUpOnlyItsLatestOccurrenceOfTheLastDay) {
    const auto id = add_task(*store, "water the plants", "2026-03-11T08:00:00", "", "FREQ=DAILY");
    // A start two weeks later at 09:00: today's 08:00 is owed, once; the fortnight before is not.
    auto fired = first_tick_of_a_new_run(at(25, 9, 0));
    // Daily occurrences from the 11th to the 24th are dropped; the one from an hour ago is the one
    // worth showing.
    EXPECT_EQ(messages(fired), (std::vector<std::string>{"Follow-up due: water the plants"}));
    EXPECT_EQ(get_task(*store, id)->due_at, "2026-03-25T08:00:00");
    EXPECT_TRUE(first_tick_of_a_new_run(at(25, 9, 1)).empty());
    // A day later the series goes on as normal, so catching up did not disturb it.
    EXPECT_EQ(messages(first_tick_of_a_new_run(at(26, 8, 0))),
              (std::vector<std::string>{"Follow-up due: water the plants"}));
    // A start more than a day after the latest occurrence: recorded, not shown.
    const auto bins = add_task(*store, "put the bins out", "2026-03-12T19:00:00", "", kBins);
    // The latest Thursday was the 19th at 19:00, 39 hours before this start. That is past the
    // one-day limit, but the due time still moves on to it.
    EXPECT_TRUE(first_tick_of_a_new_run(at(21, 10, 0)).empty());
    EXPECT_EQ(get_task(*store, bins)->due_at, "2026-03-19T19:00:00");
    EXPECT_EQ(messages(first_tick_of_a_new_run(at(26, 19, 0))),
              (std::vector<std::string>{"Follow-up due: put the bins out"}));
}

TEST_F(MissedRemindersTest, ASnoozedReminderFiresOnceMoreAtItsTime) {
    add_task(*store, "Send proposal", "2026-03-11T14:00:00");
    ASSERT_EQ(reminders.tick(at(11, 14, 0)).size(), 1u);
    // Gives the last firing in full, so it can be handed back to snooze.
    auto last = reminders.recent(at(11, 14, 3));
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->title, "Send proposal");
    EXPECT_EQ(reminders.snooze(*last, at(11, 14, 15)),
              "Snoozed: Send proposal — I’ll remind you again Wed 02:15 PM.");

    // Another process on the same data folder ticks too; the snooze still fires once.
    ReminderService other(*store, quiet, [this](const ReminderFire& f) { callbacks.push_back(f); });
    std::vector<std::string> seen;
    // Both services tick at each moment. Whichever fires first has to record it in the store
    // before the other looks, or the list would hold two entries. The snoozed firing keeps its
    // kind, "task", and has its own wording.
    for (auto t = at(11, 14, 0, 20); t < at(11, 15, 0); t += 20s) {
        for (auto* service : {&reminders, &other})
            for (const auto& f : service->tick(t))
                seen.push_back(format_local(t).substr(11, 8) + " " + reminder_message(f) + " " + f.kind);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"14:15:00 Reminder: Send proposal task"}));
    // The snoozed firing can be snoozed again; an hour after it, nothing is recent any more.
    EXPECT_TRUE(reminders.recent(at(11, 15, 10)).has_value());
    // The hour is counted from the snoozed firing at 14:15: 15:10 is 55 minutes after it, 15:16 is
    // 61.
    EXPECT_FALSE(reminders.recent(at(11, 15, 16)).has_value());
}

TEST_F(MissedRemindersTest, ToastActionsDoWhatTheySay) {
    write_at(at(10, 9, 0));
    add_bill(*store, "Netflix", 15.99, "2026-03-13T00:00:00");
    upsert_medication(*store, "vitamin D", "morning");
    const auto bins = add_task(*store, "put the bins out", "2026-03-12T19:00:00", "", kBins);
    add_event(*store, "Standup", "2026-03-11T10:00:00", std::nullopt, "local", "", "", "", std::vector<int>{15});

    // Keeps the first firing of each kind, as emplace leaves an existing key alone. The bill and
    // the medication fire on both days, and their later firings are dropped here.
    std::map<std::string, ReminderFire> by_kind;
    for (auto t = at(11, 7, 0); t < at(12, 20, 0); t += minutes{1})
        for (const auto& f : reminders.tick(t))
            by_kind.emplace(f.kind, f);
    ASSERT_EQ(by_kind.size(), 4u);
    auto keys = [](const ReminderFire& f) {
        std::vector<std::string> out;
        for (const auto& a : reminder_actions(f))
            out.push_back(a.key + "=" + a.label);
        return out;
    };
    // Snooze is offered for these four kinds, and a second action where there is something to
    // settle. A "missed" entry can list several titles, as "a; b" does below, and offers no
    // actions.
    EXPECT_EQ(keys(by_kind["bill"]), (std::vector<std::string>{"snooze=Snooze 10 minutes", "paid=Paid"}));
    EXPECT_EQ(keys(by_kind["task"]), (std::vector<std::string>{"snooze=Snooze 10 minutes", "done=Done"}));
    EXPECT_EQ(keys(by_kind["medication"]), (std::vector<std::string>{"snooze=Snooze 10 minutes", "taken=Taken"}));
    EXPECT_EQ(keys(by_kind["event"]), (std::vector<std::string>{"snooze=Snooze 10 minutes"}));
    EXPECT_TRUE(reminder_actions(ReminderFire{0, "a; b", at(11, 9, 0), 0, false, true, "missed"}).empty());

    EXPECT_EQ(reminders.act(by_kind["bill"], "paid", at(12, 20, 0)), "Marked paid: Netflix.");
    EXPECT_TRUE(list_bills(*store, true).empty());
    // The old toast may be pressed again after the bill is settled; that gives a plain answer and
    // no error.
    EXPECT_EQ(reminders.act(by_kind["bill"], "paid", at(12, 20, 0)), "That bill is already paid.");

    // Brings the store's clock in line with the time passed to act. The dose is logged at the time
    // of the press, 20:01, and not at the 08:00 it was meant for.
    write_at(at(12, 20, 1));
    EXPECT_EQ(reminders.act(by_kind["medication"], "taken", at(12, 20, 1)), "Logged: took vitamin D at 08:01 PM.");
    const auto entries = list_health_entries(*store, 5, "medication");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].title, "vitamin D");
    EXPECT_EQ(entries[0].detail, "taken");

    EXPECT_EQ(reminders.act(by_kind["task"], "done", at(12, 20, 2)),
              "Marked done: put the bins out. Next: Thu Mar 19 · 07:00 PM.");
    EXPECT_EQ(get_task(*store, bins)->due_at, "2026-03-19T19:00:00");
    // Closing the next one's toast moves the series on as well.
    reminders.dismissed(by_kind["task"], at(12, 20, 3));
    // The step is taken from the stored due time, 19 March, and lands on the 26th.
    EXPECT_EQ(get_task(*store, bins)->due_at, "2026-03-26T19:00:00");

    EXPECT_EQ(reminders.act(by_kind["event"], "snooze", at(12, 20, 4)),
              "Snoozed: Standup — I’ll remind you again Thu 08:14 PM.");
    // Ten minutes after the snooze at 20:04. The message shows the event's own start, 10:00, and
    // not the time of the snooze.
    const auto again = reminders.tick(at(12, 20, 14));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(reminder_message(again[0]), "Reminder: Standup (10:00)");
    // A key that the firing's kind does not offer is an error in the caller, so it throws.
    EXPECT_THROW(reminders.act(by_kind["event"], "paid", at(12, 20, 5)), std::invalid_argument);
}

// The wall clock of each zone, minute by minute in real (UTC) time across a change of its clocks:
// each occurrence fires at its wall-clock time, the hour that is skipped loses nothing, and the
// hour that comes twice reminds once.
TEST_F(MissedRemindersTest, RepeatsFireAtTheirWallClockTimeAcrossDaylightSavingChanges) {
    struct Case {
        const char* zone;
        const char* rule;
        // The first occurrence in the zone's wall-clock time; the task is stored with this local
        // text.
        local_seconds due;
        // Real time, with the end left out. In the last case the end, 00:00 UTC on 10 November, is
        // also the minute of a fourth occurrence, so three are expected.
        sys_seconds from, to;
        std::vector<std::string> fired_at_utc;
    };
    using std::chrono::sys_days;
    // The same wall-clock time moves in UTC when the offset changes. In Berlin 19:00 is 18:00 UTC
    // at UTC+1 and 17:00 UTC at UTC+2. In October the first 02:30 is still at UTC+2, so it fires
    // at 00:30 UTC and the second 02:30 must stay silent.
    const std::vector<Case> cases{
        // Berlin springs forward at 02:00 on Sunday 28 March 2027 (UTC+1 to UTC+2).
        {"Europe/Berlin", "FREQ=DAILY", local_days{2027y / March / 27} + hours{19},
         sys_days{2027y / March / 27}, sys_days{2027y / March / 30},
         {"2027-03-27T18:00", "2027-03-28T17:00", "2027-03-29T17:00"}},
        {"Europe/Berlin", "FREQ=DAILY", local_days{2027y / March / 27} + hours{2} + minutes{30},
         sys_days{2027y / March / 27}, sys_days{2027y / March / 30},
         // 02:30 on the 28th never shows on the clock: it fires at the first minute after, 03:00.
         {"2027-03-27T01:30", "2027-03-28T01:00", "2027-03-29T00:30"}},
        // Berlin falls back at 03:00 on Sunday 31 October 2027: 02:30 comes twice.
        {"Europe/Berlin", "FREQ=DAILY", local_days{2027y / October / 30} + hours{2} + minutes{30},
         sys_days{2027y / October / 30}, sys_days{2027y / November / 2},
         {"2027-10-30T00:30", "2027-10-31T00:30", "2027-11-01T01:30"}},
        // New York springs forward on Sunday 14 March 2027 (UTC-5 to UTC-4).
        {"America/New_York", "FREQ=WEEKLY;BYDAY=SA,SU", local_days{2027y / March / 13} + hours{19},
         sys_days{2027y / March / 13}, sys_days{2027y / March / 21},
         {"2027-03-14T00:00", "2027-03-14T23:00", "2027-03-20T23:00"}},
        // …and falls back on Sunday 7 November 2027.
        {"America/New_York", "FREQ=DAILY", local_days{2027y / November / 6} + hours{19},
         sys_days{2027y / November / 6}, sys_days{2027y / November / 10},
         {"2027-11-06T23:00", "2027-11-08T00:00", "2027-11-09T00:00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + format_local(c.due));
        // Has to be in place before to_local is called, because the conversion uses the current
        // zone.
        testing::ScopedTimeZone zone(c.zone);
        const auto id = add_task(*store, "Check", format_local(c.due), "", c.rule);
        ReminderService service(*store, quiet, [](const ReminderFire&) {});
        std::vector<std::string> fired;
        // Walks UTC so that a repeated local hour really is ticked twice and a skipped one is
        // jumped over; a loop over local times would show neither. The cases share one store,
        // hence the check on the id. Wrapping the UTC count as local_seconds is just a way to
        // print it without conversion.
        for (sys_seconds t = c.from; t < c.to; t += minutes{1})
            for (const auto& f : service.tick(floor<minutes>(to_local(t))))
                if (f.event_id == id)
                    fired.push_back(format_local(local_seconds{t.time_since_epoch()}).substr(0, 16));
        EXPECT_EQ(fired, c.fired_at_utc);
        complete_task(*store, id);
    }
}

}  // namespace
}  // namespace tavrin
