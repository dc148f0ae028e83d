#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/sentence_template.hpp"

namespace tavrin {
namespace {

using Slots = std::map<std::string, std::string>;

struct Case {
    std::string pattern;
    std::string utterance;
    std::optional<Slots> expected;  // absent: no match
};

// The slots a match found, by name, for the names the case expects.
Slots read(const TemplateMatch& match, const Slots& names) {
    Slots out;
    for (const auto& [name, unused] : names)
        if (match.has(name)) out[name] = match[name];
    return out;
}

TEST(SentenceTemplate, MatchesWholeUtterancesWordByWord) {
    const std::vector<Case> cases{
        // Literal words, the whole utterance only.
        {"show bills", "show bills", Slots{}},
        {"show bills", "show bills now", std::nullopt},
        {"show bills", "please show bills", std::nullopt},
        {"show bills", "show", std::nullopt},
        // Edge punctuation and extra spaces do not count; inner apostrophes do.
        {"what's on my list", "  what's   on my list?! ", Slots{}},
        {"what's on my list", "what’s on my list", Slots{}},
        {"what's on my list", "whats on my list", std::nullopt},
        // Alternatives, several words each, and an empty one.
        {"(show|read me|tell me) my bills", "read me my bills", Slots{}},
        {"(show|read me|tell me) my bills", "tell my bills", std::nullopt},
        {"(the|) list", "list", Slots{}},
        // Optional words, taken when they fit, skipped when not.
        {"[please] show [my|the] bills", "show bills", Slots{}},
        {"[please] show [my|the] bills", "please show the bills", Slots{}},
        {"[please] show [my|the] bills", "please show my the bills", std::nullopt},
        // Slots take as few words as let the rest match, and keep inner punctuation.
        {"(add|put) {item} (to|on) [my|the] {list} [list]",
         "add milk, bread and eggs to the grocery list",
         Slots{{"item", "milk, bread and eggs"}, {"list", "grocery"}}},
        {"(add|put) {item} (to|on) [my|the] {list} [list]", "put eggs on my groceries.",
         Slots{{"item", "eggs"}, {"list", "groceries"}}},
        {"(add|put) {item} (to|on) [my|the] {list} [list]", "put the dvd on to the shelf list",
         Slots{{"item", "the dvd"}, {"list", "to the shelf"}}},
        {"(add|put) {item} (to|on) [my|the] {list} [list]", "add to the list", std::nullopt},
        {"is {item} on [my|the] {list} [list]", "is oat milk on the shopping list?",
         Slots{{"item", "oat milk"}, {"list", "shopping"}}},
        // A slot needs at least one word.
        {"remind me to {task}", "remind me to", std::nullopt},
        {"remind me [to] {task}", "remind me to", Slots{{"task", "to"}}},
        // Nested groups.
        {"[(can|could) you] (make|set) [a|an] reminder [(to|for)] {task}",
         "could you set a reminder for the dentist", Slots{{"task", "the dentist"}}},
        {"[(can|could) you] (make|set) [a|an] reminder [(to|for)] {task}", "make reminder call mom",
         Slots{{"task", "call mom"}}},
        // Non-ASCII words compare as they are.
        {"add {item} to the épicerie list", "add crème fraîche to the épicerie list",
         Slots{{"item", "crème fraîche"}}},
        {"{anything}", "", std::nullopt},
        {"[a]", "", Slots{}},
    };
    for (const Case& c : cases) {
        SentenceTemplate sentence(c.pattern);
        auto found = sentence.match(c.utterance);
        ASSERT_EQ(found.has_value(), c.expected.has_value()) << c.pattern << " / " << c.utterance;
        if (found) {
            EXPECT_EQ(read(*found, *c.expected), *c.expected) << c.pattern << " / " << c.utterance;
        }
    }
}

TEST(SentenceTemplate, BadPatternsAreNamed) {
    for (const char* pattern : {"(add|put milk", "[my list", "add {item", "add {} to", "add {a b}",
                                "{x} and {x}", "add } milk", "add milk)", "add ] milk"}) {
        try {
            SentenceTemplate sentence(pattern);
            ADD_FAILURE() << "accepted: " << pattern;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("Template"), std::string::npos) << e.what();
        }
    }
}

TEST(SentenceTemplate, LongInputEndsWithoutBacktrackingWithoutEnd) {
    // Many slots over 100 KB of the same word: each (state, word) pair is tried once at most.
    std::string text;
    while (text.size() < 100 * 1024)
        text += "milk ";
    SentenceTemplate slots("{a} milk {b} milk {c} milk {d} bread");
    EXPECT_FALSE(slots.match(text).has_value());
    SentenceTemplate ending("{a} milk {b}");
    auto found = ending.match(text);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ((*found)["a"], "milk");
}

enum class Intent { show, add, ask };

TEST(TemplateTable, FirstAcceptedRowWins) {
    const TemplateTable<Intent> table{
        {Intent::ask, "is {item} on [my|the] {list} list"},
        {Intent::add, "(add|put) {item} (to|on) [my|the] {list} list"},
        {Intent::show, "(show|read) [my|the] {list} list"},
        {Intent::show, "{list} list"},
    };
    auto hit = table.match("put eggs on the grocery list");
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->intent, Intent::add);
    EXPECT_EQ(hit->slots["item"], "eggs");

    hit = table.match("show my packing list");
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->intent, Intent::show);
    EXPECT_EQ(hit->slots["list"], "packing");

    // A row the caller refuses passes the sentence on to the next rows.
    hit = table.match("show my packing list", [](Intent intent, const TemplateMatch& m) {
        return intent != Intent::show || m["list"] != "packing";
    });
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->slots["list"], "show my packing");
    EXPECT_FALSE(table.match("spell water"));
}

TEST(UtteranceForms, CourtesyAndQuestions) {
    const std::vector<std::pair<std::string, std::string>> courtesy{
        {"please add milk", "add milk"},
        {"can you add milk please", "add milk"},
        {"could you please remind me to call mom", "remind me to call mom"},
        {"hey tavrin, would you mind showing my list?", "showing my list"},
        {"can you spell water", "spell water"},
        {"please", "please"},
        {"what's next", "what's next"},
        {"", ""},
    };
    for (const auto& [in, out] : courtesy)
        EXPECT_EQ(without_courtesy(in), out) << in;

    for (const char* question : {"what's on my list", "when's the gas bill due",
                                 "can you spell water", "do i need shots for a trip to vietnam",
                                 "is milk on the list", "how much water should i drink",
                                 "did i put bread on my shopping list", "who's playing tonight"})
        EXPECT_TRUE(is_question(question)) << question;
    for (const char* command : {"add milk", "remind me to call", "log water", "we're out of eggs",
                                "whatsapp hello", "drank 2 glasses", "showing", ""})
        EXPECT_FALSE(is_question(command)) << command;
}

// One utterance is cut into words once for all the tables that look at it; a cutting still in
// use outlives the texts cut after it.
TEST(TemplateWords, SharedCuttingsAreKeptPerText) {
    auto first = TemplateWords::shared("Add milk, please!");
    EXPECT_EQ(TemplateWords::shared("Add milk, please!"), first);
    ASSERT_EQ(first->size(), 3u);
    EXPECT_EQ(first->words()[1].key, "milk");
    for (int i = 0; i < 10; ++i)
        EXPECT_NE(TemplateWords::shared("text " + std::to_string(i)), first);
    EXPECT_EQ(first->words()[2].key, "please");
    EXPECT_EQ(first->text(), "Add milk, please!");
    // Courtesy is worked out the same way every time, however often it is asked.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(without_courtesy("could you please add milk"), "add milk");
        EXPECT_EQ(without_courtesy("please"), "please");
    }
}

}  // namespace
}  // namespace tavrin
