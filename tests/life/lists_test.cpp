/*
 * Checks list handling at several levels: turning spoken names and item lists into canonical text,
 * answering whole sentences, and keeping stored rows and open-item counts right. The sentence
 * table sends text through parse_and_handle and then reads the store back, so a correct reply over
 * wrong rows still fails. Later tests call the service's methods or the store's functions
 * directly, and some look at the tables with SQL. Tests on the fixture's store build up state step
 * by step, so their statements depend on the ones before them, while each table case gets its own
 * database.
 */
#include <gtest/gtest.h>

#include "life/life_fixture.hpp"
#include "life/list_table.hpp"
#include "life/lists.hpp"
#include "support/statement_steps.hpp"
#include "support/temp_dir.hpp"

namespace tavrin {
namespace {

using testing::LifeStoreTest;

// Bodies keep the order list_open_items gives them, and callers compare whole vectors, so a test
// using this checks order as well as content.
std::vector<std::string> open_bodies(Store& store, std::string_view list) {
    std::vector<std::string> out;
    for (const ListItem& item : list_open_items(store, list))
        out.push_back(item.body);
    return out;
}

// The expected names show trimming, lowercasing (accented letters too), dropping a trailing "list"
// and merging synonyms: "shopping list" ends as "grocery". Blank input falls back to grocery, but
// the single word "list" stays a name of its own. "the grocery" keeps its article, so leaving out
// words such as "the" is up to the sentence handling.
TEST(LifeListNames, Normalize) {
    struct Case {
        std::string spoken, canonical;
    } cases[] = {
        {"grocery", "grocery"},
        {"Groceries", "grocery"},
        {"shopping list", "grocery"},
        {" FOOD ", "grocery"},
        {"errand", "errands"},
        {"errands list", "errands"},
        {"todo", "todo"},
        {"to-do", "todo"},
        {"to do list", "todo"},
        {"pack", "packing"},
        {"packing", "packing"},
        {"chore", "chores"},
        {"chores", "chores"},
        {"home", "home"},
        {"household list", "home"},
        {"camping", "camping"},
        {"Camping Gear  list", "camping gear"},
        {"", "grocery"},
        {"   ", "grocery"},
        {"list", "list"},
        {"the grocery", "the grocery"},
        {"ÉPICERIE", "épicerie"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LifeListsService::normalize_list(c.spoken), c.canonical) << c.spoken;
}

TEST(LifeListNames, SplitItems) {
    using V = std::vector<std::string>;
    EXPECT_EQ(LifeListsService::split_items("milk, bread and apples"),
              (V{"milk", "bread", "apples"}));
    // "PLUS" joins in any letter case, and neither the doubled semicolon nor the "\r\n" pair may
    // produce a blank item, so exactly five come out.
    EXPECT_EQ(LifeListsService::split_items("socks PLUS shirts;; hats\nbelts\r\nties"),
              (V{"socks", "shirts", "hats", "belts", "ties"}));
    // Only whole words join: "candles" and "surplus" stay whole.
    EXPECT_EQ(LifeListsService::split_items("candles, surplus bags"),
              (V{"candles", "surplus bags"}));
    // Separators alone give an empty vector, not one blank item. The "and" counts as a separator
    // here because it stands as a whole word between semicolons.
    EXPECT_EQ(LifeListsService::split_items(" , ;and; "), V{});
}

// One sentence on a fresh store, after some earlier sentences.
struct SentenceCase {
    // Setup goes through the same service as the tested sentence, so each of these must be one it
    // answers.
    std::vector<std::string> before;
    std::string said;
    // nullopt means the service left the sentence alone. That differs from a reply saying nothing
    // was done, such as "Your grocery list is already empty."
    std::optional<std::string> reply;
    std::string list;               // the list to inspect afterwards
    std::vector<std::string> open;  // its open items afterwards
};

// Table leaves the inherited store unused and opens one per case; the other tests work on the
// inherited one.
class LifeListSentences : public LifeStoreTest {};

TEST_F(LifeListSentences, Table) {
    // A reply names at most eight items: ten camping things are answered with eight and "(+2
    // more)", yet all ten must be stored. With oat milk, almond milk and milkshake on the list,
    // "got milk" asks about the first two, because a whole word outranks part of one; milkshake
    // alone is accepted. Wording picks the action: "take carrots off" deletes and offers undo,
    // while "cross off" and "remove tent from" check the item off.
    const SentenceCase cases[] = {
        // Adding.
        {{},
         "add milk, bread and apples to the grocery list",
         "Added to your grocery list: milk, bread, apples.",
         "grocery",
         {"milk", "bread", "apples"}},
        {{},
         "Add Eggs to my Shopping list",
         "Added to your grocery list: eggs.",
         "grocery",
         {"eggs"}},
        {{},
         "add eggs and milk to my groceries list",
         "Added to your grocery list: eggs, milk.",
         "grocery",
         {"eggs", "milk"}},
        {{},
         "add tent, stove, fuel, lamp, rope, map, knife, water, soap, towel to the camping list",
         "Added to your camping list: tent, stove, fuel, lamp, rope, map, knife, water (+2 more).",
         "camping",
         {"tent", "stove", "fuel", "lamp", "rope", "map", "knife", "water", "soap", "towel"}},
        {{},
         "put socks plus shirts to my packing list",
         "Added to your packing list: socks, shirts.",
         "packing",
         {"socks", "shirts"}},
        {{},
         "add to the errands list: post office; bank",
         "Added to your errands list: post office, bank.",
         "errands",
         {"post office", "bank"}},
        // What is on the list already is not added twice; once checked off, it may come back.
        {{"add milk to the grocery list"},
         "add milk to the grocery list",
         "milk is already on your grocery list.",
         "grocery",
         {"milk"}},
        {{"add milk to the grocery list", "got milk from the grocery list"},
         "add milk to the grocery list",
         "Added to your grocery list: milk.",
         "grocery",
         {"milk"}},
        {{},
         "add • Milk. , -bread- to the grocery list",
         "Added to your grocery list: milk, bread.",
         "grocery",
         {"milk", "bread"}},
        {{},
         "add . to the grocery list",
         "What should I add? Try: “add milk and eggs to the grocery list”.",
         "grocery",
         {}},
        // A sentence that shows and adds adds.
        {{},
         "add milk to the grocery list and show my grocery list",
         "Added to your grocery list: milk.",
         "grocery",
         {"milk"}},
        // Needs go to the grocery list.
        {{},
         "we need paper towels and dish soap",
         "Added to your grocery list: paper towels, dish soap.",
         "grocery",
         {"paper towels", "dish soap"}},
        {{},
         "need to pick up batteries",
         "Added to your grocery list: batteries.",
         "grocery",
         {"batteries"}},
        {{}, "Buy eggs", "Added to your grocery list: eggs.", "grocery", {"eggs"}},
        {{}, "bought eggs", std::nullopt, "grocery", {}},
        // Showing.
        {{"add stamps to the errands list"},
         "what's on my errands list",
         "Errands list (1):\n• stamps",
         "errands",
         {"stamps"}},
        // The to-do list is the open tasks, which are not this service's; items put on a list
        // named "todo" before are still shown.
        {{}, "show my to do list", std::nullopt, "todo", {}},
        {{}, "add stamps to my to do list", std::nullopt, "todo", {}},
        // The words before a list's name are no part of it.
        {{"add milk to the grocery list"},
         "what's on the grocery list",
         "Grocery list (1):\n• milk",
         "grocery",
         {"milk"}},
        {{"add milk to the grocery list"},
         "read back my shopping list to me",
         "Grocery list (1):\n• milk",
         "grocery",
         {"milk"}},
        // A list nobody made is not shown as an empty one.
        {{"add milk to the grocery list"},
         "show my camping list",
         "You have no camping list. Your lists: grocery.",
         "camping",
         {}},
        {{"add milk to the grocery list"},
         "Grocery list",
         "Grocery list (1):\n• milk",
         "grocery",
         {"milk"}},
        {{"add milk to the grocery list"},
         "shopping list",
         "Grocery list (1):\n• milk",
         "grocery",
         {"milk"}},
        {{},
         "packing list",
         "Your packing list is empty. Try: “add milk, bread, and apples to the packing list”.",
         "packing",
         {}},
        {{"add milk to the grocery list"},
         "what is on the shopping list?",
         "Grocery list (1):\n• milk",
         "grocery",
         {"milk"}},
        {{"add tent to my camping gear list"},
         "show my camping gear list",
         "Camping Gear list (1):\n• tent",
         "camping gear",
         {"tent"}},
        {{"add rake to the household list"},
         "read my home list",
         "Home list (1):\n• rake",
         "home",
         {"rake"}},
        // Checking off.
        // The item that is exactly what was said wins over one that only holds it; two that hold
        // it equally are asked about.
        {{"add milk, oat milk to the grocery list"},
         "got milk from the grocery list",
         "Checked off: milk",
         "grocery",
         {"oat milk"}},
        {{"add item1, item19 to the grocery list"},
         "got item1 from the grocery list",
         "Checked off: item1",
         "grocery",
         {"item19"}},
        {{"add oat milk, almond milk, milkshake to the grocery list"},
         "got milk from the grocery list",
         "Which one on your grocery list: oat milk or almond milk?",
         "grocery",
         {"oat milk", "almond milk", "milkshake"}},
        {{"add milkshake to the grocery list"},
         "check off milk from my grocery list",
         "Checked off: milkshake",
         "grocery",
         {}},
        {{"add bread to the grocery list"},
         "check off bread from my grocery list",
         "Checked off: bread",
         "grocery",
         {}},
        {{"add tent to the camping list"},
         "remove tent from camping list",
         "Checked off: tent",
         "camping",
         {}},
        {{"add milk to the grocery list"},
         "got cheese from the grocery list",
         "I couldn't find “cheese” on your grocery list.",
         "grocery",
         {"milk"}},
        {{"add milk to the grocery list"},
         "grocery run: got milk",
         "Checked off: milk",
         "grocery",
         {}},
        // Clearing a list empties it; the checked-off items alone go when they are named.
        {{"add tent, stove to the packing list", "got tent from the packing list"},
         "clear my packing list",
         "Cleared your packing list: stove. Say “undo” to bring it back.",
         "packing",
         {}},
        {{"add tent, stove to the packing list", "got tent from the packing list"},
         "clear the checked off items from my packing list",
         "Cleared 1 completed item(s) from your packing list.",
         "packing",
         {"stove"}},
        {{"add milk, bread to the grocery list"},
         "empty out my whole shopping list",
         "Cleared your grocery list: milk, bread. Say “undo” to bring it back.",
         "grocery",
         {}},
        {{"add milk to the grocery list"},
         "delete everything from the grocery list",
         "Cleared your grocery list: milk. Say “undo” to bring it back.",
         "grocery",
         {}},
        {{}, "please clear list", "Your grocery list is already empty.", "grocery", {}},
        // Two changes in one sentence, on the list either of them names.
        {{"add carrots, milk to the grocery list"},
         "take carrots off my shopping list and add soda",
         "Deleted from your grocery list: carrots. Say “undo” to take it back. Added to your "
         "grocery list: soda.",
         "grocery",
         {"milk", "soda"}},
        {{"add tent to the camping list"},
         "add a lantern and cross off tent from my camping list",
         "Added to your camping list: lantern. Checked off: tent",
         "camping",
         {"lantern"}},
        // Not list commands.
        {{}, "hello there", std::nullopt, "grocery", {}},
        {{}, "add to the grocery list", std::nullopt, "grocery", {}},
        {{}, "", std::nullopt, "grocery", {}},
    };
    for (const auto& c : cases) {
        // Cases may not see each other's items, hence a new directory for each. It is declared
        // before the store and the service, so it is destroyed after both.
        testing::TempDir dir;
        // The fixture pins the clock of its own store, not of this one. No expected reply holds a
        // time, so the cases do not depend on it.
        Store store(dir / "t.db");
        LifeListsService lists(store);
        // A failed ASSERT leaves the whole test, so later cases would not run. The EXPECTs below
        // report and let the loop go on.
        for (const auto& sentence : c.before)
            ASSERT_TRUE(lists.parse_and_handle(sentence)) << sentence;
        // Both sides are optionals, so an empty string would not pass for nullopt.
        EXPECT_EQ(lists.parse_and_handle(c.said), c.reply) << c.said;
        // This matters for unanswered sentences too: "bought eggs" must give no reply and also
        // leave the grocery list empty.
        EXPECT_EQ(open_bodies(store, c.list), c.open) << c.said;
    }
}

TEST_F(LifeListSentences, DoneItemsStayUntilCleared) {
    LifeListsService lists(*store);
    lists.add_items("grocery", {"milk", "eggs"});
    // Matching ignores case, and the reply shows the stored spelling "milk" instead of the "MILK"
    // that was asked for.
    EXPECT_EQ(lists.check_off("grocery", "MILK"), "Checked off: milk");
    // Only open items are candidates, so checking off the same item again finds nothing even
    // though its row is still there.
    EXPECT_EQ(lists.check_off("grocery", "milk"), "I couldn't find “milk” on your grocery list.");
    // The row is read with SQL because the open-items listing cannot tell a done item from a
    // deleted one.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM life_list_items WHERE done = 1"), "1");
    EXPECT_EQ(lists.clear_done("groceries"), "Cleared 1 completed item(s) from your grocery list.");
    // The row left is eggs, which was still open and so must survive clear_done.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM life_list_items"), "1");
}

// A query can match inside a longer word, as "milk" does in "milkshake", and an empty text is
// contained in every body. Without a rule for blanks, this query would match the one item there
// and check it off.
TEST_F(LifeListSentences, BlankQueryChecksOffNothing) {
    LifeListsService lists(*store);
    lists.add_items("grocery", {"milk"});
    // The quotes in the reply are empty, so the two spaces were trimmed before the query was
    // quoted.
    EXPECT_EQ(lists.check_off("grocery", "  "), "I couldn't find “” on your grocery list.");
    EXPECT_EQ(open_bodies(*store, "grocery"), std::vector<std::string>{"milk"});
}

TEST_F(LifeListSentences, ShowsAtMostEightyItems) {
    LifeListsService lists(*store);
    // Items go straight into the store, numbered 0 to 99, so the number in a body is also its
    // expected place in the list.
    for (int i = 0; i < 100; ++i)
        add_list_item(*store, "grocery", "item " + std::to_string(i));
    // With no argument, show falls back to the grocery list.
    std::string shown = lists.show();
    // The heading counts them all; the lines show 80 and say how many more there are.
    EXPECT_EQ(shown.substr(0, shown.find('\n')), "Grocery list (100):");
    // Numbering starts at 0, so "item 79" is the eightieth line, and 100 - 80 leaves the 20 in the
    // closing line.
    EXPECT_NE(shown.find("\n• item 79\n… and 20 more."), std::string::npos) << shown;
    EXPECT_EQ(shown.find("item 80"), std::string::npos);
    // One heading, 80 items and the closing line make 82 lines, hence 81 breaks and none after the
    // last line.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 81);
}

// The heading's count is kept by the database rather than counted at each reading: it stays the
// count of open items through every kind of change, costs the same for four thousand items as
// for twenty, and is counted afresh for a file written before the counts were kept.
TEST_F(LifeListSentences, TheHeadingCountIsKeptExactAndReadWithoutCountingTheItems) {
    // The yardstick for count_open_items: it counts the rows afresh at each call and does not
    // touch the kept counts.
    auto exact = [&](std::string_view list) {
        return std::stoi(scalar("SELECT count(*) FROM life_list_items WHERE done = 0 AND list_name = '" +
                                std::string(list) + "'"));
    };
    // Both lists are compared after each step, since a change to one list, or a move between them,
    // could upset the count of the other.
    auto check = [&](const char* after) {
        for (const char* list : {"grocery", "errands"})
            EXPECT_EQ(count_open_items(*store, list), exact(list)) << list << " after " << after;
    };
    // The ids are used by position further down: ids[0] stands for milk and ids[2] for bread.
    // Grocery starts with 4 open items and errands with 2.
    const std::vector<std::int64_t> ids = add_list_items(*store, "grocery", {"milk", "eggs", "bread", "soap"});
    add_list_items(*store, "errands", {"post office", "bank"});
    check("adding");
    ASSERT_TRUE(complete_list_item_id(*store, ids[0]));
    // A repeat that lowered the count again would put grocery at 2 here, while 3 items are still
    // open.
    EXPECT_FALSE(complete_list_item_id(*store, ids[0]));  // already done: no change
    complete_list_item(*store, "grocery", "eggs");
    check("checking off");
    // Milk is already done, so deleting it must leave the count at 2. Deleting bread, which is
    // open, takes it to 1, with soap left.
    delete_list_item(*store, ids[0]);  // a done item
    delete_list_item(*store, ids[2]);  // an open one
    check("deleting");
    {
        // The connection is used directly here, so the store's lock is held for the length of the
        // block.
        auto lock = store->lock();
        // These statements bypass the store's functions, so the count has to follow the rows
        // themselves. Soap moves and takes grocery from 1 to 0 and errands from 2 to 3; reopening
        // eggs brings grocery back to 1; the keys arrive already done and must not raise errands
        // above 3.
        store->connection().exec("UPDATE life_list_items SET list_name = 'errands' WHERE body = 'soap'");
        store->connection().exec("UPDATE life_list_items SET done = 0 WHERE body = 'eggs'");
        store->connection().exec(
            "INSERT INTO life_list_items (list_name, body, done, created_at) VALUES ('errands', 'keys', 1, '')");
    }
    check("changes made elsewhere (the phone, undo)");
    clear_completed_list_items(*store, "grocery");
    check("clearing the done items");
    clear_list_items(*store, "errands");
    check("clearing a list");
    // A list without items reads as 0, not as an error.
    EXPECT_EQ(count_open_items(*store, "camping"), 0);

    // A file from before the counts: they are counted when it is first opened.
    add_list_items(*store, "grocery", {"tea", "rice"});
    {
        auto lock = store->lock();
        // Emptying the counts and setting the version back to 0 makes the file look as if it came
        // from before the counts. The item rows stay, and the new counts have to be built from
        // them.
        store->connection().exec("DELETE FROM life_list_counts");
        store->connection().exec("PRAGMA user_version = 0");
    }
    // The right side is evaluated first, so the new store opens the file while the old one is
    // still alive; the old one is destroyed on assignment.
    store = std::make_unique<Store>(dir / "tavrin.db");
    check("opening a file from before the counts");
    // The three are eggs, tea and rice. The fixed number also shows that the items themselves came
    // through the reopening, which comparing two counts would not.
    EXPECT_EQ(count_open_items(*store, "grocery"), 3);

    // Reading the count visits the same rows however long the list is.
    testing::TempDir other;
    Store large(other / "tavrin.db");
    std::vector<std::string> many(4000, "item");
    add_list_items(large, "grocery", many);
    // The counter lives just around the one call, so steps from filling the list are left out.
    // Comparing steps instead of time keeps the result independent of the machine's speed.
    auto steps = [](Store& s) {
        auto lock = s.lock();
        testing::StatementSteps counter(s.connection());
        count_open_items(s, "grocery");
        return counter.take();
    };
    // 4000 open items on one side and 3 on the other: a count that walked the rows would differ
    // widely.
    EXPECT_EQ(steps(large), steps(*store));
}

TEST_F(LifeListSentences, ItemsPutOnATodoListBeforeAreStillShown) {
    add_list_item(*store, "todo", "milk");
    LifeListsService lists(*store);
    EXPECT_EQ(lists.parse_and_handle("show my to do list"), "Todo list (1):\n• milk");
    EXPECT_EQ(lists.parse_and_handle("add stamps to my to do list"), std::nullopt);
}

TEST_F(LifeListSentences, AddItemsDirectly) {
    LifeListsService lists(*store);
    // The list name is normalized here as well, and items are stripped of surrounding blanks. The
    // empty text and the one made of bullets and punctuation come down to nothing and are dropped
    // without a word in the reply.
    EXPECT_EQ(lists.add_items("Chores list", {"  dishes ", "", "\t-•.,"}),
              "Added to your chores list: dishes.");
    // The hint is a fixed text: it speaks of the grocery list although chores was asked for.
    EXPECT_EQ(lists.add_items("chores", {}),
              "What should I add? Try: “add milk and eggs to the grocery list”.");
    std::vector<std::string> nine;
    // The loop stops before 'j' and so gives nine one-letter items, one more than a reply names.
    // That leaves 'j' new for the calls below.
    for (char c = 'a'; c < 'j'; ++c)
        nine.emplace_back(1, c);
    EXPECT_EQ(lists.add_items("", nine),
              "Added to your grocery list: a, b, c, d, e, f, g, h (+1 more).");
    // What is open on the list already is not added again, nor twice from one sentence.
    EXPECT_EQ(lists.add_items("grocery", {"A", "j", "j", "B"}),
              "Added to your grocery list: j. Already on it: A, B.");
    EXPECT_EQ(lists.add_items("grocery", {"j"}), "j is already on your grocery list.");
    EXPECT_EQ(lists.add_items("grocery", {"a", "J"}), "a and J are already on your grocery list.");
    EXPECT_EQ(lists.show("to do"),
              "Your todo list is empty. Try: “add milk, bread, and apples to the todo list”.");
}

// The items of one sentence are saved together or not at all: one that the database refuses
// leaves none of the others behind.
TEST_F(LifeListSentences, SeveralItemsAreSavedTogetherOrNotAtAll) {
    {
        auto lock = store->lock();
        // The trigger refuses one body and lets others through. Glue stands in the middle of the
        // sentence, so there is an item before it to take back and one after it that must not be
        // saved either.
        store->connection().exec(
            "CREATE TRIGGER refuse_glue BEFORE INSERT ON life_list_items WHEN NEW.body = 'glue' "
            "BEGIN SELECT RAISE(ABORT, 'glue is refused'); END");
    }
    LifeListsService lists(*store);
    // The database error reaches the caller as a StoreError and is not turned into a reply.
    EXPECT_THROW(lists.parse_and_handle("add milk, glue and eggs to the grocery list"), StoreError);
    EXPECT_TRUE(list_open_items(*store, "grocery").empty());
    // The trigger is still in place, but no item is glue now. Both items are reported as added, so
    // the failed attempt left neither rows behind nor a store that refuses further writes.
    EXPECT_EQ(*lists.parse_and_handle("add milk and eggs to the grocery list"),
              "Added to your grocery list: milk, eggs.");
    EXPECT_EQ(list_open_items(*store, "grocery").size(), 2u);
}

}  // namespace
}  // namespace tavrin
