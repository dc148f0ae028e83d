// Named everyday lists (groceries, errands, to-dos, packing, chores, household, or any other
// name) and the sentences that manage them: "add milk and eggs to the grocery list", "what's on
// my grocery list", "got milk from the grocery list", "clear the grocery list". Items live in the
// store; the service holds nothing else.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

class Store;
class TemplateMatch;

class LifeListsService {
  public:
    explicit LifeListsService(Store& store);

    // The canonical name of a list: trimmed, lower-cased, without a trailing " list", with the
    // spoken aliases mapped ("groceries" -> "grocery", "to do" -> "todo"); empty -> "grocery".
    static std::string normalize_list(std::string_view name);

    // Stores each usable item (ends stripped of spaces, ".", "-", "•", "," and tabs) in order;
    // an item already open on the list (letter case aside) is not stored again.
    std::string add_items(std::string_view list_name, const std::vector<std::string>& items);
    // The open items, oldest first, at most 80, under a heading that counts them all (and a
    // last line saying how many more there are).
    std::string show(std::string_view list_name = "grocery");
    // Removes the items already checked off.
    std::string clear_done(std::string_view list_name);
    // Removes every item of the list, open or checked off (undo brings them back).
    std::string clear_list(std::string_view list_name);
    // Checks off the open item that answers `query` best: the one that is exactly it, else the
    // one holding it as whole words, else the one holding it at all; two different items that
    // answer equally well are asked about instead.
    std::string check_off(std::string_view list_name, std::string_view query);
    // Deletes the item that answers `query` best, as check_off finds it: gone from the list,
    // not checked off.
    std::string delete_item(std::string_view list_name, std::string_view query);
    // Checks off (or deletes) the item on whichever list holds it; asks which list when the
    // item is on more than one.
    std::string take_off_any(std::string_view query, bool remove);
    // Whether an open item answers `query` (as check_off finds it): the items found.
    std::string has_item(std::string_view list_name, std::string_view query);

    // A reply when the sentence is a list command, else absent. Lists do not depend on the time;
    // `now` is taken for the same call shape as the other life-record services.
    std::optional<std::string> parse_and_handle(
        std::string_view text, std::optional<std::chrono::local_seconds> now = std::nullopt);

    // Whether the sentence is one of the list sentences of the template table ("is milk on the
    // grocery list", "we're out of eggs"), which the service answers.
    static bool takes_sentence(std::string_view text);

    // "milk, bread and apples" -> {"milk", "bread", "apples"}: "and"/"plus" as whole words count
    // as commas; pieces are cut at commas, semicolons and line breaks, trimmed, empties dropped.
    static std::vector<std::string> split_items(std::string_view run);

  private:
    // The reply to a sentence of the template table, or absent.
    std::optional<std::string> template_reply(std::string_view text);
    // The replies to a sentence of several changes ("take carrots off my list and add soda"),
    // all made in one transaction, or absent when a clause is no list change.
    std::optional<std::string> several_changes(const std::string& request);
    // Carries out one read sentence (`intent` is the table's) on `list`.
    std::string carry_out(const std::string& list, int intent, const TemplateMatch& slots);

    Store& store_;
};

}  // namespace tavrin
