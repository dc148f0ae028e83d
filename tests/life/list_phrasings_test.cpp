// The ways different people ask about and change their lists, beyond the command forms: each
// sentence on a store that holds a grocery list (milk, bread, fries), an errands list (stamps)
// and a camping gear list (tent).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "db/store.hpp"
#include "life/list_table.hpp"
#include "life/lists.hpp"
#include "support/temp_dir.hpp"

namespace tavrin {
namespace {

// Replies are compared whole, so the heading, the count, the bullets and the order of the items
// all matter here.
constexpr const char* kGrocery = "Grocery list (3):\n• milk\n• bread\n• fries";

// One sentence with what it must answer and leave behind. A row that gives just the sentence and
// the reply also asserts, through the defaults, that the grocery list did not change.
struct Phrasing {
    std::string said;
    // No value means that the service does not take the sentence as its own, which differs from
    // answering with some text.
    std::optional<std::string> reply;
    std::string list = "grocery";  // the list to inspect afterwards
    // The default repeats the groceries that run() adds, so the two must change together. A row
    // that names another list has to give its items too; an explicit {} there means an empty list
    // and does not fall back to this default.
    std::vector<std::string> open = {"milk", "bread", "fries"};
};

// Reads the table directly, so a reply that claims a change is checked against what was stored.
// The order is kept, and comparing the vectors makes it count.
std::vector<std::string> open_items(Store& store, const std::string& list) {
    std::vector<std::string> out;
    for (const ListItem& item : list_open_items(store, list))
        out.push_back(item.body);
    return out;
}

// Builds a new store for every sentence, so a row that adds or removes an item cannot affect the
// next one and rows can be reordered freely.
void run(const std::vector<Phrasing>& cases) {
    for (const Phrasing& c : cases) {
        // Declared before the store, so the store is destroyed first and the directory that holds
        // its database goes after it.
        testing::TempDir dir;
        Store store(dir / "t.db");
        add_list_items(store, "grocery", {"milk", "bread", "fries"});
        add_list_item(store, "errands", "stamps");
        // A name of two words, which shows whether the whole name is taken from a sentence and not
        // just the word next to "list".
        add_list_item(store, "camping gear", "tent");
        LifeListsService lists(store);
        // The sentence must be handled before the list is read below, since that check is about
        // its effect.
        EXPECT_EQ(lists.parse_and_handle(c.said), c.reply) << c.said;
        EXPECT_EQ(open_items(store, c.list), c.open) << c.said;
    }
}

// Asking must not change anything. "have i added eggs to the shopping list yet" holds the words of
// an add command, yet eggs must not appear afterwards. The errands and camping rows keep the
// default list, so for them the check afterwards is on the groceries.
TEST(ListPhrasings, IsAnItemOnAList) {
    run({
        {"did i put bread on my shopping list", "Yes — your grocery list has bread."},
        {"Did we add MILK to the grocery list?", "Yes — your grocery list has milk."},
        {"is milk on the grocery list", "Yes — your grocery list has milk."},
        {"is there any milk on my groceries", "Yes — your grocery list has milk."},
        {"are the fries on our shopping list", "Yes — your grocery list has fries."},
        {"is bread already on the list", "Yes — your grocery list has bread."},
        {"have i added eggs to the shopping list yet", "No — “eggs” isn't on your grocery list."},
        {"do we have butter on the grocery list", "No — “butter” isn't on your grocery list."},
        {"does my shopping list have bread", "Yes — your grocery list has bread."},
        {"does the grocery list include cheese", "No — “cheese” isn't on your grocery list."},
        {"check if stamps are on my errands list", "Yes — your errands list has stamps."},
        {"is the tent on my camping gear list", "Yes — your camping gear list has tent."},
        {"can you tell me if milk is on the list", "Yes — your grocery list has milk."},
    });
}

TEST(ListPhrasings, WhatIsOnAList) {
    run({
        {"what's on my shopping list", kGrocery},
        {"whats on my groceries", kGrocery},
        {"what is on my grocery list?", kGrocery},
        {"what's my shopping list", kGrocery},
        {"what's on the list", kGrocery},
        {"what items are on the shopping list", kGrocery},
        {"what do we need from the store", kGrocery},
        {"what do i need to buy", kGrocery},
        {"tell me what's on my grocery list", kGrocery},
        {"read me the shopping list", kGrocery},
        {"show the grocery list", kGrocery},
        {"pull up my groceries", kGrocery},
        {"can you check my shopping list", kGrocery},
        {"my shopping list", kGrocery},
        {"groceries", kGrocery},
        {"what's on my errands list", "Errands list (1):\n• stamps"},
        {"read me my errands", "Errands list (1):\n• stamps"},
        {"show me my camping gear list", "Camping Gear list (1):\n• tent"},
    });
}

// Statements of need go to the grocery list without naming it. Leading articles are dropped ("a
// lantern" is stored as lantern), "that" and "them" stand for the item named earlier in the
// sentence, and the misspelled "shoping lisr" still finds the list. Stamps are on the errands list
// already, so that row expects a different reply and no second copy.
TEST(ListPhrasings, PuttingItemsOnAList) {
    // New items go to the end, after the three that were there.
    const std::vector<std::string> with_eggs{"milk", "bread", "fries", "eggs"};
    run({
        {"we're out of eggs", "Added to your grocery list: eggs.", "grocery", with_eggs},
        {"We are almost out of eggs.", "Added to your grocery list: eggs.", "grocery", with_eggs},
        {"we ran out of eggs", "Added to your grocery list: eggs.", "grocery", with_eggs},
        {"i'm running low on eggs", "Added to your grocery list: eggs.", "grocery", with_eggs},
        {"I need to buy batteries",
         "Added to your grocery list: batteries.",
         "grocery",
         {"milk", "bread", "fries", "batteries"}},
        {"we have to pick up eggs and butter",
         "Added to your grocery list: eggs, butter.",
         "grocery",
         {"milk", "bread", "fries", "eggs", "butter"}},
        {"put eggs on the list", "Added to your grocery list: eggs.", "grocery", with_eggs},
        {"put the eggs on my shopping list", "Added to your grocery list: eggs.", "grocery",
         with_eggs},
        {"please add eggs to my groceries", "Added to your grocery list: eggs.", "grocery",
         with_eggs},
        {"can you add eggs to the list", "Added to your grocery list: eggs.", "grocery", with_eggs},
        {"stick eggs on the shopping list", "Added to your grocery list: eggs.", "grocery",
         with_eggs},
        {"write down eggs on the grocery list", "Added to your grocery list: eggs.", "grocery",
         with_eggs},
        {"i need eggs from the store", "Added to your grocery list: eggs.", "grocery", with_eggs},
        {"add a lantern to my camping gear list",
         "Added to your camping gear list: lantern.",
         "camping gear",
         {"tent", "lantern"}},
        {"put stamps on the errands list",
         "stamps is already on your errands list.",
         "errands",
         {"stamps"}},
        {"I'm out of apples, add that to my list", "Added to your grocery list: apples.",
         "grocery", {"milk", "bread", "fries", "apples"}},
        {"we're out of eggs so please put them on the shopping list",
         "Added to your grocery list: eggs.", "grocery", with_eggs},
        {"add eggs to shoping lisr", "Added to your grocery list: eggs.", "grocery", with_eggs},
        {"add some more eggs please to the list for shopping",
         "Added to your grocery list: eggs.", "grocery", with_eggs},
        {"put eggs on my groceries too", "Added to your grocery list: eggs.", "grocery",
         with_eggs},
    });
}

// The verb decides what happens: "remove" and "cross off" check an item off, while "delete" and
// "take off" delete it and offer an undo. Both leave the same open items, so in these rows the
// reply alone tells them apart. The pickles row finds no match and expects the default list
// untouched.
TEST(ListPhrasings, TakingItemsOff) {
    const std::vector<std::string> without_fries{"milk", "bread"};
    run({
        {"remove the fries from my shopping list", "Checked off: fries", "grocery", without_fries},
        // Deleting takes the item off the list without checking it off.
        {"delete fries from the grocery list",
         "Deleted from your grocery list: fries. Say “undo” to take it back.", "grocery",
         without_fries},
        {"take the fries off my list",
         "Deleted from your grocery list: fries. Say “undo” to take it back.", "grocery",
         without_fries},
        {"cross fries off the shopping list", "Checked off: fries", "grocery", without_fries},
        {"cross off the fries on my groceries", "Checked off: fries", "grocery", without_fries},
        {"remove stamps from my errands list", "Checked off: stamps", "errands", {}},
        {"remove pickles from my shopping list", "I couldn't find “pickles” on your grocery list."},
    });
}

// Sentences that mention a list, or sound like one, and are not about one: no reply, no change.
TEST(ListPhrasings, NotListSentences) {
    // Many rows are one step from a real command: "we're out of time" against "we're out of eggs",
    // or "do we need milk" against "what do we need from the store". The to-do and chores rows
    // expect an empty list under that name, which shows that nothing was stored there while the
    // sentence was declined.
    run({
        {"do i have anything on my calendar on january 1st", std::nullopt},
        {"is there a meeting on my calendar", std::nullopt},
        {"what's on my calendar", std::nullopt},
        {"tell me my reminders", std::nullopt},
        {"add dentist appointment to my calendar", std::nullopt},
        {"add trip to Rome", std::nullopt},
        {"put my workout playlist on", std::nullopt},
        {"did i buy milk", std::nullopt},
        {"can you buy eggs for me", std::nullopt},
        {"who sang we need a resolution", std::nullopt},
        {"do we need milk", std::nullopt},
        {"should i pick up the kids", std::nullopt},
        {"i need a reminder for the dentist", std::nullopt},
        // The to-do list is the open tasks.
        {"what's on my to do list", std::nullopt, "todo", {}},
        {"read back my to do list", std::nullopt, "todo", {}},
        {"put laundry on my chores", std::nullopt, "chores", {}},
        {"clear out my whole to do list", std::nullopt, "todo", {}},
        {"I'm out of here", std::nullopt},
        {"we're out of time", std::nullopt},
        {"i'm out of my mind", std::nullopt},
    });
}

}  // namespace
}  // namespace tavrin
