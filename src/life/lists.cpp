#include "life/lists.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "db/store.hpp"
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
    store_.add_list_items(kind, clean);

    std::vector<std::string> first(
        clean.begin(), clean.begin() + static_cast<long>(std::min(clean.size(), kShownItems)));
    std::string more = clean.size() > kShownItems
                           ? " (+" + std::to_string(clean.size() - kShownItems) + " more)"
                           : "";
    return "Added to your " + kind + " list: " + join(first, ", ") + more + ".";
}

std::string LifeListsService::show(std::string_view list_name) {
    std::string kind = normalize_list(list_name);
    auto items = store_.list_open_items(kind, 80);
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
    int removed = store_.clear_completed_list_items(kind);
    return "Cleared " + std::to_string(removed) + " completed item(s) from your " + kind + " list.";
}

std::string LifeListsService::check_off(std::string_view list_name, std::string_view query) {
    std::string kind = normalize_list(list_name);
    std::string wanted = trim(sanitize_utf8(query));
    // A blank query would match every item; it checks off nothing.
    std::optional<ListItem> item;
    if (!wanted.empty()) item = store_.complete_list_item(kind, wanted);
    if (!item) return "I couldn't find “" + wanted + "” on your " + kind + " list.";
    return "Checked off: " + item->body;
}

std::optional<std::string> LifeListsService::parse_and_handle(
    std::string_view text, std::optional<std::chrono::local_seconds>) {
    static const Regex show_named(
        R"((?:show|read|what'?s on|whats on|list)\s+(?:my\s+)?([a-z][\w -]*?)\s*list\b)");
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

    // 1. Show, unless the sentence also adds, checks off or removes.
    auto named = show_named.search(lower);
    bool grocery =
        !named && grocery_named.contains(lower) &&
        (contains(lower, "show") || contains(lower, "read") || contains(lower, "what") || contains(lower, "list my"));
    if ((named || grocery) && !contains(lower, "add") && !contains(lower, "check off") &&
        !contains(lower, "remove"))
        return show(named ? named->str(1) : std::string("grocery"));

    // 2. A list name alone.
    if (bare_list.full_match(lower)) return show(lower);

    // 3. Check off from a named list.
    if (auto m = check_named.search(lower)) return check_off(m->str(2), trim(m->str(1)));

    // 4. Check off from the grocery list.
    if (auto m = check_grocery.search(lower); m && (contains(lower, "grocery") || contains(lower, "list"))) {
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
