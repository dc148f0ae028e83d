// A few hundred questions through `tavrin ask` on a data folder that holds a day's records, with
// no model keys and no local model: whatever each answer is, no record changes. Only the
// conversation itself (chat_messages) grows.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "db/sqlite.hpp"
#include "support/database_dump.hpp"
#include "support/fake_server.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace tavrin {
namespace {

using testing::run_process;
using testing::TempDir;

// Builds the environment passed to each child process. The base URL handed to isolated_environment
// is on the loopback address with a port from closed_port, in keeping with a run that has no model
// to talk to.
std::map<std::string, std::string> clean_env(const TempDir& dir) {
    auto env = testing::isolated_environment(
        dir.path().string(), "http://127.0.0.1:" + std::to_string(testing::closed_port()));
    // Must name the same folder that `records` and `lists` open from the test process; otherwise
    // they would look at a different database from the one the commands write.
    env["TAVRIN_DATA_DIR"] = (dir / "data").string();
    return env;
}

// Returns the stored records as one text, so that two moments can be compared with a plain string
// comparison. chat_messages is named as the exception because asking a question adds to the
// conversation. The connection lives only for the call, so this function holds none while the next
// child process runs.
std::string records(const TempDir& dir) {
    Connection db;
    db.open(dir / "data" / "tavrin.db");
    return testing::database_dump(db, {"chat_messages"});
}

// Questions in the words of many people: about the records themselves, and about anything else
// with the words the commands listen for.
std::vector<std::string> questions() {
    // Many entries name things the test stores first, such as milk, fries, stamps, Netflix, Denver
    // and Sam, so a question taken for a command would have a real record to change. Some are not
    // phrased as questions ("book an uber for 6 people to go to the movies"). An entry may occur
    // twice without harm, since the records are expected to stay the same after each.
    std::vector<std::string> out{
        // Lists.
        "did i put bread on my shopping list",
        "is milk on the grocery list",
        "what's on my shopping list",
        "what's on my groceries",
        "whats on the list",
        "do we have eggs on the list",
        "are the fries on my list",
        "what do we need from the store",
        "what do i need to buy",
        "is there any butter on the shopping list",
        "does the grocery list have milk",
        "do we need milk",
        "did i buy eggs",
        "should i pick up the kids",
        "can you show my errands list",
        "what's on my errands list",
        "is stamps on the errands list",
        "how many things are on my shopping list",
        "who wrote the grocery list song",
        "what's a good grocery list app",
        // Reminders and tasks.
        "tell me my reminders",
        "what are my reminders",
        "what are my tasks for tomorrow",
        "do i have any tasks today",
        "what do i have to do on friday",
        "any reminders for saturday",
        "what tasks do i have",
        "did you remind me to call mom",
        "can you remind me how reminders work",
        "how do reminders work",
        "what's a good to-do app",
        "is my to-do list long",
        // Calendar and meetings.
        "what's on my calendar tomorrow",
        "am i free friday afternoon",
        "what do i have between 2 and 5 today",
        "what's happening this weekend",
        "when is my next meeting with sam",
        "when's the dentist",
        "did i cancel the dentist",
        "can i move my flight to tuesday",
        "should i cancel lunch with sam",
        "why did you move my meeting",
        "how do i undo a git commit",
        "which bills are due this week",
        "how much is the water bill",
        "is the water bill paid",
        "did i pay the netflix bill",
        "when is my trip to denver",
        "when do i fly to lisbon",
        "what trips do i have",
        "is eggs on any of my lists",
        "what's on my calendar",
        "do i have anything on my calendar on january 1st",
        "what's next",
        "when is my next meeting",
        "is there a meeting on my calendar tomorrow",
        "do i have a dentist appointment tomorrow",
        "when is my doctor appointment",
        "can you book me a hotel in chicago near the water tower from april 2nd to 4th",
        "should i book a table for friday",
        "how do i book a meeting room",
        "book an uber for 6 people to go to the movies",
        // Bills.
        "when's the gas bill due",
        "how much is my electric bill",
        "did i pay the water bill",
        "is the internet bill paid",
        "what's the smallest amount i can pay on the water bill",
        "did i mark netflix paid",
        "has the rent been paid",
        "which bills are due this week",
        "what's the average water bill in texas",
        "how do i read my water bill",
        // Health.
        "how much water should i drink a day",
        "did i log my workout yesterday",
        "is it ok to drink water after a workout",
        "how many calories does walking burn",
        "what's a good workout for beginners",
        "when should i hydrate",
        "do i need a doctor for a cough",
        "how long should a workout be",
        "who ran the first marathon",
        "how far did armstrong walk on the moon",
        // Travel.
        "do i need shots for a trip to vietnam",
        "how much does a trip to disney cost",
        "what's the best time for a trip to iceland",
        "is it safe to travel to mexico",
        "can i bring water on a plane",
        "should i book a trip to japan in april",
        "how long is the flight to tokyo",
        "what are my trips",
        "when is my trip to denver",
        "do i have any trips coming up",
        // Songs, recipes, words.
        "who sang smoke on the water",
        "what's that song about a road trip to california",
        "who sang i ran",
        "how do i make lemon water",
        "how long do i boil water for eggs",
        "what can i cook with milk and eggs",
        "how do you spell exercise",
        "what does hydrate mean",
        "what's another word for trip",
        "can you spell water",
        "is water wet",
        "why is the sea salty",
        "what is the boiling point of water",
        "when was the first gym opened",
        "why do we need sleep",
        "what time is it",
        "how are you",
        "what can you do",
        "who are you",
    };
    // The words the commands listen for, asked about in many ways.
    const std::array<const char*, 14> words{"water", "workout",  "trip",     "bill",     "gym",
                                            "milk",  "dentist",  "list",     "reminder", "calendar",
                                            "task",  "exercise", "schedule", "errands"};
    // Each stem must contain "{}": the replacement below passes the result of find straight to
    // replace, which throws when nothing was found. With the 14 words above, the 11 stems give 154
    // questions.
    const std::array<const char*, 11> stems{"can you spell {}",
                                            "what does {} mean",
                                            "how do you pronounce {}",
                                            "is {} a noun or a verb",
                                            "what rhymes with {}",
                                            "who sang the song {}",
                                            "what's the origin of the word {}",
                                            "how do you say {} in spanish",
                                            "what is a synonym for {}",
                                            "could you use {} in a sentence",
                                            "do you know a joke about {}"};
    for (const char* stem : stems)
        for (const char* word : words) {
            // A fresh copy for each word, because replace changes the string in place and the stem
            // is needed again for the next word.
            std::string question = stem;
            // The 2 is the length of "{}". "is {} a noun or a verb" with "milk" becomes "is milk a
            // noun or a verb".
            question.replace(question.find("{}"), 2, word);
            out.push_back(question);
        }
    return out;
}

// Stores some records, takes a dump, asks all the questions and compares with a second dump. Each
// command and question runs in its own process, so the only thing they share is the data folder.
TEST(AskQuestions, QuestionsLeaveTheRecordsAsTheyWere) {
    TempDir dir;
    const auto env = clean_env(dir);
    // A day's records, made through the same command line.
    for (const char* command :
         {"add milk, bread and fries to the grocery list", "add stamps to the errands list",
          "bill water $40 due on the 20th", "bill Netflix $15.99 due on the 15th", "log water",
          "log workout 30 min", "add medication vitamin D morning",
          "trip to Denver leaving friday returning sunday",
          "remind me tomorrow at 3pm to send the proposal", "add task call the plumber",
          "schedule lunch with Sam friday at 12pm"}) {
        auto r = run_process({TAVRIN_EXE, "ask", command}, env);
        // A failed command ends the test here, since the questions are only a fair trial against a
        // full set of records. The question loop uses EXPECT instead, so that one run reports each
        // question that goes wrong.
        ASSERT_EQ(r.exit_code, 0) << command << "\n" << r.err;
    }
    const std::string before = records(dir);
    // Guards against comparing two empty dumps, which would be equal and prove nothing. The quotes
    // matter: they show "fries" stored as a value of its own, split from "milk, bread and fries".
    ASSERT_NE(before.find("'fries'"), std::string::npos) << before;

    const std::vector<std::string> asked = questions();
    // Keeps the test from passing with little asked if the lists above are cut down; the 154
    // generated questions alone do not reach 200.
    ASSERT_GE(asked.size(), 200u);
    // Openings that would tell the user something was changed. The dumps cover what is stored, and
    // these cover what is said, so an answer that claims a change without making one fails too.
    // They are compared byte for byte, so capitals and the curly apostrophe count.
    static constexpr std::array<std::string_view, 11> kClaims{
        "Logged",      "Added",  "Scheduled",      "Tracked",    "Saved",  "Marked",
        "Checked off", "Got it", "I’ll follow up", "Task added", "Cleared"};
    for (const std::string& question : asked) {
        auto r = run_process({TAVRIN_EXE, "ask", question}, env);
        EXPECT_EQ(r.exit_code, 0) << question << "\n" << r.err;
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // "starts with" test. An answer opening with "Added" gives 0 and fails, while the same
        // word later in the sentence is allowed.
        for (std::string_view claim : kClaims)
            EXPECT_NE(r.out.rfind(claim, 0), 0u) << question << " → " << r.out;
    }
    // One comparison after the loop covers all the questions together, so a failure shows what
    // changed but not which question did it. Unlike `lists` in the next test, this dump does not
    // leave out change_journal, so an unexpected journal entry would show as well.
    EXPECT_EQ(records(dir), before);
}

// The journal lives in the database: "undo" in a later run takes back the last change of an
// earlier one, once.
TEST(AskQuestions, UndoTakesBackTheLastChangeOfAnEarlierRun) {
    // Uses a folder of its own, so the journal holds only the changes made in this test.
    TempDir dir;
    const auto env = clean_env(dir);
    auto ask = [&](const char* said) {
        auto r = run_process({TAVRIN_EXE, "ask", said}, env);
        // EXPECT rather than ASSERT, because the fatal macros of GoogleTest return without a value
        // and this lambda has to return the output.
        EXPECT_EQ(r.exit_code, 0) << said << "\n" << r.err;
        return r.out;
    };
    // Leaves out change_journal besides the conversation, so the comparison is about the records
    // themselves and not about traces that adding and undoing leave in the journal.
    auto lists = [&] {
        Connection db;
        db.open(dir / "data" / "tavrin.db");
        return testing::database_dump(db, {"chat_messages", "change_journal"});
    };
    ask("add milk to the grocery list");
    // Taken with milk already on the list, so the final comparison fails both if eggs stay behind
    // and if milk is taken away with them.
    const std::string before = lists();
    EXPECT_NE(ask("add eggs to the grocery list").find("Added to your grocery list: eggs."),
              std::string::npos);
    // A question between the change and the undo: it must not become the "last change" or hide the
    // one before it.
    ask("what's on my grocery list");
    EXPECT_NE(ask("undo").find("Undone: added “eggs” to your grocery list."), std::string::npos);
    // The second undo must not go on to the earlier addition of milk, although that was a change
    // too.
    EXPECT_NE(ask("undo").find("There's nothing to undo."), std::string::npos);
    EXPECT_EQ(lists(), before);
    // Compares the whole output, including the count and the final line break, so the answer the
    // user sees must agree with the stored state checked above.
    EXPECT_EQ(ask("what's on my grocery list"), "Grocery list (1):\n• milk\n");
}

}  // namespace
}  // namespace tavrin
