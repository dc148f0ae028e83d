/*
 * Stores list items as rows of life_list_items and reads them back, each function running its
 * statements inside one store.read or store.write call. A row starts open with done = 0, moves to
 * done = 1 with a completion stamp, and leaves the table only by a delete. Functions that take a
 * list name normalise it before binding, so reads and writes agree on the key. Row ids give the
 * order of age: ascending is oldest first, descending is newest first.
 */
#include "life/list_table.hpp"

#include "db/queries.hpp"
#include "util/text.hpp"

namespace tavrin {
namespace {

// read_list_item reads these columns by position, so a change of order here must be matched there.
constexpr std::string_view kListColumns =
    "id, list_name, body, done, created_at, completed_at, sync_id";

ListItem read_list_item(const Statement& s) {
    // completed_at is read as optional because the insert below leaves it out; the updates that
    // set done = 1 fill it.
    return {s.int64(0), s.text(1), s.text(2), s.int64(3) != 0, s.text(4), s.opt_text(5), s.text(6)};
}

}  // namespace

// " Errands " becomes "errands". Spoken aliases are not resolved here: "shopping" stays
// "shopping", and LifeListsService::normalize_list is what turns it into "grocery".
std::string normalize_list_name(std::string_view name) {
    std::string key = to_lower(trim(name));
    return key.empty() ? "grocery" : key;
}

// Neither an empty body nor a duplicate is refused here; LifeListsService::add_items filters both
// before it calls.
std::int64_t add_list_item(Store& store, std::string_view list_name, std::string_view body) {
    return store.write([&]() -> std::int64_t {
        store.connection()
            .prepare(
                "INSERT INTO life_list_items (list_name, body, done, created_at) VALUES (?, ?, 0, "
                "?)")
            .bind_all(normalize_list_name(list_name), trim(body), store.stamp())
            .run();
        // Read inside the same write, before another insert on this connection can replace the
        // value.
        return store.connection().last_insert_id();
    });
}

std::vector<std::int64_t> add_list_items(Store& store, std::string_view list_name,
                                         const std::vector<std::string>& bodies) {
    return store.write([&]() -> std::vector<std::int64_t> {
        std::vector<std::int64_t> ids;
        // Each call opens its own store.write within the outer one. With no bodies the loop does
        // nothing and the result is empty.
        for (const std::string& body : bodies)
            ids.push_back(add_list_item(store, list_name, body));
        return ids;
    });
}

// Oldest first, so a limit smaller than the list leaves out the newest items.
std::vector<ListItem> list_open_items(Store& store, std::string_view list_name, int limit) {
    return store.read([&]() -> std::vector<ListItem> {
        auto s = store.connection().prepare(select_from(
            kListColumns, "life_list_items WHERE list_name = ? AND done = 0 ORDER BY id LIMIT ?"));
        s.bind_all(normalize_list_name(list_name), limit);
        return collect<ListItem>(std::move(s), read_list_item);
    });
}

std::optional<ListItem> complete_list_item(Store& store, std::string_view list_name,
                                           std::string_view query) {
    // Finding and updating share one write, so the chosen row cannot change between the two.
    return store.write([&]() -> std::optional<ListItem> {
        std::optional<ListItem> item;
        {
            auto s = store.connection().prepare(
                select_from(kListColumns,
                            "life_list_items WHERE list_name = ? AND done = 0 "
                            "AND body LIKE ? ORDER BY id DESC LIMIT 1"));
            s.bind_all(normalize_list_name(list_name), contains_pattern(query));
            if (!s.step()) return std::nullopt;
            item = read_list_item(s);
        }  // the read is finished before the write
        store.connection()
            .prepare("UPDATE life_list_items SET done = 1, completed_at = ? WHERE id = ?")
            .bind_all(store.stamp(), item->id)
            .run();
        // Read before the update, so the returned item still has done = false and no completed_at.
        return item;
    });
}

// Newest first across lists, so the limit drops the oldest matches.
std::vector<ListItem> open_items_matching(Store& store, std::string_view query, int limit) {
    return store.read([&]() -> std::vector<ListItem> {
        auto s = store.connection().prepare(
            select_from(kListColumns,
                        "life_list_items WHERE done = 0 AND body LIKE ? ORDER BY id DESC LIMIT ?"));
        s.bind_all(contains_pattern(query), limit);
        return collect<ListItem>(std::move(s), read_list_item);
    });
}

bool delete_list_item(Store& store, std::int64_t id) {
    return store.write([&]() -> bool {
        store.connection().prepare("DELETE FROM life_list_items WHERE id = ?").bind(1, id).run();
        // The count belongs to the latest statement, so it is read straight after the delete; 0
        // means no row had that id.
        return store.connection().changes() > 0;
    });
}

int clear_completed_list_items(Store& store, std::string_view list_name) {
    return store.write([&]() -> int {
        store.connection()
            .prepare("DELETE FROM life_list_items WHERE list_name = ? AND done = 1")
            .bind(1, normalize_list_name(list_name))
            .run();
        return store.connection().changes();
    });
}

// The done = 0 condition keeps the first completion stamp: a second call for the same id changes
// no row and returns false.
bool complete_list_item_id(Store& store, std::int64_t id) {
    return store.write([&]() -> bool {
        store.connection()
            .prepare("UPDATE life_list_items SET done = 1, completed_at = ? WHERE id = ? AND done = 0")
            .bind_all(store.stamp(), id)
            .run();
        return store.connection().changes() > 0;
    });
}

int clear_list_items(Store& store, std::string_view list_name) {
    return store.write([&]() -> int {
        store.connection()
            .prepare("DELETE FROM life_list_items WHERE list_name = ?")
            .bind(1, normalize_list_name(list_name))
            .run();
        return store.connection().changes();
    });
}

int count_open_items(Store& store, std::string_view list_name) {
    return store.read([&]() -> int {
        auto s = store.connection().prepare(
            "SELECT open_items FROM life_list_counts WHERE list_name = ?");
        s.bind(1, normalize_list_name(list_name));
        // The count comes from life_list_counts, not from counting items; a list without a row
        // there counts as 0.
        return s.step() ? static_cast<int>(s.int64(0)) : 0;
    });
}

bool list_in_use(Store& store, std::string_view list_name) {
    return store.read([&]() -> bool {
        auto s = store.connection().prepare(
            "SELECT EXISTS (SELECT 1 FROM life_list_items WHERE list_name = ?)");
        s.bind(1, normalize_list_name(list_name));
        // EXISTS yields a row either way, holding 0 or 1, so the value must be tested as well as
        // the step.
        return s.step() && s.int64(0) != 0;
    });
}

// A list holding only checked-off items is missing here, though list_in_use returns true for it.
std::vector<std::string> lists_in_use(Store& store) {
    return store.read([&]() -> std::vector<std::string> {
        auto s = store.connection().prepare(
            "SELECT DISTINCT list_name FROM life_list_items WHERE done = 0 ORDER BY list_name");
        std::vector<std::string> names;
        while (s.step())
            names.push_back(s.text(0));
        return names;
    });
}

RecordTable list_items_record_table() {
    return {"life_list_items", 10, 2, 1, [](const RecordChange& change, const std::string& items) {
                switch (change.kind) {
                    case RecordChange::Kind::added:
                        return "added " + items + " to your " + change.group + " list";
                    case RecordChange::Kind::deleted:
                        return "deleted " + items + " from your " + change.group + " list";
                    case RecordChange::Kind::changed:
                        // The updates in these functions only check items off, so a changed row
                        // gets that wording: "eggs" in group "grocery" gives "checked off eggs on
                        // your grocery list".
                        break;
                }
                return "checked off " + items + " on your " + change.group + " list";
            }};
}

}  // namespace tavrin
