// Everyday requests in the words different people use (short, long, polite, sloppy, misspelt),
// each with the reply it gets and the records it must leave: a household's lists, tasks,
// events, bills and trips before and after. Then requests that must leave everything as it
// was, and a few hundred varied requests in a row on one household, which must each write the
// record meant and create no list that nobody named.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "brain/engine_fixture.hpp"
#include "brain/local_llm.hpp"
#include "calendar/calendar_tables.hpp"
#include "db/change_journal.hpp"
#include "db/store.hpp"
#include "support/temp_dir.hpp"
#include "i18n/locale.hpp"
#include "life/bills.hpp"
#include "life/health.hpp"
#include "life/life_tables.hpp"
#include "life/list_table.hpp"
#include "life/lists.hpp"
#include "services/agenda.hpp"
#include "services/task_table.hpp"
#include "support/fake_server.hpp"
#include "travel/travel.hpp"
#include "util/text.hpp"

namespace tavrin {
namespace {

using namespace std::chrono;

// Wednesday 11 March 2026, 14:37.
const local_seconds kNow = local_days{2026y / March / 11} + 14h + 37min;

// A household's records: two lists, three bills, three tasks and two events.
class Household {
  public:
    // The members below are already built when this body runs, so it can write through the store
    // and the services. The rows go in directly and not through spoken requests, so a fault in
    // understanding cannot spoil the starting records.
    Household() {
        // The expected replies are English text, so the locale is fixed before a request is made.
        set_locale("en");
        // Words such as “tomorrow” and “in an hour” are worked out from this fixed time. With the
        // real clock, the dates expected in the tables would be wrong on another day.
        brain.set_time_source([] { return kNow; });
        // item1 and item19 share a beginning on purpose of the tests below: “item” fits both and
        // must lead to a question, while “item1” must not touch item19.
        lists.add_items("grocery", {"milk", "bread", "item1", "item19"});
        lists.add_items("errands", {"stamps"});
        // The amounts add up to 40.00 + 15.99 + 45.00 = 100.99, and the due dates fall on the
        // 20th, 15th and 13th. The bill tests rely on both: the week that ends on Sunday the 15th
        // holds two of the three.
        add_bill(*store, "Water", 40.0, std::string("2026-03-20T09:00:00"));
        add_bill(*store, "Netflix", 15.99, std::string("2026-03-15T09:00:00"));
        add_bill(*store, "phone", 45.0, std::string("2026-03-13T09:00:00"));
        add_task(*store, "Pay rent", std::string("2026-03-12T09:00:00"));
        add_task(*store, "Call the plumber", std::string("2026-03-13T15:00:00"));
        // This task has no due date, so its record line ends after the title, with no “@” part.
        add_task(*store, "Buy a gift for Ana");
        // Two days after kNow is Friday 13 March at 14:37, which the calendar tests read back as
        // “Fri 02:37 PM”.
        agenda.add_appointment("Lunch with Sam", kNow + days{2});
        agenda.add_appointment("Dentist", local_days{2026y / March / 17} + 10h);
    }

    // Every record as one line: "grocery: milk", "grocery ✓ milk", "task: Pay rent @ …",
    // "event: Dentist @ … until …" (the end shown when the event does not last an hour).
    std::set<std::string> records() {
        // A set merges equal lines, so a second identical row does not show up as a change. The
        // long run at the end counts list items itself.
        std::set<std::string> out;
        // The lock is held until the function returns, so the five queries see the tables without
        // another holder of the lock writing in between.
        auto lock = store->lock();
        auto& db = store->connection();
        // Runs one query and keeps column 0 of each row, so a query passed here must build its
        // whole line as a single text column.
        auto collect = [&](const char* sql) {
            auto s = db.prepare(sql);
            while (s.step())
                out.insert(s.text(0));
        };
        collect("SELECT list_name || CASE done WHEN 1 THEN ' ✓ ' ELSE ': ' END || body "
                "FROM life_list_items");
        // In SQL, joining text with NULL gives NULL, so coalesce turns the missing “@” part of an
        // undated task into an empty string. Without it the whole line would be NULL.
        collect("SELECT 'task' || CASE done WHEN 1 THEN ' ✓ ' ELSE ': ' END || title || "
                "coalesce(' @ ' || due_at, '') FROM tasks");
        // The end is compared as text with the start plus one hour, written in the same layout. An
        // event from 11:00 to 12:00 shows no end, while one from 11:00 to 11:30 shows “until” and
        // its end.
        collect("SELECT 'event: ' || title || ' @ ' || starts_at || CASE WHEN ends_at IS NULL OR "
                "ends_at = strftime('%Y-%m-%dT%H:%M:%S', starts_at, '+1 hour') THEN '' ELSE "
                "' until ' || ends_at END FROM events");
        // A bill's line holds its name and whether it is paid. A changed amount or due date would
        // not show in the comparison.
        collect("SELECT 'bill' || CASE paid WHEN 1 THEN ' ✓ ' ELSE ': ' END || name FROM bills");
        // A trip may lack either date, and “?” stands in for it, as in the trip to Boston that has
        // no return.
        collect("SELECT 'trip: ' || title || ' @ ' || coalesce(departs_at, '?') || ' → ' || "
                "coalesce(returns_at, '?') FROM trips");
        return out;
    }

    // What a request changed: "+" a record it added, "-" one it took away.
    std::vector<std::string> changes(const std::set<std::string>& before) {
        // Takes a second snapshot and compares it with the first. An edited record appears twice,
        // as its old line with “-” and its new line with “+”: checking off milk gives “-grocery:
        // milk” and “+grocery ✓ milk”.
        const std::set<std::string> after = records();
        std::vector<std::string> out;
        for (const std::string& r : before)
            if (!after.count(r)) out.push_back("-" + r);
        for (const std::string& r : after)
            if (!before.count(r)) out.push_back("+" + r);
        // The loops above add removals first, but “+” sorts before “-”. Sorting gives one fixed
        // order, and run() sorts the expected lines the same way, so a table may list them in any
        // order.
        std::sort(out.begin(), out.end());
        return out;
    }

    // The order of these members matters. They are built from top to bottom and destroyed in
    // reverse, so the directory outlives the database file in it, and the store outlives the
    // services that refer to it.
    testing::TempDir dir;
    std::unique_ptr<Store> store = std::make_unique<Store>(dir / "tavrin.db");
    AgendaService agenda{*store};
    LifeListsService lists{*store};
    BillsService bills{*store};
    // Takes the agenda as well as the store, so it must stay declared after both.
    HealthService health{*store, agenda};
    TravelService travel{*store};
    ChangeJournal journal{*store};
    // Built last because it is given the addresses of the services and the journal. The parts not
    // named here stay null, so the calendar and reminder command groups are not registered, and
    // reminders in these tests end up as rows in the tasks table.
    Engine brain{
        std::make_shared<LocalLLM>("http://127.0.0.1:" + std::to_string(testing::closed_port())),
        {.agenda = &agenda, .lists = &lists, .bills = &bills, .health = &health, .travel = &travel},
        &journal};
};

// One row of a test table. An empty list of changes is a check too: it says that the request must
// leave the records as they were.
struct Request {
    const char* said;
    const char* reply;  // how the reply begins
    std::vector<std::string> changes;
};

// Each request on a household of its own.
class EverydayRequests : public ::testing::Test {
  protected:
    // The first snapshot must be taken before the request is made, since the changes are measured
    // against it.
    static void run(const std::vector<Request>& requests) {
        for (const Request& r : requests) {
            Household house;
            const auto before = house.records();
            const std::string reply = house.brain.reply(r.said);
            // Compares just the beginning, so a table can leave out the rest of a long reply. A
            // reply shorter than the expected text is still compared whole and fails, without an
            // error from substr.
            EXPECT_EQ(reply.substr(0, std::string(r.reply).size()), r.reply) << r.said;
            // The table is const, so a copy is sorted.
            auto expected = r.changes;
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(house.changes(before), expected) << r.said << "\n" << reply;
        }
    }
};

// A request that names no list, such as “we're out of eggs”, goes to the grocery list, and
// misspelt names must still find it. An item already there adds nothing, while a named list that
// does not exist yet, such as camping, is created.
TEST_F(EverydayRequests, PuttingThingsOnAList) {
    run({
        {"add eggs to my shopping list", "Added to your grocery list: eggs.", {"+grocery: eggs"}},
        {"put eggs on the list please", "Added to your grocery list: eggs.", {"+grocery: eggs"}},
        {"can you add eggs and butter to groceries", "Added to your grocery list: eggs, butter.",
         {"+grocery: butter", "+grocery: eggs"}},
        {"add eggs to shoping lisr", "Added to your grocery list: eggs.", {"+grocery: eggs"}},
        {"I'm out of apples, add that to my list", "Added to your grocery list: apples.",
         {"+grocery: apples"}},
        {"we're out of eggs", "Added to your grocery list: eggs.", {"+grocery: eggs"}},
        {"we're out of milk", "milk is already on your grocery list.", {}},
        {"we need paper towels", "Added to your grocery list: paper towels.",
         {"+grocery: paper towels"}},
        {"add stamps to my errands list", "stamps is already on your errands list.", {}},
        {"put a lantern on my camping list", "Added to your camping list: lantern.",
         {"+camping: lantern"}},
        {"add some more eggs please to the list for shopping", "Added to your grocery list: eggs.",
         {"+grocery: eggs"}},
        {"throw bananas on the grocery list", "Added to your grocery list: bananas.",
         {"+grocery: bananas"}},
        {"add eggs to my groceries too", "Added to your grocery list: eggs.", {"+grocery: eggs"}},
    });
}

// Reading must not write. Asking for a camping list that does not exist names the lists there are
// and must not create it.
TEST_F(EverydayRequests, ReadingAList) {
    // The number in the heading counts the open items, which follow in the order the household
    // added them.
    const char* grocery = "Grocery list (4):\n• milk\n• bread\n• item1\n• item19";
    run({
        {"what's on the shopping list", grocery, {}},
        {"read me my shopping list", grocery, {}},
        {"whats on my grocry list", grocery, {}},
        {"read back my shopping list to me", grocery, {}},
        {"show my camping list", "You have no camping list. Your lists: errands, grocery.", {}},
        {"is milk on my grocery list", "Yes — your grocery list has milk.", {}},
        {"do we have eggs on the shopping list", "No — “eggs” isn't on your grocery list.", {}},
    });
}

// The wording decides between two results. “Got” and “cross off” mark the item done, so a “✓” line
// replaces the open one, while “take off”, “remove” and “empty” delete it. “Remove item” fits both
// item1 and item19, so the engine asks and changes nothing.
TEST_F(EverydayRequests, TakingThingsOffAList) {
    run({
        {"got item1 from the grocery list", "Checked off: item1",
         {"+grocery ✓ item1", "-grocery: item1"}},
        {"cross milk off my list", "Checked off: milk", {"+grocery ✓ milk", "-grocery: milk"}},
        {"take bread off my shopping list", "Deleted from your grocery list: bread.",
         {"-grocery: bread"}},
        {"can you take bread off my shopping list and add soda",
         "Deleted from your grocery list: bread. Say “undo” to take it back. Added to your "
         "grocery list: soda.",
         {"+grocery: soda", "-grocery: bread"}},
        {"remove item from the grocery list",
         "Which one on your grocery list: item1 or item19?", {}},
        {"empty my shopping list", "Cleared your grocery list: milk, bread, item1, item19.",
         {"-grocery: bread", "-grocery: item1", "-grocery: item19", "-grocery: milk"}},
        {"clear the checked off items from my shopping list",
         "Cleared 0 completed item(s) from your grocery list.", {}},
    });
}

// To-do list, chores and reminders all mean the tasks table, not a list of that name. Clearing the
// to-do list marks its tasks done and keeps the rows, unlike emptying the grocery list, which
// deletes them.
TEST_F(EverydayRequests, TheToDoListIsTheTasks) {
    run({
        {"add buy stamps to my to do list", "Got it — I added the task: buy stamps",
         {"+task: buy stamps"}},
        {"put laundry on my chores", "Got it — I added the task: laundry", {"+task: laundry"}},
        {"read back my to do list", "Open tasks:\n• Pay rent", {}},
        {"what's on my todo list", "Open tasks:\n• Pay rent", {}},
        {"read my reminders to me", "Open tasks:\n• Pay rent", {}},
        {"what did I want to remember", "Open tasks:\n• Pay rent", {}},
        {"cross pay rent off my to-do list", "Marked done: Pay rent",
         {"+task ✓ Pay rent @ 2026-03-12T09:00:00", "-task: Pay rent @ 2026-03-12T09:00:00"}},
        {"clear out my whole to do list",
         "Marked done: Pay rent, Call the plumber, Buy a gift for Ana.",
         {"+task ✓ Buy a gift for Ana", "+task ✓ Call the plumber @ 2026-03-13T15:00:00",
          "+task ✓ Pay rent @ 2026-03-12T09:00:00", "-task: Buy a gift for Ana",
          "-task: Call the plumber @ 2026-03-13T15:00:00",
          "-task: Pay rent @ 2026-03-12T09:00:00"}},
    });
}

// Times count from Wednesday 14:37. An hour without am or pm is taken as the coming one, so “at 6”
// is 18:00 today and “at 3” is 15:00. “Tonight” and “this evening” mean 18:00, “next friday” is
// the 13th, and “a week from today” keeps the time of day, 14:37.
TEST_F(EverydayRequests, Reminders) {
    // Shared by the two requests that say nothing to be reminded of. They get this question and
    // must add no task, even when a time was given.
    const char* what = "What should I remind you about? Try: “remind me at 5pm to call Sam”.";
    run({
        {"remind me tomorrow at 3pm to send the proposal",
         "I’ll follow up: send the proposal — Thu 03:00 PM.",
         {"+task: send the proposal @ 2026-03-12T15:00:00"}},
        {"remind me to send the proposal tomorrow at 3pm", "I’ll follow up: send the proposal",
         {"+task: send the proposal @ 2026-03-12T15:00:00"}},
        {"remind me at 4 tomorrow afternoon to water the plants", "I’ll follow up: water the plants",
         {"+task: water the plants @ 2026-03-12T16:00:00"}},
        {"remind me in an hour to stretch", "I’ll follow up: stretch — Wed 03:37 PM.",
         {"+task: stretch @ 2026-03-11T15:37:00"}},
        {"remind me in half an hour to check the oven", "I’ll follow up: check the oven",
         {"+task: check the oven @ 2026-03-11T15:07:00"}},
        {"set a reminder for 5pm", what, {}},
        {"set a reminder", what, {}},
        {"don't let me forget to call the bank", "Got it — I added the follow-up: call the bank.",
         {"+task: call the bank"}},
        {"remind me to book the dentist", "Got it — I added the follow-up: book the dentist.",
         {"+task: book the dentist"}},
        {"call mom tonight", "I’ll follow up: call mom — Wed 06:00 PM.",
         {"+task: call mom @ 2026-03-11T18:00:00"}},
        {"remind me at 6 to call mom", "I’ll follow up: call mom — Wed 06:00 PM.",
         {"+task: call mom @ 2026-03-11T18:00:00"}},
        {"remind me monday at 2 to call the school", "I’ll follow up: call the school",
         {"+task: call the school @ 2026-03-16T14:00:00"}},
        {"pls remind me to pick up the kids at 3", "I’ll follow up: pick up the kids",
         {"+task: pick up the kids @ 2026-03-11T15:00:00"}},
        {"remind me a week from today to review the budget", "I’ll follow up: review the budget",
         {"+task: review the budget @ 2026-03-18T14:37:00"}},
        {"make a reminder to call mom tomorrow at 3pm", "I’ll follow up: call mom — Thu 03:00 PM.",
         {"+task: call mom @ 2026-03-12T15:00:00"}},
        {"remind me next friday at 3 to submit the report", "I’ll follow up: submit the report",
         {"+task: submit the report @ 2026-03-13T15:00:00"}},
        {"remind me to call Ana this evening", "I’ll follow up: call Ana — Wed 06:00 PM.",
         {"+task: call Ana @ 2026-03-11T18:00:00"}},
    });
}

// The title must lose the words for the date but keep numbers that belong to it: “a table for 4
// friday at 8pm” becomes “table for 4” at 20:00. Tuesday is the 17th, as this week's has passed. A
// trip with no time given takes 14:37 from the clock, but “leaving friday” gives 09:00.
TEST_F(EverydayRequests, PuttingEventsOnTheCalendar) {
    run({
        {"put dentist on my calendar for tuesday at 3pm",
         "Scheduled locally: dentist — Tue Mar 17 · 03:00 PM",
         {"+event: dentist @ 2026-03-17T15:00:00"}},
        {"add a vet appointment for 5 pm on saturday", "Scheduled locally: vet appointment",
         {"+event: vet appointment @ 2026-03-14T17:00:00"}},
        {"schedule a meeting room for friday at 3pm", "Scheduled locally: meeting room",
         {"+event: meeting room @ 2026-03-13T15:00:00"}},
        {"book a table for 4 friday at 8pm", "Scheduled locally: table for 4",
         {"+event: table for 4 @ 2026-03-13T20:00:00"}},
        {"schedule lunch with Ana Friday at 12pm", "Scheduled locally: lunch with Ana",
         {"+event: lunch with Ana @ 2026-03-13T12:00:00"}},
        {"add yoga to my calendar on saturday from 9 to 10:30am", "Scheduled locally: yoga",
         {"+event: yoga @ 2026-03-14T09:00:00 until 2026-03-14T10:30:00"}},
        {"set up a 30 minute call with Dana on monday at 11", "Scheduled locally: call with Dana",
         {"+event: call with Dana @ 2026-03-16T11:00:00 until 2026-03-16T11:30:00"}},
        {"pencil in coffee with Jo tomorrow at 10", "Scheduled locally: coffee with Jo",
         {"+event: coffee with Jo @ 2026-03-12T10:00:00"}},
        {"put the school play on the calendar for the 20th at 6pm",
         "Scheduled locally: school play", {"+event: school play @ 2026-03-20T18:00:00"}},
        {"add dinner with the Smiths at 7 on friday", "Scheduled locally: dinner with the Smiths",
         {"+event: dinner with the Smiths @ 2026-03-13T19:00:00"}},
        {"business trip to Boston leaving friday", "Logged trip #1: Trip to Boston",
         {"+trip: Trip to Boston @ 2026-03-13T09:00:00 → ?"}},
        {"trip to Lisbon from May 2 to May 6", "Logged trip #1: Trip to Lisbon",
         {"+trip: Trip to Lisbon @ 2026-05-02T14:37:00 → 2026-05-06T14:37:00"}},
    });
}

// “This week” runs from today to Sunday the 15th, so it holds Friday's lunch but not the dentist
// on the 17th, which falls in “next week”, the 16th to the 22nd.
TEST_F(EverydayRequests, ReadingTheCalendar) {
    run({
        {"what's on my calendar this week", "On your calendar for Wed Mar 11 – Sun Mar 15:\n"
                                            "• Fri 02:37 PM — Lunch with Sam", {}},
        {"what do I have next week", "On your calendar for Mon Mar 16 – Sun Mar 22:\n"
                                     "• Tue 10:00 AM — Dentist", {}},
        {"show my week", "On your calendar for Wed Mar 11 – Sun Mar 15:", {}},
        {"what am i doing this weekend", "Nothing on your calendar for Sat Mar 14 – Sun Mar 15", {}},
        {"when is my next dentist appointment", "Dentist — Tue Mar 17 · 10:00 AM.", {}},
        {"when am I meeting Sam", "Lunch with Sam — Fri Mar 13 · 02:37 PM.", {}},
    });
}

// Saying that one wants to pay shows what is due and must not mark it paid. The last two requests,
// which report a payment, do write, and “netflix” has to match “Netflix”.
TEST_F(EverydayRequests, Bills) {
    run({
        {"when is my phone bill due", "phone — $45.00 — due Fri Mar 13 · 09:00 AM.", {}},
        {"is my bill due this week", "Upcoming bills (2):", {}},
        {"what's due this month", "Upcoming bills (3):", {}},
        {"how much do I owe", "You owe $100.99 on 3 unpaid bills:", {}},
        {"I want to pay my bill", "Upcoming bills (3):", {}},
        {"I want to pay my water bill", "Water — $40.00 — due Fri Mar 20 · 09:00 AM.", {}},
        {"mark the phone bill as paid", "Marked paid: phone.", {"+bill ✓ phone", "-bill: phone"}},
        {"paid netflix", "Marked paid: Netflix.", {"+bill ✓ Netflix", "-bill: Netflix"}},
    });
}

// The entry named exactly wins over one whose name holds it.
TEST_F(EverydayRequests, ExactNamesWin) {
    Household house;
    // The longer name is added first and starts earlier, so taking the first entry that contains
    // “standup” would cancel the wrong event.
    house.agenda.add_appointment("Standup prep", local_days{2026y / March / 12} + 9h);
    house.agenda.add_appointment("Standup", local_days{2026y / March / 12} + 10h);
    // Taken after the two extra events are added, so they do not count as changes.
    const auto before = house.records();
    const std::string reply = house.brain.reply("cancel the standup");
    EXPECT_EQ(house.changes(before),
              std::vector<std::string>{"-event: Standup @ 2026-03-12T10:00:00"})
        << reply;
}

// Questions, music, recipes, travel questions and figures of speech: no record changes.
TEST_F(EverydayRequests, RequestsThatMustNotWrite) {
    for (const char* said :
         {"I'm out of here", "we're out of time", "i'm out of my mind", "what's for dinner",
          "play some music", "how do I make pancakes", "what's a good recipe for banana bread",
          "what's the weather in Paris", "is it going to rain tomorrow", "how far is Boston",
          "how much does a flight to Boston cost", "what's the best time to visit Lisbon",
          "who won the game last night", "what time is it in Tokyo", "tell me a joke",
          "is the dentist open on saturday", "can you recommend a book", "should I pay my bills",
          "remind me how this works", "do we need milk", "what's on TV tonight"}) {
        // A new household for each phrase, so an earlier question cannot affect how the next one
        // is understood.
        Household house;
        const auto before = house.records();
        const std::string reply = house.brain.reply(said);
        EXPECT_EQ(house.changes(before), std::vector<std::string>{}) << said << "\n" << reply;
    }
}

// A few hundred requests in a row on one household, phrased every way the tables above allow:
// every write goes to the record meant, and no list appears that nobody named.
TEST_F(EverydayRequests, HundredsInARowWriteWhatWasMeant) {
    // One household serves the whole run, so records and any state kept from earlier requests pile
    // up while later ones must still be understood.
    Household house;
    int requests = 0;

    // The words said, then the list they must reach. The packing and camping gear lists do not
    // exist at first and are created by the first request that names them.
    const std::vector<std::pair<std::string, std::string>> lists = {
        {"my shopping list", "grocery"},    {"the grocery list", "grocery"},
        {"my groceries", "grocery"},        {"the list", "grocery"},
        {"our shopping list", "grocery"},   {"my errands list", "errands"},
        {"the packing list", "packing"},    {"my camping gear list", "camping gear"}};
    const std::vector<std::string> adds = {
        "add {i} to {l}",           "put {i} on {l}",     "please add {i} to {l}",
        "can you put {i} on {l} please", "stick {i} on {l}", "add {i} to {l} too",
        "throw {i} on {l}",         "write {i} on {l}",   "could you add {i} to {l}"};
    // The words said, then the text stored: the item is kept in lower case and without a leading
    // “the”.
    const std::vector<std::pair<std::string, std::string>> items = {
        {"oat milk", "oat milk"}, {"dish soap", "dish soap"}, {"AA batteries", "aa batteries"},
        {"coffee beans", "coffee beans"}, {"the bananas", "bananas"}};
    // The slot must occur in the text. If it does not, find returns npos and replace throws, so a
    // form added to the tables needs both of its slots.
    auto fill = [](std::string text, const std::string& slot, const std::string& value) {
        const auto at = text.find(slot);
        return text.replace(at, slot.size(), value);
    };
    // 9 forms, 8 lists and 5 items make 360 requests.
    for (const auto& form : adds)
        for (const auto& [list_said, list] : lists)
            for (const auto& [item_said, item] : items) {
                const std::string said = fill(fill(form, "{i}", item_said), "{l}", list_said);
                house.brain.reply(said);
                ++requests;
                const auto open = list_open_items(*house.store, list, 1000);
                EXPECT_TRUE(std::any_of(open.begin(), open.end(),
                                        [&](const ListItem& i) { return i.body == item; }))
                    << said;
                // The same item reaches the same list many times, in nine wordings and under
                // several names for the grocery list. The count must stay at one, so a repeat must
                // not add a second copy.
                EXPECT_EQ(std::count_if(open.begin(), open.end(),
                                        [&](const ListItem& i) { return i.body == item; }),
                          1)
                    << said;
            }

    // The time comes before the task in some forms and after it in others, and the task's title
    // must come out the same.
    const std::vector<std::string> reminders = {
        "remind me to {t} {w}", "remind me {w} to {t}", "set a reminder to {t} {w}",
        "don't let me forget to {t} {w}", "please remind me {w} to {t}"};
    const std::vector<std::string> tasks = {"call the bank", "water the plants", "send the invoice"};
    // The due times follow from kNow: “in an hour” is 15:37, “at 5” is 17:00 the same day, and
    // “next monday at 2” is 14:00 on the 16th.
    const std::vector<std::pair<std::string, std::string>> whens = {
        {"tomorrow at 3pm", "2026-03-12T15:00:00"}, {"tonight", "2026-03-11T18:00:00"},
        {"in an hour", "2026-03-11T15:37:00"},      {"on friday at 9am", "2026-03-13T09:00:00"},
        {"at 5", "2026-03-11T17:00:00"},            {"next monday at 2", "2026-03-16T14:00:00"}};
    for (const auto& form : reminders)
        for (const auto& task : tasks)
            for (const auto& [when_said, due] : whens) {
                const std::string said = fill(fill(form, "{t}", task), "{w}", when_said);
                house.brain.reply(said);
                ++requests;
                // Taken after the reply and released at the end of this pass, so it is not held
                // while the engine handles the next request.
                auto lock = house.store->lock();
                // Title and due time must match on the same open row, so a task with the right
                // words at the wrong time does not count.
                auto s = house.store->connection().prepare(
                    "SELECT count(*) FROM tasks WHERE title = ? AND due_at = ? AND done = 0");
                s.bind_all(task, due);
                // A count query gives one row even when nothing matches. If the step fails there
                // is no value to read, so the test stops here.
                ASSERT_TRUE(s.step());
                // The five forms ask for the same task at the same time, so more than one matching
                // row is allowed.
                EXPECT_GE(s.int64(0), 1) << said;
            }

    const std::vector<std::string> events = {"put {e} on my calendar {w}", "schedule {e} {w}",
                                             "add {e} to my calendar {w}", "add {e} {w}"};
    const std::vector<std::string> titles = {"lunch with Ana", "team meeting", "dentist appointment"};
    const std::vector<std::pair<std::string, std::string>> starts = {
        {"tomorrow at 1pm", "2026-03-12T13:00:00"},
        {"friday at 3", "2026-03-13T15:00:00"},
        {"on saturday at 10am", "2026-03-14T10:00:00"}};
    // 4 forms, 3 titles and 3 times add 36 requests to the 360 list requests and the 90 reminders.
    for (const auto& form : events)
        for (const auto& title : titles)
            for (const auto& [when_said, start] : starts) {
                const std::string said = fill(fill(form, "{e}", title), "{w}", when_said);
                house.brain.reply(said);
                ++requests;
                // As text, the start with “Z” added sorts just after the start itself and before
                // the next second, so the range covers that one moment.
                const auto found = events_between(*house.store, start, start + std::string("Z"));
                // A dentist's appointment is the health log's, which names it "Dentist appointment".
                EXPECT_TRUE(std::any_of(found.begin(), found.end(),
                                        [&](const Event& e) { return iequals(e.title, title); }))
                    << said;
            }

    // The tables make 486 requests now. This fails if they are cut down so far that the run loses
    // its length.
    EXPECT_GE(requests, 400);
    // Compares the whole set: errands and grocery from the start, plus the two that requests
    // named. A reminder or event mistaken for a list item under a new list name would show up
    // here.
    EXPECT_EQ(lists_in_use(*house.store),
              (std::vector<std::string>{"camping gear", "errands", "grocery", "packing"}));
}

}  // namespace
}  // namespace tavrin
