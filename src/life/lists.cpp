#include "life/lists.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "commands/sentence_template.hpp"
#include "db/store.hpp"
#include "life/list_table.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace tavrin {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 15> LIST_ALIASES{{
    {"grocery", "grocery"},
    {"groceries", "grocery"},
    {"shopping", "grocery"},
    {"food", "grocery"},
    {"errand", "errands"},
    {"errands", "errands"},
    {"todo", "todo"},
    {"to-do", "todo"},
    {"to do", "todo"},
    {"packing", "packing"},
    {"pack", "packing"},
    {"chores", "chores"},
    {"chore", "chores"},
    {"home", "home"},
    {"household", "home"},
}};

constexpr std::string_view kItemEdge = " .-•,\t";
constexpr std::size_t kShownItems = 8;

// Each space-separated word with its first letter in capitals: "camping gear" -> "Camping Gear".
std::string capitalise_words(std::string_view text) {
    std::vector<std::string> words = split(text, " ");
    for (std::string& word : words) {
        if (word.empty()) continue;
        const std::size_t width = code_point_width(word, 0);
        word = to_upper(std::string_view(word).substr(0, width)) + word.substr(width);
    }
    return join(words, " ");
}

// What the sentences below ask for.
enum class ListIntent {
    has_item,
    show,
    add,
    take_off,
    delete_item,
    take_off_any,
    delete_any,
    clear,
    clear_done
};

// The ways people ask about and change a list. {list} is a list's name as said, with or without
// the word "list" ("shopping list", "groceries", "the list"); {items} is one or more items.
const TemplateTable<ListIntent>& list_sentences() {
    static const TemplateTable<ListIntent> table{
        // Is an item on a list.
        {ListIntent::has_item,
         "(is|are) [there] [any|some] {item} [already|still] (on|in) [my|our|the] {list}"},
        {ListIntent::has_item,
         "(did|have|had) (i|we|you) [already] "
         "(put|add|added|write|written|wrote|get|got|jot|jotted) [down] {item} "
         "[down] (on|to|onto|in) [my|our|the] {list} [yet|already]"},
        {ListIntent::has_item,
         "(do|does) (i|we|it) [already] (have|list) {item} (on|in) [my|our|the] {list}"},
        {ListIntent::has_item, "(does|do) [my|our|the] {list} (have|contain|include) {item}"},
        {ListIntent::has_item,
         "(check|see|tell me|let me know) (if|whether) {item} (is|are) [already|still] (on|in) "
         "[my|our|the] {list}"},
        // Emptying a list: every item, or the ones checked off.
        {ListIntent::clear_done,
         "(clear|remove|delete|empty) [out] [all] [the] (done|completed|checked off|checked-off|"
         "crossed off|ticked off|bought|finished) (items|things|ones|stuff|entries) (from|on|off|"
         "in|of) [my|our|the] {list}"},
        {ListIntent::clear,
         "(clear|empty|wipe|clean|reset) [out|off] [my|our|the] [whole|entire|complete] {list}"},
        {ListIntent::clear,
         "(delete|remove|erase|clear) (everything|all items|all the items|all the things|"
         "all the stuff|all) (from|on|off|in) [my|our|the] [whole|entire] {list}"},
        // What is on a list.
        {ListIntent::show, "(what's|whats|what is) [my|our] {list}"},
        {ListIntent::show,
         "(what's|whats|what is|what are) [the items|the things] (on|in) [my|our] {list}"},
        {ListIntent::show, "(what's|whats|what is) on the list"},
        {ListIntent::show, "what (items|things) are (on|in) [my|our|the] {list}"},
        {ListIntent::show, "what do (i|we) (have|need) on [my|our|the] {list}"},
        {ListIntent::show,
         "what do (i|we) need (from|at) the (store|supermarket|grocery store|shop)"},
        {ListIntent::show,
         "what do (i|we) (need|have) to (buy|pick up|get) [at the store|from the store]"},
        {ListIntent::show,
         "(tell me|read me|read out|read back|give me|show me|show|read|open|pull up|bring "
         "up|display|see|check|go through|go over|list) [what's on|whats on|"
         "what is on|what's in|the items on|everything on|back] [my|our|the] {list} "
         "[to me|for me|out|out loud|aloud|please]"},
        {ListIntent::show, "[my|our] (groceries|grocery list|shopping list|shopping)"},
        // Putting items on a list; the sentences that say which list come first.
        {ListIntent::add,
         "(we're|were|we are|i'm|im|i am) [all|almost|nearly|completely] (out of|low on) "
         "{items} [,] [so|and] [please|can you|could you] (add|put) (that|it|them|those|some|more) "
         "(to|on|onto) [my|our|the] {list}"},
        {ListIntent::add,
         "(we're|were|we are|i'm|im|i am) [all|almost|nearly|completely] (out of|low on) {items}"},
        {ListIntent::add, "(we're|were|we are|i'm|im|i am) running (out of|low on) {items}"},
        {ListIntent::add, "(we|i) [just|have|have just|'ve] (ran|run|are running) out of {items}"},
        {ListIntent::add, "(we've|i've) [just] run out of {items}"},
        {ListIntent::add, "there's no {items} left"},
        {ListIntent::add, "(i|we) (need|have|got|gotta) to (buy|pick up|grab) {items}"},
        {ListIntent::add, "(i|we) (need|gotta) (buy|pick up|grab) {items}"},
        {ListIntent::add, "(i|we) need {items} from the (store|supermarket|shop|grocery store)"},
        {ListIntent::add, "(i|we) should (buy|pick up|grab) {items}"},
        {ListIntent::add, "don't let me forget (to buy|to pick up) {items}"},
        {ListIntent::add,
         "(jot down|write down|put|add|stick|throw|write|jot|pop|place|include|toss) {items} "
         "(on to|onto|on|to|into|in|for) [my|our|the] {list}"},
        {ListIntent::add, "(put|add|write) down {items} (on|for|in) [my|our|the] {list}"},
        {ListIntent::add, "(my|our|the) {list} needs {items}"},
        {ListIntent::add, "(add|put) (to|on|onto) [my|our|the] {list} list [:|-] {items}"},
        // Deleting an item: it leaves the list instead of being checked off.
        {ListIntent::delete_item,
         "(delete|erase|drop) {item} (from|off|off of) [my|our|the] {list}"},
        {ListIntent::delete_item, "take {item} (off|off of|out of|from) [my|our|the] {list}"},
        {ListIntent::delete_item, "take off {item} (from|on) [my|our|the] {list}"},
        {ListIntent::delete_any,
         "(delete|erase|drop) {item} (from|off|off of) [all] [of] (my|our|the) lists"},
        // Checking an item off a list.
        {ListIntent::take_off, "remove {item} (from|off|off of) [my|our|the] {list}"},
        {ListIntent::take_off,
         "(cross|scratch|strike|tick|check) off {item} (from|on|off) [my|our|the] {list}"},
        {ListIntent::take_off,
         "(cross|scratch|strike|tick|check) {item} off [of] [my|our|the] {list}"},
        {ListIntent::take_off_any, "(cross|scratch|strike|tick) off {item}"},
        {ListIntent::take_off_any, "(cross|scratch|strike|tick) {item} off"},
        {ListIntent::take_off,
         "(i|we) [just|already] (got|bought|picked up|grabbed) {item} (from|on|off) "
         "[my|our|the] {list}"},
        {ListIntent::take_off,
         "(got|bought|picked up|grabbed) {item} (from|on|off) [my|our|the] {list}"},
    };
    return table;
}

// Words that never make up a list's own name: "to the shelf list" is no list.
bool plain_list_name(std::string_view name) {
    static constexpr std::array<std::string_view, 22> kLinkWords{
        "the", "my", "our",  "a",  "an", "to",   "on",   "in", "of",  "for",  "from",
        "and", "or", "with", "at", "by", "show", "what", "is", "are", "list", "lists"};
    const std::vector<std::string> words = split(trim(name), " ");
    if (words.empty() || words.size() > 3) return false;
    for (const std::string& word : words)
        if (word.empty() ||
            std::find(kLinkWords.begin(), kLinkWords.end(), word) != kLinkWords.end())
            return false;
    return true;
}

// Whether two words differ by one letter changed, added, dropped or two neighbours swapped.
bool one_slip_apart(std::string_view a, std::string_view b) {
    if (a.size() > b.size()) std::swap(a, b);
    if (b.size() - a.size() > 1) return false;
    std::size_t i = 0;
    while (i < a.size() && a[i] == b[i])
        ++i;
    if (i == a.size()) return b.size() == a.size() + 1;  // one letter added at the end
    if (a.size() == b.size()) {
        if (a.substr(i + 1) == b.substr(i + 1)) return true;  // one changed
        return i + 1 < a.size() && a[i] == b[i + 1] && a[i + 1] == b[i] &&
               a.substr(i + 2) == b.substr(i + 2);  // two swapped
    }
    return a.substr(i) == b.substr(i + 1);  // one added
}

// A word of a list's name as meant when typed with one slip: "shoping" is "shopping", "lisr"
// is "list". Short words other than "list" are taken as typed: a slip there makes a new word.
std::string meant_word(const std::string& word) {
    static constexpr std::array<std::string_view, 10> kNames{
        "shopping", "grocery", "groceries", "errands", "packing",
        "chores",   "household", "todos", "things", "list"};
    static constexpr std::array<std::string_view, 6> kRealWords{"last", "lost", "lust",
                                                                "mist", "lest", "lint"};
    if (word.size() < 4 ||
        std::find(kRealWords.begin(), kRealWords.end(), word) != kRealWords.end())
        return word;
    if (word == "lists" || std::find(kNames.begin(), kNames.end(), word) != kNames.end())
        return word;
    for (std::string_view name : kNames)
        if ((name.size() >= 6 || name == "list") && one_slip_apart(word, name))
            return std::string(name);
    return word;
}

// The words people put before a list's name that are no part of it.
bool lead_word(std::string_view word) {
    static constexpr std::array<std::string_view, 11> kLead{
        "the", "my", "our", "your", "this", "that", "whole", "entire", "a", "an", "current"};
    return std::find(kLead.begin(), kLead.end(), word) != kLead.end();
}

// The names of the open tasks: a to-do list is the task list, not a list of its own.
bool names_tasks(std::string_view name) {
    static constexpr std::array<std::string_view, 16> kTaskNames{
        "todo",  "to do",       "to-do",         "todos",     "to dos",    "to-dos",
        "task",  "tasks",       "things to do",  "chores",    "chore",     "task list",
        "to do's", "to-do's",   "todo's",        "stuff to do"};
    return std::find(kTaskNames.begin(), kTaskNames.end(), name) != kTaskNames.end();
}

// The list a run of words names, or absent when the words are not a list's name: a known list
// with or without the word "list" ("groceries", "shopping list", "the list for shopping"),
// "list" alone (the grocery list), or up to three words followed by "list" ("camping gear
// list"). TASKS_LIST when the words name the to-do list.
constexpr std::string_view TASKS_LIST = "\x01tasks";

std::optional<std::string> named_list(std::string_view said) {
    std::vector<std::string> words;
    for (std::string& word : split(to_lower(trim(said)), " "))
        if (!word.empty()) words.push_back(meant_word(word));
    std::size_t first = 0;
    while (first < words.size() && lead_word(words[first]))
        ++first;
    words.erase(words.begin(), words.begin() + static_cast<long>(first));
    // And the words after it: "on my groceries too", "to the list for me".
    static constexpr std::array<std::string_view, 6> kTail{"too",    "please", "also",
                                                           "thanks", "now",    "again"};
    static constexpr std::array<std::string_view, 4> kTailPairs{"for me", "for us", "as well",
                                                                "thank you"};
    for (bool cut = true; cut && words.size() > 1;) {
        cut = false;
        if (std::find(kTail.begin(), kTail.end(), words.back()) != kTail.end()) {
            words.pop_back();
            cut = true;
        } else if (words.size() > 2 &&
                   std::find(kTailPairs.begin(), kTailPairs.end(),
                             words[words.size() - 2] + " " + words.back()) != kTailPairs.end()) {
            words.resize(words.size() - 2);
            cut = true;
        }
    }
    if (words.empty()) return std::nullopt;
    // "list for shopping", "list of things to do": the name after the word "list".
    if (words.size() > 2 && words[0] == "list" && (words[1] == "for" || words[1] == "of"))
        words = {words.begin() + 2, words.end()};
    bool said_list = false;
    if (words.size() > 1 && (words.back() == "list" || words.back() == "lists")) {
        words.pop_back();
        said_list = true;
    }
    const std::string name = join(words, " ");
    if (name == "list") return std::string("grocery");
    if (names_tasks(name)) return std::string(TASKS_LIST);
    for (const auto& [spoken, canonical] : LIST_ALIASES)
        if (name == spoken) return std::string(canonical);
    if (said_list && plain_list_name(name)) return LifeListsService::normalize_list(name);
    return std::nullopt;
}

// Words around an item that are no part of it: "the fries", "eggs please", "some more milk".
std::string bare_item(std::string_view said) {
    static const Regex article(R"(^(?:(?:the|a|an|some|any|my|our|more|extra)\s+)+)");
    static const Regex tail(
        R"((?:\s+(?:please|too|as well|again|for me|for us|thanks|thank you))+$)");
    std::string item = trim(said, " \t.,!?");
    item = trim(article.replace_all(item, ""));
    return trim(tail.replace_all(item, ""), " \t.,!?");
}

// What people are out of that no shop sells: "I'm out of here" adds nothing.
bool sold_in_shops(std::string_view item) {
    static constexpr std::array<std::string_view, 30> kNotGoods{
        "here",     "there",    "time",      "luck",     "ideas",   "patience", "options",
        "breath",   "it",       "this",      "that",     "mind",    "my mind",  "town",
        "office",   "the office", "control", "sorts",    "order",   "words",    "sight",
        "range",    "reach",    "touch",     "bed",      "shape",   "practice", "my league",
        "my depth", "energy"};
    const std::string lower = to_lower(item);
    return std::find(kNotGoods.begin(), kNotGoods.end(), lower) == kNotGoods.end();
}

// The items that answer a query best (see best_matches).
std::vector<ListItem> best_items(const std::vector<ListItem>& items, std::string_view query) {
    return best_matches(items, query, [](const ListItem& item) { return item.body; });
}

// The different texts among the items, in order (the same text on two items is one).
std::vector<std::string> distinct_texts(const std::vector<ListItem>& items) {
    std::vector<std::string> texts;
    std::vector<std::string> seen;
    for (const ListItem& item : items) {
        std::string key = to_lower(item.body);
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
        seen.push_back(std::move(key));
        texts.push_back(item.body);
    }
    return texts;
}

}  // namespace

LifeListsService::LifeListsService(Store& store) : store_(store) {}

std::string LifeListsService::normalize_list(std::string_view name) {
    static const Regex trailing_list(R"(\s+list$)");
    std::string key = trim(trailing_list.replace_all(to_lower(trim(name)), ""));
    for (const auto& [spoken, canonical] : LIST_ALIASES)
        if (key == spoken) return std::string(canonical);
    return key.empty() ? "grocery" : key;
}

std::vector<std::string> LifeListsService::split_items(std::string_view run) {
    static const Regex joiners(R"(\b(?:and|plus)\b)", Regex::kCaseBlind);
    static const Regex cuts(R"([,;\r\n]+)");
    std::string commas = cuts.replace_all(joiners.replace_all(run, ","), "\n");
    std::vector<std::string> items;
    for (const std::string& piece : split(commas, "\n")) {
        std::string item = trim(piece);
        if (!item.empty()) items.push_back(std::move(item));
    }
    return items;
}

namespace {

// The lists every household has, which exist before anything is put on them.
bool standing_list(std::string_view kind) {
    for (const auto& [spoken, canonical] : LIST_ALIASES)
        if (kind == canonical) return true;
    return false;
}

// "the first eight, (+n more)".
std::string shown_items(const std::vector<std::string>& items) {
    std::vector<std::string> first(
        items.begin(), items.begin() + static_cast<long>(std::min(items.size(), kShownItems)));
    std::string more = items.size() > kShownItems
                           ? " (+" + std::to_string(items.size() - kShownItems) + " more)"
                           : "";
    return join(first, ", ") + more;
}

std::string which_one(const std::string& kind, const std::vector<std::string>& texts) {
    return "Which one on your " + kind + " list: " + join_alternatives(texts) + "?";
}

constexpr int kWholeList = 100'000;

}  // namespace

std::string LifeListsService::add_items(std::string_view list_name,
                                        const std::vector<std::string>& items) {
    std::string kind = normalize_list(list_name);
    std::vector<std::string> clean;
    for (const std::string& item : items) {
        std::string body = trim(sanitize_utf8(item), kItemEdge);
        if (!body.empty()) clean.push_back(std::move(body));
    }
    if (clean.empty()) return "What should I add? Try: “add milk and eggs to the grocery list”.";

    // An item already open on the list is not added again, nor twice from one sentence. The
    // look and the additions are one transaction: the items are all saved, or none.
    std::vector<std::string> added;
    std::vector<std::string> already;
    store_.write([&] {
        added.clear();
        already.clear();
        std::vector<std::string> keys;
        for (const ListItem& open : list_open_items(store_, kind, kWholeList))
            keys.push_back(to_lower(open.body));
        for (const std::string& body : clean) {
            const std::string key = to_lower(body);
            if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
                const bool told = std::any_of(already.begin(), already.end(), [&](const auto& a) {
                    return to_lower(a) == key;
                });
                const bool new_here = std::any_of(added.begin(), added.end(), [&](const auto& a) {
                    return to_lower(a) == key;
                });
                if (!told && !new_here) already.push_back(body);
                continue;
            }
            keys.push_back(key);
            added.push_back(body);
        }
        add_list_items(store_, kind, added);
    });
    if (added.empty()) {
        if (already.size() == 1) return already.front() + " is already on your " + kind + " list.";
        return join_alternatives(already, " and ") + " are already on your " + kind + " list.";
    }
    std::string reply = "Added to your " + kind + " list: " + shown_items(added) + ".";
    if (!already.empty()) reply += " Already on it: " + join(already, ", ") + ".";
    return reply;
}

std::string LifeListsService::show(std::string_view list_name) {
    std::string kind = normalize_list(list_name);
    auto items = list_open_items(store_, kind, 80);
    if (items.empty()) {
        // A list nobody made is not shown as an empty one of that name.
        if (!standing_list(kind) && !list_in_use(store_, kind)) {
            const std::vector<std::string> names = lists_in_use(store_);
            if (names.empty())
                return "You have no " + kind +
                       " list. Try: “add milk, bread, and apples to the grocery list”.";
            return "You have no " + kind + " list. Your lists: " + join(names, ", ") + ".";
        }
        return "Your " + kind + " list is empty. Try: “add milk, bread, and apples to the " + kind +
               " list”.";
    }
    // The heading counts every open item; the lines show the first 80 of them.
    const int total = std::max(count_open_items(store_, kind), static_cast<int>(items.size()));
    std::string out = capitalise_words(kind) + " list (" + std::to_string(total) + "):";
    for (const ListItem& item : items)
        out += "\n• " + item.body;
    if (total > static_cast<int>(items.size()))
        out += "\n… and " + std::to_string(total - static_cast<int>(items.size())) + " more.";
    return out;
}

std::string LifeListsService::clear_done(std::string_view list_name) {
    std::string kind = normalize_list(list_name);
    int removed = clear_completed_list_items(store_, kind);
    return "Cleared " + std::to_string(removed) + " completed item(s) from your " + kind + " list.";
}

std::string LifeListsService::clear_list(std::string_view list_name) {
    std::string kind = normalize_list(list_name);
    std::vector<std::string> open;
    int removed = 0;
    store_.write([&] {
        open.clear();
        for (const ListItem& item : list_open_items(store_, kind, kWholeList))
            open.push_back(item.body);
        removed = clear_list_items(store_, kind);
    });
    if (open.empty()) {
        if (removed == 0) return "Your " + kind + " list is already empty.";
        return "Your " + kind + " list is empty now. Say “undo” to bring back what was on it.";
    }
    return "Cleared your " + kind + " list: " + shown_items(open) +
           ". Say “undo” to bring it back.";
}

std::string LifeListsService::check_off(std::string_view list_name, std::string_view query) {
    std::string kind = normalize_list(list_name);
    std::string wanted = trim(sanitize_utf8(query));
    // A blank query would match every item; it checks off nothing.
    const std::vector<ListItem> best = best_items(list_open_items(store_, kind, kWholeList), wanted);
    if (best.empty()) return "I couldn't find “" + wanted + "” on your " + kind + " list.";
    if (const auto texts = distinct_texts(best); texts.size() > 1) return which_one(kind, texts);
    const ListItem& item = best.back();  // of copies, the newest
    complete_list_item_id(store_, item.id);
    return "Checked off: " + item.body;
}

std::string LifeListsService::delete_item(std::string_view list_name, std::string_view query) {
    std::string kind = normalize_list(list_name);
    std::string wanted = trim(sanitize_utf8(query));
    const std::vector<ListItem> best = best_items(list_open_items(store_, kind, kWholeList), wanted);
    if (best.empty())
        return "I couldn't find “" + std::string(trim(query)) + "” on your " + kind + " list.";
    if (const auto texts = distinct_texts(best); texts.size() > 1) return which_one(kind, texts);
    const ListItem& item = best.back();
    delete_list_item(store_, item.id);
    return "Deleted from your " + kind + " list: " + item.body + ". Say “undo” to take it back.";
}

std::string LifeListsService::take_off_any(std::string_view query, bool remove) {
    std::string wanted = trim(sanitize_utf8(query));
    std::vector<ListItem> best;
    if (!wanted.empty()) best = best_items(open_items_matching(store_, wanted, 200), wanted);
    std::vector<std::string> lists;
    for (const ListItem& item : best)
        if (std::find(lists.begin(), lists.end(), item.list_name) == lists.end())
            lists.push_back(item.list_name);
    if (lists.empty()) return "I couldn't find “" + wanted + "” on your lists.";
    if (lists.size() > 1) {
        std::sort(lists.begin(), lists.end());
        return "Which list: " + join_alternatives(lists) + "?";
    }
    if (const auto texts = distinct_texts(best); texts.size() > 1)
        return which_one(lists.front(), texts);
    return remove ? delete_item(lists.front(), best.front().body)
                  : check_off(lists.front(), best.front().body);
}

std::string LifeListsService::has_item(std::string_view list_name, std::string_view query) {
    std::string kind = normalize_list(list_name);
    std::string wanted = trim(sanitize_utf8(query));
    const std::vector<std::string> found =
        distinct_texts(best_items(list_open_items(store_, kind, kWholeList), wanted));
    if (found.empty())
        return "No — “" + std::string(trim(query)) + "” isn't on your " + kind + " list.";
    return "Yes — your " + kind + " list has " + join(found, ", ") + ".";
}

namespace {

struct ListSentence {
    TemplateTable<ListIntent>::Hit hit;
    std::string list;
};

// Whether an add sentence that tells what ran out names things one buys.
bool names_goods(const TemplateMatch& m) {
    for (const std::string& item : LifeListsService::split_items(m["items"]))
        if (!sold_in_shops(bare_item(item))) return false;
    return true;
}

// The table's reading of a sentence (lower-cased, without courtesy), when it names a list of
// this service. A sentence about the to-do list is the tasks', and none of these.
std::optional<ListSentence> read_list_sentence(std::string_view text) {
    std::optional<std::string> list;
    auto hit = list_sentences().match(text, [&](ListIntent intent, const TemplateMatch& m) {
        if (intent == ListIntent::take_off_any || intent == ListIntent::delete_any) {
            list = std::string();  // whichever list holds the item
            return !bare_item(m["item"]).empty();
        }
        list = m.has("list") ? named_list(m["list"]) : std::optional<std::string>("grocery");
        if (!list || *list == TASKS_LIST) return false;
        if (intent == ListIntent::show || intent == ListIntent::clear ||
            intent == ListIntent::clear_done)
            return true;
        if (intent == ListIntent::add) {
            // An item that is only an article or a filler word names nothing.
            bool any = false;
            for (const std::string& item : LifeListsService::split_items(m["items"]))
                any = any || !bare_item(item).empty();
            return any && names_goods(m);
        }
        return !bare_item(m["item"]).empty();
    });
    if (!hit) return std::nullopt;
    return ListSentence{std::move(*hit), std::move(*list)};
}

// A sentence of several changes cut into its clauses: "take carrots off my list and add soda".
// One clause alone comes back as it was.
std::vector<std::string> clauses_of(const std::string& request) {
    static const Regex cut(
        R"(\s*,?\s+(?:and|then)\s+(?:then\s+|also\s+)?(?=(?:add|put|take|remove|delete|cross|tick|check|drop|scratch|strike)\s))");
    return split(cut.replace_all(request, "\x1f"), "\x1f");
}

// The reading of a clause that leaves its list unsaid, on the list another clause named.
std::optional<ListSentence> read_on_list(const std::string& clause, const std::string& list) {
    for (const char* link : {" to my ", " from my ", " off my ", " my ", " on my "}) {
        auto sentence = read_list_sentence(clause + link + list + " list");
        if (sentence && sentence->list == list) return sentence;
    }
    return std::nullopt;
}

// The list a rule below captured ("the shopping", "back my to do"), read as spoken.
std::optional<std::string> rule_list(std::string_view captured) {
    return named_list(std::string(trim(captured)) + " list");
}

}  // namespace

bool LifeListsService::takes_sentence(std::string_view text) {
    const std::string request = to_lower(without_courtesy(text));
    if (read_list_sentence(request)) return true;
    const std::vector<std::string> clauses = clauses_of(request);
    return clauses.size() > 1 && std::any_of(clauses.begin(), clauses.end(), [](const auto& c) {
               return read_list_sentence(c).has_value();
           });
}

std::string LifeListsService::carry_out(const std::string& list, int intent,
                                        const TemplateMatch& slots) {
    switch (static_cast<ListIntent>(intent)) {
        case ListIntent::has_item:
            return has_item(list, bare_item(slots["item"]));
        case ListIntent::show:
            return show(list);
        case ListIntent::clear:
            return clear_list(list);
        case ListIntent::clear_done:
            return clear_done(list);
        case ListIntent::add: {
            std::vector<std::string> items;
            for (const std::string& item : split_items(slots["items"]))
                items.push_back(bare_item(item));
            return add_items(list, items);
        }
        case ListIntent::take_off:
            return check_off(list, bare_item(slots["item"]));
        case ListIntent::delete_item:
            return delete_item(list, bare_item(slots["item"]));
        case ListIntent::take_off_any:
            return take_off_any(bare_item(slots["item"]), false);
        case ListIntent::delete_any:
            return take_off_any(bare_item(slots["item"]), true);
    }
    return {};
}

std::optional<std::string> LifeListsService::template_reply(std::string_view text) {
    auto sentence = read_list_sentence(text);
    if (!sentence) return std::nullopt;
    return carry_out(sentence->list, static_cast<int>(sentence->hit.intent), sentence->hit.slots);
}

std::optional<std::string> LifeListsService::several_changes(const std::string& request) {
    const std::vector<std::string> clauses = clauses_of(request);
    if (clauses.size() < 2) return std::nullopt;
    std::vector<std::optional<ListSentence>> read;
    std::optional<std::string> list;
    for (const std::string& clause : clauses) {
        read.push_back(read_list_sentence(clause));
        if (!list && read.back() && !read.back()->list.empty() &&
            read.back()->hit.intent != ListIntent::add)
            list = read.back()->list;
    }
    for (const auto& sentence : read)
        if (!list && sentence && !sentence->list.empty()) list = sentence->list;
    if (!list) return std::nullopt;
    for (std::size_t i = 0; i < clauses.size(); ++i) {
        // A clause that names no list of its own works on the one the others named.
        const bool own_list = read[i] && !read[i]->list.empty() &&
                              (read[i]->hit.slots.has("list") || read[i]->list == *list);
        if (!own_list)
            if (auto on_list = read_on_list(clauses[i], *list)) read[i] = std::move(on_list);
        if (!read[i]) return std::nullopt;
    }
    // The changes are one: all made, or none.
    std::vector<std::string> replies;
    store_.write([&] {
        replies.clear();
        for (const auto& sentence : read)
            replies.push_back(carry_out(sentence->list, static_cast<int>(sentence->hit.intent),
                                        sentence->hit.slots));
    });
    return join(replies, " ");
}

std::optional<std::string> LifeListsService::parse_and_handle(
    std::string_view text, std::optional<std::chrono::local_seconds>) {
    static const Regex show_named(
        R"(\b(?:show|read|what'?s on|whats on|list)\s+(?:my\s+)?([a-z][\w -]*?)\s*list\b)");
    static const Regex grocery_named(R"(\b(?:grocery|shopping)\s+list\b)");
    static const Regex bare_list(R"((?:grocery|shopping|errands?|packing|chores?)\s*list)");
    static const Regex check_named(
        R"((?:check off|checked off|got|bought|done with|remove)\s+(.+?)\s+(?:from\s+(?:the\s+|my\s+)?)?([a-z][\w -]*?)\s*list\b)");
    static const Regex check_grocery(R"((?:check off|checked off|got|bought)\s+(.+)$)");
    static const Regex add_named(
        R"((?:add|put)\s+(.+?)\s+to\s+(?:the\s+|my\s+)?([a-z][\w -]*?)\s*list\b)");
    static const Regex add_list_first(
        R"((?:add|put)\s+to\s+(?:the\s+|my\s+)?([a-z][\w -]*?)\s*list\s*[:\-]?\s*(.+)$)");
    static const Regex needs(R"(^(?:we need|need to (?:get|buy|pick up)|pick up|buy)\s+(.+)$)");
    static const Regex clear_named(R"(clear\s+(?:the\s+|my\s+)?([a-z][\w -]*?)\s*list)");

    const std::string lower = to_lower(trim(text));
    if (lower.empty()) return std::nullopt;

    // The sentences people say that the rules below do not read, or would read wrongly.
    const std::string request = to_lower(without_courtesy(lower));
    if (auto reply = several_changes(request)) return reply;
    if (auto reply = template_reply(request)) return reply;

    // Below, a list's name is read as spoken: "the shopping list" is the grocery list, and the
    // to-do list is the open tasks (earlier items on a list named "todo" are still shown).
    auto on_list = [&](std::string_view captured) -> std::optional<std::string> {
        auto list = rule_list(captured);
        if (list && *list == TASKS_LIST) return std::nullopt;
        return list;
    };
    auto todo_items = [&] { return !list_open_items(store_, "todo", 1).empty(); };

    // 1. Show, unless the sentence also adds, checks off or removes.
    auto named = show_named.search(lower);
    bool grocery = !named && grocery_named.contains(lower) &&
                   (contains(lower, "show") || contains(lower, "read") || contains(lower, "what") ||
                    contains(lower, "list my"));
    if ((named || grocery) && !contains(lower, "add") && !contains(lower, "check off") &&
        !contains(lower, "remove")) {
        if (!named) return show("grocery");
        const auto list = rule_list(named->str(1));
        if (list && *list == TASKS_LIST) {
            if (todo_items()) return show("todo");
            return std::nullopt;  // the open tasks answer
        }
        if (list) return show(*list);
    }

    // 2. A list name alone.
    if (bare_list.full_match(lower)) {
        const auto list = rule_list(lower.substr(0, lower.size() - 4));
        if (list && *list != TASKS_LIST) return show(*list);
        if (todo_items()) return show("todo");
        return std::nullopt;
    }

    // A question changes nothing unless a sentence above says what it changes.
    if (is_question(request)) return std::nullopt;

    // 3. Check off from a named list.
    if (auto m = check_named.search(lower)) {
        if (auto list = on_list(m->str(2))) return check_off(*list, bare_item(m->str(1)));
        return std::nullopt;
    }

    // 4. Check off from the grocery list.
    if (auto m = check_grocery.search(lower);
        m && (contains(lower, "grocery") || contains(lower, "list"))) {
        std::string query = m->str(1);
        static constexpr std::string_view kFrom = "from the grocery list";
        for (auto at = query.find(kFrom); at != std::string::npos; at = query.find(kFrom, at))
            query.erase(at, kFrom.size());
        return check_off("grocery", bare_item(query));
    }

    // 5. Add to a named list; 6. the same with the list first.
    if (auto m = add_named.search(lower)) {
        if (auto list = on_list(m->str(2))) return add_items(*list, split_items(m->str(1)));
        return std::nullopt;
    }
    if (auto m = add_list_first.search(lower)) {
        if (auto list = on_list(m->str(1))) return add_items(*list, split_items(m->str(2)));
        return std::nullopt;
    }

    // 7. Needs go on the grocery list.
    if (auto m = needs.full_match(lower)) return add_items("grocery", split_items(m->str(1)));

    // 8. Clearing a list empties it (the sentences above tell the checked-off items apart).
    if (contains(lower, "clear") && contains(lower, "list")) {
        auto m = clear_named.search(lower);
        if (!m) return clear_list("grocery");
        if (auto list = on_list(m->str(1))) return clear_list(*list);
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace tavrin
