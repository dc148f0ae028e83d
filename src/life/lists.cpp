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
enum class ListIntent { has_item, show, add, take_off, delete_item, take_off_any, delete_any };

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
        // What is on a list.
        {ListIntent::show, "(what's|whats|what is) [my|our] {list}"},
        {ListIntent::show, "(what's|whats|what is|what are) [the items] (on|in) [my|our] {list}"},
        {ListIntent::show, "(what's|whats|what is) on the list"},
        {ListIntent::show, "what (items|things) are (on|in) [my|our|the] {list}"},
        {ListIntent::show, "what do (i|we) (have|need) on [my|our|the] {list}"},
        {ListIntent::show,
         "what do (i|we) need (from|at) the (store|supermarket|grocery store|shop)"},
        {ListIntent::show,
         "what do (i|we) (need|have) to (buy|pick up|get) [at the store|from the store]"},
        {ListIntent::show,
         "(tell me|read me|read out|give me|show me|show|read|open|pull up|bring "
         "up|display|see|check) [what's on|whats on|"
         "what is on|what's in|the items on|everything on] [my|our|the] {list}"},
        {ListIntent::show, "[my|our] (groceries|grocery list|shopping list|shopping)"},
        // Putting items on a list.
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
         "(jot down|write down|put|add|stick|throw|write|jot|pop|place|include) {items} (on "
         "to|onto|on|to|into|in) [my|our|the] "
         "{list}"},
        {ListIntent::add, "(put|add|write) down {items} (on|for|in) [my|our|the] {list}"},
        {ListIntent::add, "(my|our|the) {list} needs {items}"},
        // Deleting an item: it leaves the list instead of being checked off.
        {ListIntent::delete_item,
         "(delete|erase|drop) {item} (from|off|off of) [my|our|the] {list}"},
        {ListIntent::delete_item, "take {item} (off|off of|out of) [my|our|the] {list}"},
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
         "(i|we) (got|bought|picked up|grabbed) {item} (from|on|off) [my|our|the] {list}"},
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

// The canonical list a sentence names, or absent when the words are not a list's name: a known
// list with or without the word "list" ("groceries", "shopping list"), "list" alone (the
// grocery list), or up to three words followed by "list" ("camping gear list").
std::optional<std::string> named_list(std::string_view said) {
    std::string name = to_lower(trim(said));
    if (name == "list") return std::string("grocery");
    for (const auto& [spoken, canonical] : LIST_ALIASES)
        if (name == spoken || name == std::string(spoken) + " list") return std::string(canonical);
    static constexpr std::string_view kList = " list";
    if (name.size() > kList.size() && name.ends_with(kList) &&
        plain_list_name(name.substr(0, name.size() - kList.size())))
        return LifeListsService::normalize_list(name);
    return std::nullopt;
}

// An item as asked about: without a leading article ("the fries" is the item "fries").
std::string bare_item(std::string_view said) {
    static const Regex article(R"(^(?:the|a|an|some|any|my|our)\s+)");
    return trim(article.replace_all(trim(said), ""));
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

std::string LifeListsService::add_items(std::string_view list_name,
                                        const std::vector<std::string>& items) {
    std::string kind = normalize_list(list_name);
    std::vector<std::string> clean;
    for (const std::string& item : items) {
        std::string body = trim(sanitize_utf8(item), kItemEdge);
        if (!body.empty()) clean.push_back(std::move(body));
    }
    if (clean.empty()) return "What should I add? Try: “add milk and eggs to the grocery list”.";
    // One transaction: the items are all saved, or none.
    add_list_items(store_, kind, clean);

    std::vector<std::string> first(
        clean.begin(), clean.begin() + static_cast<long>(std::min(clean.size(), kShownItems)));
    std::string more = clean.size() > kShownItems
                           ? " (+" + std::to_string(clean.size() - kShownItems) + " more)"
                           : "";
    return "Added to your " + kind + " list: " + join(first, ", ") + more + ".";
}

std::string LifeListsService::show(std::string_view list_name) {
    std::string kind = normalize_list(list_name);
    auto items = list_open_items(store_, kind, 80);
    if (items.empty())
        return "Your " + kind + " list is empty. Try: “add milk, bread, and apples to the " + kind +
               " list”.";
    std::string out = capitalise_words(kind) + " list (" + std::to_string(items.size()) + "):";
    for (const ListItem& item : items)
        out += "\n• " + item.body;
    return out;
}

std::string LifeListsService::clear_done(std::string_view list_name) {
    std::string kind = normalize_list(list_name);
    int removed = clear_completed_list_items(store_, kind);
    return "Cleared " + std::to_string(removed) + " completed item(s) from your " + kind + " list.";
}

std::string LifeListsService::check_off(std::string_view list_name, std::string_view query) {
    std::string kind = normalize_list(list_name);
    std::string wanted = trim(sanitize_utf8(query));
    // A blank query would match every item; it checks off nothing.
    std::optional<ListItem> item;
    if (!wanted.empty()) item = complete_list_item(store_, kind, wanted);
    if (!item) return "I couldn't find “" + wanted + "” on your " + kind + " list.";
    return "Checked off: " + item->body;
}

std::string LifeListsService::delete_item(std::string_view list_name, std::string_view query) {
    std::string kind = normalize_list(list_name);
    std::string wanted = to_lower(trim(sanitize_utf8(query)));
    std::optional<ListItem> item;
    if (!wanted.empty())
        for (const ListItem& open : list_open_items(store_, kind, 500))
            if (contains(to_lower(open.body), wanted)) item = open;  // the newest wins
    if (!item)
        return "I couldn't find “" + std::string(trim(query)) + "” on your " + kind + " list.";
    delete_list_item(store_, item->id);
    return "Deleted from your " + kind + " list: " + item->body + ". Say “undo” to take it back.";
}

std::string LifeListsService::take_off_any(std::string_view query, bool remove) {
    std::string wanted = trim(sanitize_utf8(query));
    std::vector<std::string> lists;
    if (!wanted.empty())
        for (const ListItem& item : open_items_matching(store_, wanted, 200))
            if (std::find(lists.begin(), lists.end(), item.list_name) == lists.end())
                lists.push_back(item.list_name);
    if (lists.empty()) return "I couldn't find “" + wanted + "” on your lists.";
    if (lists.size() > 1) {
        std::sort(lists.begin(), lists.end());
        std::string last = lists.back();
        lists.pop_back();
        return "Which list: " + join(lists, ", ") + " or " + last + "?";
    }
    return remove ? delete_item(lists.front(), wanted) : check_off(lists.front(), wanted);
}

std::string LifeListsService::has_item(std::string_view list_name, std::string_view query) {
    std::string kind = normalize_list(list_name);
    std::string wanted = to_lower(trim(sanitize_utf8(query)));
    std::vector<std::string> found;
    if (!wanted.empty())
        for (const ListItem& item : list_open_items(store_, kind, 80))
            if (contains(to_lower(item.body), wanted)) found.push_back(item.body);
    if (found.empty())
        return "No — “" + std::string(trim(query)) + "” isn't on your " + kind + " list.";
    return "Yes — your " + kind + " list has " + join(found, ", ") + ".";
}

namespace {

struct ListSentence {
    TemplateTable<ListIntent>::Hit hit;
    std::string list;
};

// The table's reading of a sentence (lower-cased, without courtesy), when it names a list.
std::optional<ListSentence> read_list_sentence(std::string_view text) {
    std::optional<std::string> list;
    auto hit = list_sentences().match(text, [&](ListIntent intent, const TemplateMatch& m) {
        if (intent == ListIntent::take_off_any || intent == ListIntent::delete_any) {
            list = std::string();  // whichever list holds the item
            return !bare_item(m["item"]).empty();
        }
        list = m.has("list") ? named_list(m["list"]) : std::optional<std::string>("grocery");
        if (!list) return false;
        // "to-do list" also names the open tasks; reading it stays with the rules below.
        if (intent == ListIntent::show && *list == "todo") return false;
        // An item that is only an article or a filler word names nothing.
        if (intent == ListIntent::show) return true;
        const std::string& said = intent == ListIntent::add ? m["items"] : m["item"];
        return !bare_item(said).empty();
    });
    if (!hit) return std::nullopt;
    return ListSentence{std::move(*hit), std::move(*list)};
}

}  // namespace

bool LifeListsService::takes_sentence(std::string_view text) {
    return read_list_sentence(to_lower(without_courtesy(text))).has_value();
}

std::optional<std::string> LifeListsService::template_reply(std::string_view text) {
    auto sentence = read_list_sentence(text);
    if (!sentence) return std::nullopt;
    const std::string& list = sentence->list;
    const TemplateMatch& slots = sentence->hit.slots;
    switch (sentence->hit.intent) {
        case ListIntent::has_item:
            return has_item(list, bare_item(slots["item"]));
        case ListIntent::show:
            return show(list);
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
    return std::nullopt;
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
    if (auto reply = template_reply(request)) return reply;

    // 1. Show, unless the sentence also adds, checks off or removes.
    auto named = show_named.search(lower);
    bool grocery = !named && grocery_named.contains(lower) &&
                   (contains(lower, "show") || contains(lower, "read") || contains(lower, "what") ||
                    contains(lower, "list my"));
    if ((named || grocery) && !contains(lower, "add") && !contains(lower, "check off") &&
        !contains(lower, "remove"))
        return show(named ? named->str(1) : std::string("grocery"));

    // 2. A list name alone.
    if (bare_list.full_match(lower)) return show(lower);

    // A question changes nothing unless a sentence above says what it changes.
    if (is_question(request)) return std::nullopt;

    // 3. Check off from a named list.
    if (auto m = check_named.search(lower)) return check_off(m->str(2), trim(m->str(1)));

    // 4. Check off from the grocery list.
    if (auto m = check_grocery.search(lower);
        m && (contains(lower, "grocery") || contains(lower, "list"))) {
        std::string query = m->str(1);
        static constexpr std::string_view kFrom = "from the grocery list";
        for (auto at = query.find(kFrom); at != std::string::npos; at = query.find(kFrom, at))
            query.erase(at, kFrom.size());
        return check_off("grocery", trim(query));
    }

    // 5. Add to a named list; 6. the same with the list first.
    if (auto m = add_named.search(lower)) return add_items(m->str(2), split_items(m->str(1)));
    if (auto m = add_list_first.search(lower)) return add_items(m->str(1), split_items(m->str(2)));

    // 7. Needs go on the grocery list.
    if (auto m = needs.full_match(lower)) return add_items("grocery", split_items(m->str(1)));

    // 8. Clear the checked-off items.
    if (contains(lower, "clear") && contains(lower, "list")) {
        auto m = clear_named.search(lower);
        return clear_done(m ? m->str(1) : std::string("grocery"));
    }
    return std::nullopt;
}

}  // namespace tavrin
