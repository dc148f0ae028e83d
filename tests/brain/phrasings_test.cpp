// Requests as people type them, through the whole local engine on a store that already holds a
// day's records: reminders and tasks read and created in ordinary words, and sentences that only
// sound like commands, which must leave every table exactly as it was.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "brain/commands.hpp"
#include "brain/local_brain.hpp"
#include "brain/local_llm.hpp"
#include "db/store_fixture.hpp"
#include "i18n/locale.hpp"
#include "life/bills.hpp"
#include "life/health.hpp"
#include "life/lists.hpp"
#include "services/agenda.hpp"
#include "services/reminders.hpp"
#include "support/database_dump.hpp"
#include "support/fake_server.hpp"
#include "travel/travel.hpp"

namespace tavrin {
namespace {

using namespace std::chrono;

// Wednesday 11 March 2026, 14:37.
const local_seconds kNow = local_days{2026y / March / 11} + 14h + 37min;

constexpr const char* kAllTasks =
    "Open tasks:\n• Pay rent — due Thu 09:00 AM\n• Call the plumber — due Fri 03:00 PM\n• Buy a "
    "gift for Ana";

class PhrasingsTest : public testing::StoreTest {
  protected:
    void SetUp() override {
        set_locale("en");
        brain.set_time_source([] { return kNow; });
        lists.add_items("grocery", {"milk", "bread", "fries"});
        store->add_bill("Water", 40.0, std::string("2026-03-20T09:00:00"));
        store->add_bill("Netflix", 15.99, std::string("2026-03-15T09:00:00"));
        store->add_health_entry("water", "Water", {}, 2.0, "glass");
        store->upsert_medication("vitamin D", "morning");
        travel.add_trip("Trip to Denver", "Denver", kNow + days{10}, kNow + days{12});
        store->add_task("Pay rent", std::string("2026-03-12T09:00:00"));
        store->add_task("Call the plumber", std::string("2026-03-13T15:00:00"));
        store->add_task("Buy a gift for Ana");
        agenda.add_appointment("Lunch with Sam", kNow + days{2});
    }

    std::string dump() {
        auto lock = store->lock();
        return testing::database_dump(store->connection());
    }

    AgendaService agenda{*store};
    LifeListsService lists{*store};
    BillsService bills{*store};
    HealthService health{*store, agenda};
    TravelService travel{*store};
    LocalBrain brain{
        agenda,
        std::make_shared<LocalLLM>("http://127.0.0.1:" + std::to_string(testing::closed_port())),
        {&lists, &bills, &health, &travel}};
};

struct Exchange {
    const char* said;
    std::string reply;
};

TEST_F(PhrasingsTest, ReadingRemindersAndTasks) {
    const Exchange cases[] = {
        {"tell me my reminders", kAllTasks},
        {"what are my reminders", kAllTasks},
        {"show me all my tasks", kAllTasks},
        {"Read me my to-dos.", kAllTasks},
        {"do I have any reminders", kAllTasks},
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
         "Open tasks for Fri Mar 13:\n• Call the plumber — due Fri 03:00 PM"},
        {"what are my tasks today", "You have no open tasks for Wed Mar 11."},
        {"what reminders do i have for saturday", "You have no open tasks for Sat Mar 14."},
    };
    const std::string before = dump();
    for (const Exchange& c : cases)
        EXPECT_EQ(brain.reply(c.said), c.reply) << c.said;
    EXPECT_EQ(dump(), before);
}

TEST_F(PhrasingsTest, MakingRemindersAndTasks) {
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
    std::vector<std::string> titles;
    for (const Task& task : store->open_tasks(50))
        titles.push_back(task.title);
    for (const char* title :
         {"call mom", "renew my passport", "water the plants", "call Sam", "the quarterly report",
          "pay the water bill", "call the bank", "book the venue", "renew the car insurance"})
        EXPECT_NE(std::find(titles.begin(), titles.end(), title), titles.end()) << title;
    // Nothing was logged as water or as a workout on the way.
    EXPECT_EQ(store->list_health_entries(50).size(), 1u);
}

TEST_F(PhrasingsTest, RepeatingRemindersSnoozesAndDosesTaken) {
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
    auto bins = store->open_task_matching("bins");
    ASSERT_TRUE(bins.has_value());
    EXPECT_EQ(bins->repeat_rule, "FREQ=WEEKLY;BYDAY=TH");
    EXPECT_EQ(bins->due_at, "2026-03-19T19:00:00");
    EXPECT_EQ(store->open_task_matching("weekly report")->repeat_rule, "");
    const std::string listed = brain.reply("list tasks");
    EXPECT_NE(listed.find("• put the bins out — due Thu 07:00 PM, every Thursday"), std::string::npos) << listed;

    // A dose taken, in ordinary words; "I took the bus" is no dose.
    EXPECT_EQ(brain.reply("took my vitamin D"), "Logged: took vitamin D at 02:37 PM.\n" + std::string(DISCLAIMER));
    EXPECT_EQ(brain.reply("I've taken my vitamin d already"), "Logged: took vitamin D at 02:37 PM.\n" + std::string(DISCLAIMER));
    const std::string before = dump();
    brain.reply("I took the bus to work");
    EXPECT_EQ(dump(), before);
    EXPECT_EQ(store->list_health_entries(50, "medication").size(), 2u);

    // Snoozing what just reminded.
    QuietHours quiet(*store);
    ReminderService reminders(*store, quiet, [](const ReminderFire&) {});
    register_reminder_commands(brain.commands(), reminders);
    EXPECT_EQ(brain.reply("snooze that for an hour"), "There’s no reminder from the last hour to snooze.");
    store->add_task("Call the dentist", std::string("2026-03-11T14:30:00"));
    ASSERT_EQ(reminders.tick(kNow - 5min).size(), 1u);
    const Exchange snoozed[] = {
        {"snooze that for an hour", "Snoozed: Call the dentist — I’ll remind you again Wed 03:37 PM."},
        {"remind me again in 20 minutes", "Snoozed: Call the dentist — I’ll remind you again Wed 02:57 PM."},
        {"snooze", "Snoozed: Call the dentist — I’ll remind you again Wed 02:47 PM."},
        {"snooze it until 5pm", "Snoozed: Call the dentist — I’ll remind you again Wed 05:00 PM."},
        {"please snooze this for half an hour", "Snoozed: Call the dentist — I’ll remind you again Wed 03:07 PM."},
    };
    for (const Exchange& c : snoozed)
        EXPECT_EQ(brain.reply(c.said), c.reply) << c.said;
    EXPECT_EQ(store->due_snoozes("2026-03-11T23:59:00").size(), 5u);
}

// Sentences that mention water, workouts, trips, bills, lists or bookings, or ask about them,
// without asking for a change: the reply claims no change and every table stays as it was.
TEST_F(PhrasingsTest, NearMissesWriteNothing) {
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
    static constexpr std::array<std::string_view, 12> kClaims{
        "Logged",      "Added",  "Scheduled",      "Tracked",    "Saved",   "Marked",
        "Checked off", "Got it", "I’ll follow up", "Task added", "Cleared", "Calendar:"};
    const std::string before = dump();
    for (const char* said : cases) {
        const std::string reply = brain.reply(said);
        for (std::string_view claim : kClaims)
            EXPECT_NE(reply.rfind(claim, 0), 0u) << said << " → " << reply;
        ASSERT_EQ(dump(), before) << said << " → " << reply;
    }
}

}  // namespace
}  // namespace tavrin
