// Requests as people type them, through the whole local engine on a store that already holds a
// day's records: reminders and tasks read and created in ordinary words, and sentences that only
// sound like commands, which must leave every table exactly as it was.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "brain/engine_fixture.hpp"
#include "brain/local_llm.hpp"
#include "calendar/calendar_tables.hpp"
#include "db/change_journal.hpp"
#include "db/store_fixture.hpp"
#include "i18n/locale.hpp"
#include "life/bills.hpp"
#include "life/health.hpp"
#include "life/life_tables.hpp"
#include "life/lists.hpp"
#include "services/agenda.hpp"
#include "services/commands.hpp"
#include "services/reminders.hpp"
#include "services/task_table.hpp"
#include "support/database_dump.hpp"
#include "support/fake_server.hpp"
#include "travel/travel.hpp"

namespace tavrin {
namespace {

using namespace std::chrono;

// Wednesday 11 March 2026, 14:37.
const local_seconds kNow = local_days{2026y / March / 11} + 14h + 37min;

// Tasks with a due time come first, earliest first, and the undated one last without a due part.
// The text mirrors the three tasks that SetUp adds, so a task added there changes this constant
// and each reply built on it.
constexpr const char* kAllTasks =
    "Open tasks:\n• Pay rent — due Thu 09:00 AM\n• Call the plumber — due Fri 03:00 PM\n• Buy a "
    "gift for Ana";

// SetUp seeds the store and stops the clock before each test, so replies can be compared letter
// for letter. The helpers read the database directly, because a reply may claim a change that was
// not made, or make one without saying so.
class PhrasingsTest : public testing::StoreTest {
  protected:
    // The records give a misread sentence something to change: an unpaid water bill, bread and
    // milk on a list, a medication, a trip. Expected replies throughout this suite depend on these
    // names, amounts and times.
    void SetUp() override {
        set_locale("en");
        // With the clock stopped, "tomorrow" is Thursday the 12th and "5pm" still lies ahead
        // today, whenever the test is run.
        brain.set_time_source([] { return kNow; });
        lists.add_items("grocery", {"milk", "bread", "fries"});
        add_bill(*store, "Water", 40.0, std::string("2026-03-20T09:00:00"));
        add_bill(*store, "Netflix", 15.99, std::string("2026-03-15T09:00:00"));
        // This is the one health entry of the seed. A test that still finds exactly one entry at
        // its end has shown that nothing was logged as water or exercise.
        add_health_entry(*store, "water", "Water", {}, 2.0, "glass");
        upsert_medication(*store, "vitamin D", "morning");
        travel.add_trip("Trip to Denver", "Denver", kNow + days{10}, kNow + days{12});
        add_task(*store, "Pay rent", std::string("2026-03-12T09:00:00"));
        add_task(*store, "Call the plumber", std::string("2026-03-13T15:00:00"));
        add_task(*store, "Buy a gift for Ana");
        // Two days after kNow is Friday at 14:37, which is where the 02:37 PM in the expected
        // replies comes from.
        agenda.add_appointment("Lunch with Sam", kNow + days{2});
    }

    // Renders the database as text, so comparing two dumps shows whether anything was written
    // between them. The lock is held until the text is built.
    std::string dump() {
        auto lock = store->lock();
        return testing::database_dump(store->connection());
    }

    // The services are declared before the engine because it is given their addresses. Members are
    // built in this order and destroyed in reverse, so the pointers stay valid for the whole life
    // of the engine.
    AgendaService agenda{*store};
    LifeListsService lists{*store};
    BillsService bills{*store};
    HealthService health{*store, agenda};
    TravelService travel{*store};
    ChangeJournal journal{*store};
    // The model address is a closed port, so no language model can answer and the replies tested
    // here come from the engine's own commands. The journal goes in as the last argument; the undo
    // tests below need an engine built with it.
    Engine brain{
        std::make_shared<LocalLLM>("http://127.0.0.1:" + std::to_string(testing::closed_port())),
        {.agenda = &agenda, .lists = &lists, .bills = &bills, .health = &health, .travel = &travel},
        &journal};

    // Builds a time in March 2026: at(12, 9, 30) is Thursday the 12th at 09:30.
    local_seconds at(int day, int hour, int minute = 0) {
        return local_days{2026y / March / day} + hours{hour} + minutes{minute};
    }
    // Returns the first column of the first row and does not look at the result of step(), so the
    // query must yield a row, as SELECT count(*) does even on an empty table.
    std::int64_t count(const std::string& sql) {
        auto lock = store->lock();
        auto s = store->connection().prepare(sql);
        s.step();
        return s.int64(0);
    }
};

// The reply is a std::string, unlike the sentence, so that expected texts can be joined from
// shared pieces and from what a service returns.
struct Exchange {
    const char* said;
    std::string reply;
};

// The leading newline lets this block be appended straight to a task list.
const std::string kLunchReminders = "\nEvent reminders:\n• Lunch with Sam — Fri 02:37 PM (15 and 5 minutes before)";

// The word used decides what is read: "reminders" adds the event reminders to the tasks, while
// "tasks", "to-dos" and "follow-ups" give tasks alone. A named day narrows both, so Thursday shows
// the rent but not Friday's lunch, and the undated gift is left out of each single day.
TEST_F(PhrasingsTest, ReadingRemindersAndTasks) {
    const Exchange cases[] = {
        // Reminders are the tasks' and those of the events created here.
        {"tell me my reminders", std::string(kAllTasks) + kLunchReminders},
        {"what are my reminders", std::string(kAllTasks) + kLunchReminders},
        {"show me all my tasks", kAllTasks},
        {"Read me my to-dos.", kAllTasks},
        {"do I have any reminders", std::string(kAllTasks) + kLunchReminders},
        {"what tasks do i have", kAllTasks},
        {"what do i have to do", kAllTasks},
        {"can you list my follow-ups", kAllTasks},
        {"what are my tasks for tomorrow",
         "Open tasks for Thu Mar 12:\n• Pay rent — due Thu 09:00 AM"},
        {"any reminders for tomorrow?",
         "Open tasks for Thu Mar 12:\n• Pay rent — due Thu 09:00 AM"},
        {"do i have any tasks on friday",
         "Open tasks for Fri Mar 13:\n• Call the plumber — due Fri 03:00 PM"},
        {"what do I need to do on Friday",
         "Open tasks for Fri Mar 13:\n• Call the plumber — due Fri 03:00 PM"},
        {"show my reminders for 3/13",
         "Open tasks for Fri Mar 13:\n• Call the plumber — due Fri 03:00 PM" + kLunchReminders},
        {"what are my tasks today", "You have no open tasks for Wed Mar 11."},
        {"what reminders do i have for saturday", "You have no open tasks for Sat Mar 14."},
    };
    // One comparison after the loop is enough for sentences that should only read. It tells that
    // something was written, not which sentence did it.
    const std::string before = dump();
    for (const Exchange& c : cases)
        EXPECT_EQ(brain.reply(c.said), c.reply) << c.said;
    EXPECT_EQ(dump(), before);
}

// The sentences run one after another on the same store, so the tasks pile up and are looked for
// together at the end.
TEST_F(PhrasingsTest, MakingRemindersAndTasks) {
    // A bare "5pm" is today because 17:00 is later than 14:37. A follow-up without a time is still
    // saved, and its reply explains how to give one; the "task" wordings get a shorter reply
    // without that hint. Command words and the colon after "to-do" do not end up in the title.
    const Exchange cases[] = {
        {"make a reminder to call mom tomorrow at 3pm", "I’ll follow up: call mom — Thu 03:00 PM."},
        {"I need a reminder to renew my passport tomorrow at 10am",
         "I’ll follow up: renew my passport — Thu 10:00 AM."},
        {"set a reminder for tomorrow at 9am to water the plants",
         "I’ll follow up: water the plants — Thu 09:00 AM."},
        {"can you remind me to call Sam at 5pm", "I’ll follow up: call Sam — Wed 05:00 PM."},
        {"please create a reminder about the quarterly report tomorrow at 11am",
         "I’ll follow up: the quarterly report — Thu 11:00 AM."},
        {"don't let me forget to pay the water bill",
         "Got it — I added the follow-up: pay the water bill. Add a time next time (e.g. “remind "
         "me tomorrow at 3pm to "
         "send the proposal”)."},
        {"add a task to call the bank", "Got it — I added the task: call the bank"},
        {"create a to-do: book the venue", "Got it — I added the task: book the venue"},
        {"new task renew the car insurance", "Got it — I added the task: renew the car insurance"},
    };
    for (const Exchange& c : cases)
        EXPECT_EQ(brain.reply(c.said), c.reply) << c.said;
    // The limit of 50 leaves room for the three seeded tasks and the nine made here, so a missing
    // title means it was not saved.
    std::vector<std::string> titles;
    for (const Task& task : open_tasks(*store, 50))
        titles.push_back(task.title);
    // The replies were checked above; this looks for the same titles in the table, which shows
    // that each promise was also kept.
    for (const char* title :
         {"call mom", "renew my passport", "water the plants", "call Sam", "the quarterly report",
          "pay the water bill", "call the bank", "book the venue", "renew the car insurance"})
        EXPECT_NE(std::find(titles.begin(), titles.end(), title), titles.end()) << title;
    // Nothing was logged as water or as a workout on the way.
    EXPECT_EQ(list_health_entries(*store, 50).size(), 1u);
}

// Three related flows share one store: repeating tasks, doses taken, and snoozes. The later parts
// count rows, so the order of the blocks matters.
TEST_F(PhrasingsTest, RepeatingRemindersSnoozesAndDosesTaken) {
    // The first occurrence is the next one still ahead of kNow: "daily at 9" starts on Thursday
    // because 09:00 today has passed. A repetition without a clock time gets 09:00. The last
    // sentence acts on the task made by the first one and moves it a week, from the 12th to the
    // 19th.
    const Exchange made[] = {
        {"remind me every Thursday at 7pm to put the bins out",
         "I’ll follow up every Thursday at 07:00 PM: put the bins out — first Thu Mar 12 · 07:00 PM."},
        {"daily at 9 take vitamin D", "I’ll follow up every day at 09:00 AM: take vitamin D — first Thu Mar 12 · 09:00 AM."},
        {"remind me every other Monday to water the ferns",
         "I’ll follow up every other Monday at 09:00 AM: water the ferns — first Mon Mar 16 · 09:00 AM."},
        {"remind me on the first of every month to pay rent",
         "I’ll follow up on the 1st of every month at 09:00 AM: pay rent — first Wed Apr 01 · 09:00 AM."},
        // A one-off reminder that mentions a weekly thing stays one-off.
        {"remind me to send the weekly report tomorrow at 3pm", "I’ll follow up: send the weekly report — Thu 03:00 PM."},
        {"done with the bins", "Marked done: put the bins out. Next: Thu Mar 19 · 07:00 PM"},
    };
    for (const Exchange& c : made)
        EXPECT_EQ(brain.reply(c.said), c.reply) << c.said;
    // Finishing one occurrence of a repeating task leaves the task open with a new due time, so it
    // must still be found among the open ones.
    auto bins = open_task_matching(*store, "bins");
    ASSERT_TRUE(bins.has_value());
    // The rule is kept in the iCalendar recurrence form, here weekly on Thursday, and is not
    // altered by completing an occurrence.
    EXPECT_EQ(bins->repeat_rule, "FREQ=WEEKLY;BYDAY=TH");
    EXPECT_EQ(bins->due_at, "2026-03-19T19:00:00");
    EXPECT_EQ(open_task_matching(*store, "weekly report")->repeat_rule, "");
    // The list holds the other tasks too, so this looks for one entry inside it. The Thursday it
    // names is now the 19th.
    const std::string listed = brain.reply("list tasks");
    EXPECT_NE(listed.find("• put the bins out — due Thu 07:00 PM, every Thursday"), std::string::npos) << listed;

    // A dose taken, in ordinary words; "I took the bus" is no dose.
    EXPECT_EQ(brain.reply("took my vitamin D"), "Logged: took vitamin D at 02:37 PM.\n" + std::string(DISCLAIMER));
    // A small "d" and the trailing "already" still lead to the medication as it is stored. The
    // second dose in the same minute is logged as well, not merged with the first.
    EXPECT_EQ(brain.reply("I've taken my vitamin d already"), "Logged: took vitamin D at 02:37 PM.\n" + std::string(DISCLAIMER));
    // Taken after the two doses, so that the comparison covers the bus sentence alone.
    const std::string before = dump();
    brain.reply("I took the bus to work");
    EXPECT_EQ(dump(), before);
    // Filtering by "medication" leaves out the seeded glass of water and counts just the two
    // doses.
    EXPECT_EQ(list_health_entries(*store, 50, "medication").size(), 2u);

    // Snoozing what just reminded.
    QuietHours quiet(*store);
    // The callback does nothing because the test reads the fired reminders from what tick()
    // returns. The engine was built without a reminder service, so the snooze commands are
    // registered on it afterwards.
    ReminderService reminders(*store, quiet, [](const ReminderFire&) {});
    register_reminder_commands(brain.commands(), reminders);
    // Asked before anything has fired, so there is nothing to snooze and the reply says so.
    EXPECT_EQ(brain.reply("snooze that for an hour"), "There’s no reminder from the last hour to snooze.");
    // Due at 14:30, this is the one task already due at the tick below, which runs at 14:32; the
    // others fall on later days or have no date.
    add_task(*store, "Call the dentist", std::string("2026-03-11T14:30:00"));
    // The tick comes five minutes before the engine's clock, so the reminder counts as one from
    // the last hour. The snoozes below need it, hence the assertion that stops the test.
    ASSERT_EQ(reminders.tick(kNow - 5min).size(), 1u);
    // Delays are counted from the engine's 14:37, not from the firing or from an earlier snooze:
    // an hour gives 15:37, 20 minutes 14:57, half an hour 15:07. A plain "snooze" is ten minutes,
    // 14:47.
    const Exchange snoozed[] = {
        {"snooze that for an hour", "Snoozed: Call the dentist — I’ll remind you again Wed 03:37 PM."},
        {"remind me again in 20 minutes", "Snoozed: Call the dentist — I’ll remind you again Wed 02:57 PM."},
        {"snooze", "Snoozed: Call the dentist — I’ll remind you again Wed 02:47 PM."},
        {"snooze it until 5pm", "Snoozed: Call the dentist — I’ll remind you again Wed 05:00 PM."},
        {"please snooze this for half an hour", "Snoozed: Call the dentist — I’ll remind you again Wed 03:07 PM."},
    };
    for (const Exchange& c : snoozed)
        EXPECT_EQ(brain.reply(c.said), c.reply) << c.said;
    // Each snooze adds a row of its own and does not replace the previous one, so five sentences
    // leave five by the end of the day.
    EXPECT_EQ(due_snoozes(*store, "2026-03-11T23:59:00").size(), 5u);
}

// Sentences that mention water, workouts, trips, bills, lists or bookings, or ask about them,
// without asking for a change: the reply claims no change and every table stays as it was.
TEST_F(PhrasingsTest, NearMissesWriteNothing) {
    // Many of these name a record that exists, such as bread on the list or the unpaid water bill.
    // Taking the question for a command would therefore alter a row and show up in the dump.
    const char* cases[] = {
        // Reported.
        "can you spell water",
        "what's the smallest amount i can pay on the water bill",
        "book me a hotel in chicago near the water tower from april 2nd to 4th",
        "put my workout playlist on",
        "do i need shots for a trip to vietnam",
        "book an uber for 6 people to go to the movies",
        "did i put bread on my shopping list",
        "remove the nachos from my shopping list",
        "when's the gas bill due",
        "do i have anything on my calendar on january 1st",
        "tell me my reminders",
        // Songs and music.
        "play water by tyla",
        "who sang smoke on the water",
        "play i ran by a flock of seagulls",
        "put on some workout music",
        "play my gym playlist",
        "what's that song about a road trip to california",
        "who sang walking on sunshine",
        // Recipes and food.
        "how do i make lemon water",
        "recipe for a post workout smoothie",
        "how long do i boil water for eggs",
        "best drink to hydrate after a run",
        "what can i cook with milk and eggs",
        "is it ok to drink water after a workout",
        // Spelling and words.
        "how do you spell exercise",
        "spell gym",
        "what does hydrate mean",
        "what's another word for trip",
        "define dentist",
        // Travel questions.
        "how much does a trip to disney cost",
        "what's the best time for a trip to iceland",
        "can i bring water on a plane",
        "is it safe to travel to mexico",
        "should i book a trip to japan in april",
        // General knowledge.
        "what is the boiling point of water",
        "how many calories does walking burn",
        "who ran the first marathon",
        "when was the first gym opened",
        "why do we need sleep",
        "how far did armstrong walk on the moon",
        // Bills in questions.
        "how much is my electric bill",
        "did i pay the water bill",
        "is the internet bill paid",
        "what's the average water bill in texas",
        "did i mark netflix paid",
        "has the rent been paid",
        // Health and care in questions.
        "do i have a dentist appointment tomorrow",
        "when is my doctor appointment",
        "how much water should i drink a day",
        "did i log my workout yesterday",
        // Lists in questions.
        "do we need milk",
        "is there a meeting on my calendar",
        "should i pick up the kids",
        "did i buy eggs",
    };
    // These are openings of replies that report a change. The array size is written out and must
    // equal the number of entries: a missing one would be an empty prefix, which each reply starts
    // with.
    static constexpr std::array<std::string_view, 12> kClaims{
        "Logged",      "Added",  "Scheduled",      "Tracked",    "Saved",   "Marked",
        "Checked off", "Got it", "I’ll follow up", "Task added", "Cleared", "Calendar:"};
    const std::string before = dump();
    for (const char* said : cases) {
        const std::string reply = brain.reply(said);
        // rfind with position 0 matches at the start only, so a reply may still contain one of
        // these words further on.
        for (std::string_view claim : kClaims)
            EXPECT_NE(reply.rfind(claim, 0), 0u) << said << " → " << reply;
        // The dump is compared after each sentence, which names the one that wrote. The assertion
        // stops there because later sentences would be compared with a store already changed.
        ASSERT_EQ(dump(), before) << said << " → " << reply;
    }
}

// What is on the calendar for a day, a part of one, two clock times or the weekend, and when
// the next meeting with someone is: read, never written.
TEST_F(PhrasingsTest, ReadingTheCalendar) {
    agenda.add_appointment("Standup", at(12, 9, 30));
    agenda.add_appointment("Sync with Anna", at(12, 15));
    agenda.add_appointment("Dentist", at(16, 10));
    // An event with a source and a remote id, as a calendar sync leaves it. It must be listed like
    // the appointments made here.
    add_event(*store, "Team offsite", "2026-03-14T10:00:00", std::string("2026-03-14T16:00:00"),
                     "google", "g-1");
    // A day's answer has two parts, the events and then the open tasks due that day. The rent is
    // due before the first event but still comes after both.
    const std::string thursday =
        "On your calendar for Thu Mar 12:\n• Thu 09:30 AM — Standup\n• Thu 03:00 PM — Sync with "
        "Anna\nOpen tasks:\n• Pay rent — due Thu 09:00 AM";
    const std::string friday =
        "On your calendar for Fri Mar 13:\n• Fri 02:37 PM — Lunch with Sam\nOpen tasks:\n• Call "
        "the plumber — due Fri 03:00 PM";
    // The period limits tasks as well as events: Friday morning is empty because lunch is at 14:37
    // and the plumber is due at 15:00. A range includes its start, so 3pm to 4pm finds the 15:00
    // sync. "Between 2 and 5" is taken as afternoon, and January 1st as next year's, a Friday,
    // since this year's has passed.
    const Exchange cases[] = {
        {"what's on my calendar tomorrow", thursday},
        {"What do I have tomorrow?", thursday},
        {"can you show me my schedule for tomorrow", thursday},
        {"what does my day look like tomorrow", thursday},
        {"do I have anything on Friday", friday},
        {"do i have anything planned for friday", friday},
        {"any meetings on friday?", friday},
        {"is there anything on my calendar on 3/13", friday},
        {"am I free Friday afternoon",
         "On your calendar for Fri Mar 13 afternoon:\n• Fri 02:37 PM — Lunch with Sam\nOpen "
         "tasks:\n• Call the plumber — due Fri 03:00 PM"},
        {"am i busy friday morning", "Nothing on your calendar for Fri Mar 13 morning."},
        {"what do I have between 2 and 5 today",
         "Nothing on your calendar for Wed Mar 11, 02:00 PM–05:00 PM."},
        {"what have i got tomorrow from 3pm to 4pm",
         "On your calendar for Thu Mar 12, 03:00 PM–04:00 PM:\n• Thu 03:00 PM — Sync with Anna"},
        {"what's happening this weekend",
         "On your calendar for Sat Mar 14 – Sun Mar 15:\n• Sat 10:00 AM — Team offsite"},
        {"what's on this weekend",
         "On your calendar for Sat Mar 14 – Sun Mar 15:\n• Sat 10:00 AM — Team offsite"},
        {"do i have any appointments on monday",
         "On your calendar for Mon Mar 16:\n• Mon 10:00 AM — Dentist"},
        {"do I have anything on January 1st", "Nothing on your calendar for Fri Jan 01."},
        {"when is my next meeting with Anna", "Sync with Anna — Thu Mar 12 · 03:00 PM."},
        {"when's my next call with anna?", "Sync with Anna — Thu Mar 12 · 03:00 PM."},
        {"when do I meet Sam next", "Lunch with Sam — Fri Mar 13 · 02:37 PM."},
        {"when's the dentist", "Dentist — Mon Mar 16 · 10:00 AM."},
        {"when is my dentist appointment", "Dentist — Mon Mar 16 · 10:00 AM."},
        {"when is my next meeting with Jordan",
         "Nothing coming up on your calendar matching “Jordan”."},
    };
    const std::string before = dump();
    for (const Exchange& c : cases)
        EXPECT_EQ(brain.reply(c.said), c.reply) << c.said;
    // The sentences without a day keep their replies.
    EXPECT_EQ(brain.reply("what's on my calendar"), agenda.whats_next(kNow));
    // The expected text comes from the service itself, asked with the same time, so this checks
    // that the sentence reaches the method without a day or a name being read into it.
    EXPECT_EQ(brain.reply("when is my next meeting"), agenda.next_meeting_brief(kNow));
    EXPECT_EQ(dump(), before);
}

TEST_F(PhrasingsTest, ReadingBills) {
    // Added before the cases are built, because some of them call bills.summary() right there and
    // need this bill in the text.
    add_bill(*store, "Electric", 120.0, std::string("2026-03-12T09:00:00"));
    const std::string this_week =
        "Upcoming bills (2):\n• Electric — $120.00 — due Thu Mar 12 · 09:00 AM\n• Netflix — $15.99 "
        "— due Sun Mar 15 · 09:00 AM\nMark paid with: “paid Netflix” / “mark bill electric paid”.";
    // "This week" takes in Sunday the 15th but not the water bill on Friday the 20th, so two bills
    // are listed, earliest first. A question naming one bill gets that bill alone, and a name on
    // no unpaid bill gets a plain refusal.
    const Exchange cases[] = {
        {"which bills are due this week", this_week},
        {"which bills do i need to pay this week", this_week},
        {"are there any bills coming up this week", this_week},
        {"which bills are due today", "No unpaid bills due by Wed Mar 11."},
        {"which bills are due tomorrow",
         "Upcoming bills (1):\n• Electric — $120.00 — due Thu Mar 12 · 09:00 AM\nMark paid with: "
         "“paid Netflix” / “mark bill electric paid”."},
        {"when's the water bill due", "Water — $40.00 — due Fri Mar 20 · 09:00 AM."},
        {"when do I have to pay the netflix bill", "Netflix — $15.99 — due Sun Mar 15 · 09:00 AM."},
        {"how much is the electric bill", "Electric — $120.00 — due Thu Mar 12 · 09:00 AM."},
        {"what's my water bill", "Water — $40.00 — due Fri Mar 20 · 09:00 AM."},
        {"when's the gas bill due", "No unpaid bill matching “gas”."},
        {"what bills do I have", bills.summary()},
        {"which bills are unpaid", bills.summary()},
        {"what do I owe", bills.summary()},
    };
    const std::string before = dump();
    for (const Exchange& c : cases)
        EXPECT_EQ(brain.reply(c.said), c.reply) << c.said;
    EXPECT_EQ(dump(), before);
}

// The added bills contain one pair sharing a word and one name that begins another, which are the
// two ways a spoken name can fit more than one bill.
TEST_F(PhrasingsTest, PayingBillsAsksWhichWhenTwoMatch) {
    add_bill(*store, "Electric", 120.0);
    add_bill(*store, "Rent", 1500.0);
    add_bill(*store, "Internet", 60.0);
    add_bill(*store, "Car insurance", 90.0);
    add_bill(*store, "Home insurance", 40.0);
    add_bill(*store, "Gas", 30.0);
    add_bill(*store, "Gas station", 50.0);
    // "Insurance" fits two bills equally, so the reply asks and neither is marked. "Gas" is the
    // whole name of one bill and just a part of "Gas station", so the exact name wins without a
    // question.
    const Exchange cases[] = {
        {"I paid the water bill", "Marked paid: Water."},
        {"mark rent as paid", "Marked paid: Rent."},
        {"the internet bill is paid", "Marked paid: Internet."},
        {"we just paid the electric bill", "Marked paid: Electric."},
        {"I paid the insurance bill", "Which bill: Car insurance or Home insurance?"},
        {"I paid the gas bill", "Marked paid: Gas."},
        {"mark the phone bill as paid", "No unpaid bill matching “phone”."},
        // Stated sentences keep their replies.
        {"paid netflix", "Marked paid: Netflix."},
    };
    for (const Exchange& c : cases)
        EXPECT_EQ(brain.reply(c.said), c.reply) << c.said;
    std::vector<std::string> unpaid;
    for (const Bill& bill : list_bills(*store, true, 50))
        unpaid.push_back(bill.name);
    // Of nine bills, the two seeded and the seven added, six were marked paid. The three left show
    // that the question about insurance marked neither bill. The vectors must agree in order as
    // well as content.
    EXPECT_EQ(unpaid, (std::vector<std::string>{"Car insurance", "Home insurance", "Gas station"}));
}

TEST_F(PhrasingsTest, ReadingTrips) {
    // The times follow from the seed: kNow plus 10 and plus 12 days, the 21st and 23rd at 14:37.
    // The destination is matched without regard to case, and an unknown one is named in the reply
    // instead of showing another trip.
    const Exchange cases[] = {
        {"when is my trip to Denver",
         "Trip to Denver → Denver (2026-03-21T14:37:00 → 2026-03-23T14:37:00)."},
        {"when do I fly to denver?",
         "Trip to Denver → Denver (2026-03-21T14:37:00 → 2026-03-23T14:37:00)."},
        {"when do I fly to Lisbon", "No trip to “Lisbon” on file."},
        {"what trips do I have", travel.summary()},
        {"do i have any trips coming up", travel.summary()},
        {"where am I going next", travel.summary()},
    };
    const std::string before = dump();
    for (const Exchange& c : cases)
        EXPECT_EQ(brain.reply(c.said), c.reply) << c.said;
    EXPECT_EQ(dump(), before);
}

TEST_F(PhrasingsTest, CancellingAndMovingEventsAndReminders) {
    // The end is given so that the move can be checked for keeping the length of 15 minutes.
    const auto standup = agenda.add_appointment("Standup", at(12, 9, 30), at(12, 9, 45));
    agenda.add_appointment("Call with Anna", at(13, 11));
    agenda.add_appointment("Review budget", at(12, 13));
    agenda.add_appointment("Review slides", at(13, 13));
    add_task(*store, "Call the dentist", std::string("2026-03-12T09:00:00"));
    add_event(*store, "Team offsite", "2026-03-14T10:00:00", std::nullopt, "google", "g-1");
    // The event's source is "ics:" followed by this calendar's id, which is how the refusal below
    // can name the calendar it came from.
    const auto holidays = add_calendar_source(*store, "ics_file", "Team holidays", nlohmann::json::object());
    add_event(*store, "Spring party", "2026-03-14T18:00:00", std::nullopt, "ics:" + std::to_string(holidays), "p-1");
    // Order matters: the question about two matching titles needs both events, and the next
    // sentence then deletes one. A new clock time without a day keeps the day, so the standup
    // stays on Thursday, while "tomorrow at 10" moves a call from Friday to Thursday. Events from
    // another calendar are refused with a note on where to change them.
    const Exchange cases[] = {
        {"cancel the reminder about the plumber",
         "Cancelled the reminder: Call the plumber. Say “undo” to take it back."},
        {"move standup to 4pm",
         "Moved: Standup — Thu Mar 12 · 04:00 PM. Say “undo” to take it back."},
        {"push the call with Anna to tomorrow at 10",
         "Moved: Call with Anna — Thu Mar 12 · 10:00 AM. Say “undo” to take it back."},
        {"move the dentist reminder to 4pm",
         "Moved: Call the dentist — due Thu 04:00 PM. Say “undo” to take it back."},
        {"cancel the team offsite",
         "“Team offsite” comes from Google Calendar, so I can't change it here — change it there "
         "and it will sync."},
        {"cancel the spring party",
         "“Spring party” comes from your calendar “Team holidays”, so I can't change it here — "
         "change it there and it will sync."},
        {"cancel the review",
         "Which one: “Review budget” (Thu Mar 12 · 01:00 PM) or “Review slides” (Fri Mar 13 · "
         "01:00 PM)?"},
        {"please cancel review slides",
         "Cancelled: Review slides — Fri Mar 13 · 01:00 PM. Say “undo” to take it back."},
        {"cancel my yoga class",
         "I couldn't find “yoga class” on your calendar or among your reminders. Say “list tasks” "
         "or “what's next” to see them."},
    };
    for (const Exchange& c : cases)
        EXPECT_EQ(brain.reply(c.said), c.reply) << c.said;
    auto moved = get_event(*store, standup);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->starts_at, "2026-03-12T16:00:00");
    EXPECT_EQ(moved->ends_at, "2026-03-12T16:15:00");  // its quarter of an hour kept
    // Cancelling a reminder deletes its row; it is not kept as a finished task.
    EXPECT_EQ(count("SELECT count(*) FROM tasks WHERE title = 'Call the plumber'"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM events WHERE title LIKE 'Review%'"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM events WHERE title = 'Team offsite'"), 1);
}

TEST_F(PhrasingsTest, DeletingListItemsIsNotTickingThemOff) {
    // Milk is now on two lists, and "oat milk" contains the word too, so both kinds of ambiguity
    // can be tried.
    lists.add_items("errands", {"stamps", "oat milk", "milk"});
    // Each step depends on those before it. Milk needs a question while both lists hold it open;
    // once the grocery one is checked off, the same words go to the exact "milk" on errands, and
    // when said again to "oat milk". "The list" without a name is taken as the grocery list.
    const Exchange cases[] = {
        {"delete bread from the grocery list",
         "Deleted from your grocery list: bread. Say “undo” to take it back."},
        {"take fries off the shopping list",
         "Deleted from your grocery list: fries. Say “undo” to take it back."},
        {"cross off milk", "Which list: errands or grocery?"},
        {"delete milk from my lists", "Which list: errands or grocery?"},
        {"tick off stamps", "Checked off: stamps"},
        {"delete eggs from the list", "I couldn't find “eggs” on your grocery list."},
        // Stated: "remove" checks the item off.
        {"remove milk from the grocery list", "Checked off: milk"},
        // The item that is exactly what was said wins over one that holds it.
        {"cross off milk", "Checked off: milk"},
        {"cross off milk", "Checked off: oat milk"},
    };
    for (const Exchange& c : cases)
        EXPECT_EQ(brain.reply(c.said), c.reply) << c.said;
    EXPECT_EQ(count("SELECT count(*) FROM life_list_items WHERE body IN ('bread', 'fries')"), 0);
    // The four are stamps, milk on each of the two lists, and oat milk. Deleted items are gone and
    // cannot count here.
    EXPECT_EQ(count("SELECT count(*) FROM life_list_items WHERE done = 1"), 4);
}

// Each change a command makes can be taken back once; questions in between change nothing.
TEST_F(PhrasingsTest, UndoTakesBackTheLastChange) {
    const auto standup = agenda.add_appointment("Standup", at(12, 9, 30));
    struct Step {
        const char* change;
        const char* undo;
        std::string undone;
    };
    // One step for each kind of record a command can touch here: list items, tasks, events, bills
    // and health entries. The first adds two items and expects one undo to take back both.
    const Step steps[] = {
        {"add eggs and butter to the grocery list", "undo",
         "Undone: added “eggs”, “butter” to your grocery list."},
        {"delete bread from the grocery list", "take that back",
         "Undone: deleted “bread” from your grocery list."},
        {"got milk from the grocery list", "undo that",
         "Undone: checked off “milk” on your grocery list."},
        {"cancel the reminder about the plumber", "Undo.", "Undone: cancelled “Call the plumber”."},
        {"move standup to 4pm", "please undo", "Undone: moved “Standup”."},
        {"paid netflix", "undo", "Undone: marked “Netflix” paid."},
        {"schedule sync with Jordan tomorrow at 2pm", "undo",
         "Undone: scheduled “sync with Jordan”."},
        {"remind me tomorrow at 3pm to send the proposal", "undo",
         "Undone: added “send the proposal”."},
        {"log water", "undo", "Undone: logged “Water”."},
    };
    // Taken once, since each undo must bring the store back to this same state before the next
    // step begins.
    const std::string before = dump();
    for (const Step& step : steps) {
        brain.reply(step.change);
        // Without this check a sentence that changed nothing would let the comparison after the
        // undo pass for no reason.
        ASSERT_NE(dump(), before) << step.change;
        brain.reply("what's on my grocery list");  // a question in between changes nothing
        EXPECT_EQ(brain.reply(step.undo), step.undone) << step.change;
        EXPECT_EQ(dump(), before) << step.change;
    }
    // The last change has already been taken back. An undo is not itself a change that can be
    // undone, and older steps do not come up again.
    EXPECT_EQ(brain.reply("undo"), "There's nothing to undo.");
    EXPECT_EQ(get_event(*store, standup)->starts_at, "2026-03-12T09:30:00");
}

// An undo restores records as they were before a command, so it would overwrite a later edit. It
// is refused as soon as a touched record differs from what the command left.
TEST_F(PhrasingsTest, UndoRefusesWhenTheRecordChangedSince) {
    brain.reply("add eggs to the grocery list");
    lists.check_off("grocery", "eggs");  // changed outside any command
    EXPECT_EQ(brain.reply("undo"), "I can't undo that: the records it touched have changed since.");
    // The refusal leaves the item on the list and keeps its check mark.
    EXPECT_EQ(count("SELECT count(*) FROM life_list_items WHERE body = 'eggs' AND done = 1"), 1);
    // The refused change is dropped, so asking again does not retry it.
    EXPECT_EQ(brain.reply("undo"), "There's nothing to undo.");
}

}  // namespace
}  // namespace tavrin
