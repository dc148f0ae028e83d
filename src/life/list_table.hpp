// Life list items (grocery, errands, packing, chores and any other list). Every operation runs as
// one store operation (db/store.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/change_journal.hpp"
#include "db/store.hpp"

namespace tavrin {

struct ListItem {
    std::int64_t id = 0;
    std::string list_name;
    std::string body;
    bool done = false;
    std::string created_at;
    std::optional<std::string> completed_at;
    std::string sync_id;
};

// Normalised list key: trimmed, lower-cased, "grocery" when empty.
std::string normalize_list_name(std::string_view name);

std::int64_t add_list_item(Store& store, std::string_view list_name, std::string_view body);
// Adds every body in order, all in one transaction; the new ids in the same order.
std::vector<std::int64_t> add_list_items(Store& store, std::string_view list_name,
                                         const std::vector<std::string>& bodies);
std::vector<ListItem> list_open_items(Store& store, std::string_view list_name, int limit = 80);
// Checks off the newest open item whose text contains the query; the item as it was read.
std::optional<ListItem> complete_list_item(Store& store, std::string_view list_name,
                                           std::string_view query);
int clear_completed_list_items(Store& store, std::string_view list_name);
// Checks off one open item; false when it is no open item.
bool complete_list_item_id(Store& store, std::int64_t id);
// Deletes every item of a list, open or checked off; how many.
int clear_list_items(Store& store, std::string_view list_name);
// How many open items the list holds.
int count_open_items(Store& store, std::string_view list_name);
// Whether any item, open or checked off, is on the list.
bool list_in_use(Store& store, std::string_view list_name);
// The names of the lists with open items, in order of name.
std::vector<std::string> lists_in_use(Store& store);
// The open items of every list whose text contains `query` (without regard to case), newest
// first, at most `limit`.
std::vector<ListItem> open_items_matching(Store& store, std::string_view query, int limit = 20);
// Deletes one item; false when no such item.
bool delete_list_item(Store& store, std::int64_t id);

// The list items as undo describes their changes: "added “eggs” to your grocery list".
RecordTable list_items_record_table();

}  // namespace tavrin
