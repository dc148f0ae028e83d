// The session extension is part of the system SQLite; its declarations need these switches.
#ifndef SQLITE_ENABLE_SESSION
#define SQLITE_ENABLE_SESSION 1
#endif
#ifndef SQLITE_ENABLE_PREUPDATE_HOOK
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#endif
#include <sqlite3.h>

#include "db/change_journal.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <vector>

#include "db/sqlite.hpp"
#include "db/store.hpp"
#include "util/text.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace {

// The tables a command's changes are recorded for: each once, the first handed in.
RecordTables distinct(const RecordTables& tables) {
    // Null pointers are dropped, and tables are compared by name rather than address, so two
    // objects describing one table count once and the first one's positions and phrase apply.
    RecordTables out;
    for (RecordTable* table : tables)
        if (table && std::none_of(out.begin(), out.end(),
                                  [&](const RecordTable* seen) { return seen->name == table->name; }))
            out.push_back(table);
    return out;
}

const RecordTable* record_table(const RecordTables& tables, std::string_view name) {
    for (const RecordTable* table : tables)
        if (table->name == name) return table;
    return nullptr;
}

// Set while undo() runs, so that record() keeps its changes out of the journal.
thread_local bool undo_ran = false;

// SQL NULL and a missing value both come back as empty text; a number comes back as its decimal
// text.
std::string value_text(sqlite3_value* value) {
    if (!value || sqlite3_value_type(value) == SQLITE_NULL) return {};
    const unsigned char* text = sqlite3_value_text(value);
    return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

// Changeset buffers are allocated by SQLite and handed to the caller, so they must go back through
// sqlite3_free, also when an exception unwinds.
struct SqliteFree {
    void operator()(void* p) const { sqlite3_free(p); }
};
using SqliteBuffer = std::unique_ptr<void, SqliteFree>;

struct SessionDelete {
    void operator()(sqlite3_session* s) const { sqlite3session_delete(s); }
};

// One change as a description reads it.
struct Change {
    // Borrowed from the tables handed to record(), so a Change must not outlive them. It is not
    // null, since read_changes skips tables it doesn't know.
    const RecordTable* table;
    sqlite3_int64 id;
    RecordChange what;
    std::string label;
};

RecordChange::Kind kind_of(int op) {
    return op == SQLITE_INSERT   ? RecordChange::Kind::added
           : op == SQLITE_DELETE ? RecordChange::Kind::deleted
                                 : RecordChange::Kind::changed;
}

// Ordered by cid so that an index here equals the column number in a changeset. If the query
// cannot be prepared the list is empty, and an update then names no changed columns.
std::vector<std::string> column_names(sqlite3* db, const std::string& table) {
    std::vector<std::string> names;
    sqlite3_stmt* raw = nullptr;
    const std::string sql = "SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) return names;
    while (sqlite3_step(raw) == SQLITE_ROW)
        names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(raw, 0)));
    sqlite3_finalize(raw);
    return names;
}

// A column of a row as it is now (an updated row's unchanged columns are not in a changeset).
std::string current_value(sqlite3* db, const std::string& table, const std::string& column,
                          sqlite3_int64 id) {
    // Only the id can be bound, since SQL takes no parameters for identifiers. A NULL column or a
    // row that is gone gives empty text.
    sqlite3_stmt* raw = nullptr;
    const std::string sql = "SELECT \"" + column + "\" FROM \"" + table + "\" WHERE id = ?";
    std::string out;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) return out;
    sqlite3_bind_int64(raw, 1, id);
    if (sqlite3_step(raw) == SQLITE_ROW && sqlite3_column_type(raw, 0) != SQLITE_NULL)
        out = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
    sqlite3_finalize(raw);
    return out;
}

// Turns the raw changeset into sorted Change entries. It also queries the live rows through db, so
// it must run after the command and before anything else alters those rows.
std::vector<Change> read_changes(sqlite3* db, const RecordTables& tables, int size, void* data) {
    std::vector<Change> changes;
    // Each table's column names, read once however many of its rows changed.
    std::map<std::string, std::vector<std::string>, std::less<>> columns_of;
    sqlite3_changeset_iter* iter = nullptr;
    if (sqlite3changeset_start(&iter, size, data) != SQLITE_OK) return changes;
    while (sqlite3changeset_next(iter) == SQLITE_ROW) {
        const char* table_name = nullptr;
        int columns = 0, op = 0, indirect = 0;
        sqlite3changeset_op(iter, &table_name, &columns, &op, &indirect);
        const RecordTable* table = record_table(tables, table_name ? table_name : "");
        if (!table) continue;
        sqlite3_value* key = nullptr;
        // An insert carries only new values, while a delete or an update holds its key among the
        // old ones. Column 0 is taken as the integer id, so a recorded table must have its id
        // first.
        if (op == SQLITE_INSERT)
            sqlite3changeset_new(iter, 0, &key);
        else
            sqlite3changeset_old(iter, 0, &key);
        Change change{table, key ? sqlite3_value_int64(key) : 0, {kind_of(op), {}, {}}, {}};
        auto known = columns_of.find(table->name);
        if (known == columns_of.end())
            known = columns_of.emplace(table->name, column_names(db, table->name)).first;
        const std::vector<std::string>& names = known->second;
        // Gives one column's text for the current change. Say an update only ticks off "eggs": the
        // changeset holds the new value of the done column but none for the body, so the label is
        // fetched from the row by id.
        auto read = [&](int column) -> std::string {
            // A group of -1, the default for a table without one, ends here as empty text.
            if (column < 0 || column >= columns) return {};
            sqlite3_value* value = nullptr;
            if (op == SQLITE_INSERT)
                return sqlite3changeset_new(iter, column, &value) == SQLITE_OK ? value_text(value)
                                                                               : std::string();
            if (op == SQLITE_DELETE)
                return sqlite3changeset_old(iter, column, &value) == SQLITE_OK ? value_text(value)
                                                                               : std::string();
            if (sqlite3changeset_new(iter, column, &value) == SQLITE_OK && value)
                return value_text(value);
            // An update leaves unchanged columns out: read them from the row itself.
            sqlite3_value* key = nullptr;
            if (sqlite3changeset_old(iter, 0, &key) == SQLITE_OK && key &&
                column < static_cast<int>(names.size()))
                return current_value(db, table->name, names[static_cast<std::size_t>(column)],
                                     sqlite3_value_int64(key));
            return {};
        };
        change.label = read(table->label);
        change.what.group = read(table->group);
        if (op == SQLITE_UPDATE)
            for (int column = 0; column < columns && column < static_cast<int>(names.size());
                 ++column) {
                // The value pointer stays null for a column the update left alone. A column set to
                // NULL still has a value object, so it counts as changed; the key has no new value
                // and is not listed.
                sqlite3_value* value = nullptr;
                if (sqlite3changeset_new(iter, column, &value) == SQLITE_OK && value)
                    change.what.columns.push_back(names[static_cast<std::size_t>(column)]);
            }
        changes.push_back(std::move(change));
    }
    sqlite3changeset_finalize(iter);
    // A changeset lists a table's rows in no particular order: by table, additions first, then
    // changes, then deletions, each by id, so "eggs, butter" reads in the order they were said.
    auto rank = [](RecordChange::Kind kind) {
        return kind == RecordChange::Kind::added ? 0 : kind == RecordChange::Kind::changed ? 1 : 2;
    };
    std::stable_sort(changes.begin(), changes.end(), [&](const Change& a, const Change& b) {
        // The name comes second so that two tables of equal order don't interleave. Within one
        // table, added rows 7 and 8 come before changed row 3, because the kind is compared before
        // the id.
        return std::tuple(a.table->order, a.table->name, rank(a.what.kind), a.id) <
               std::tuple(b.table->order, b.table->name, rank(b.what.kind), b.id);
    });
    return changes;
}

std::string quoted(const std::vector<std::string>& labels) {
    std::vector<std::string> out;
    for (const std::string& label : labels)
        out.push_back("“" + label + "”");
    return join(out, ", ");
}

// Groups by table, kind, group value and changed columns. Adding eggs and butter to one list and
// milk to another makes two phrases, joined by "and".
std::string describe(const std::vector<Change>& changes) {
    // Like changes side by side become one phrase: three items added to one list.
    struct Group {
        // Points into the changes passed in, which stay untouched while the groups exist.
        const Change* first;
        std::vector<std::string> labels;
    };
    std::vector<Group> groups;
    for (const Change& change : changes) {
        bool joined = false;
        // All earlier groups are searched, not just the last, so equal changes join even when
        // others lie between them. Groups keep the order in which they first appeared.
        for (Group& group : groups)
            if (group.first->table == change.table && group.first->what.kind == change.what.kind &&
                group.first->what.group == change.what.group &&
                group.first->what.columns == change.what.columns) {
                group.labels.push_back(change.label);
                joined = true;
                break;
            }
        if (!joined) groups.push_back({&change, {change.label}});
    }
    std::vector<std::string> phrases;
    for (const Group& group : groups)
        phrases.push_back(group.first->table->phrase
                              ? group.first->table->phrase(group.first->what, quoted(group.labels))
                              : "changed " + quoted(group.labels));
    // No phrases means read_changes gave nothing; the journal still needs some text, because
    // undo() builds its reply from it.
    return phrases.empty() ? std::string("changed your records") : join(phrases, " and ");
}

void exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // The message is copied before its buffer is freed, so that the exception owns its text.
        std::string what = error ? error : "unknown error";
        sqlite3_free(error);
        throw StoreError("Change journal: " + what);
    }
}

// Replaces whatever the journal held. Both statements must run in the transaction of the change
// itself, so that the row and the records it can revert are committed or rolled back together.
void keep(sqlite3* db, const std::string& description, int size, const void* revert,
          const std::string& stamp) {
    exec(db, "DELETE FROM change_journal");
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db,
                           "INSERT INTO change_journal (description, revert, created_at) "
                           "VALUES (?, ?, ?)",
                           -1, &raw, nullptr) != SQLITE_OK)
        throw StoreError(std::string("Change journal: ") + sqlite3_errmsg(db));
    sqlite3_bind_text(raw, 1, description.c_str(), static_cast<int>(description.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_blob(raw, 2, revert, size, SQLITE_TRANSIENT);
    sqlite3_bind_text(raw, 3, stamp.c_str(), static_cast<int>(stamp.size()), SQLITE_TRANSIENT);
    // The result is held until the statement is finalized, so that the throw below does not leak
    // it.
    const int rc = sqlite3_step(raw);
    sqlite3_finalize(raw);
    if (rc != SQLITE_DONE) throw StoreError(std::string("Change journal: ") + sqlite3_errmsg(db));
}

// Called when a row to revert is missing, holds other values than the command left, or breaks a
// constraint. One such row gives up the whole undo rather than reverting half of it.
int abort_on_conflict(void*, int, sqlite3_changeset_iter*) {
    return SQLITE_CHANGESET_ABORT;
}

}  // namespace

// False for additions and deletions, whose column list stays empty.
bool RecordChange::changed(std::string_view column) const {
    return std::find(columns.begin(), columns.end(), column) != columns.end();
}

// Works in two passes. Without an open transaction it opens one and calls itself, and the inner
// call does the recording; inside one it goes straight to recording.
std::optional<std::string> ChangeJournal::record(const RecordTables& handed_in,
                                                 const Command& command) {
    if (!store_.transaction_open_on_this_thread()) {
        std::optional<std::string> reply;
        try {
            store_.transaction([&] { reply = record(handed_in, command); });
            return reply;
        } catch (const OutsideTransactionRequired&) {
            // Below: the command runs on its own.
        }
        // This calls the command a second time, from its start, so it must throw
        // OutsideTransactionRequired before doing anything that should not happen twice.
        reply = command();
        // A separate short transaction, run whether or not the command changed anything.
        store_.transaction([&] {
            auto lock = store_.lock();
            exec(store_.connection().handle(), "DELETE FROM change_journal");
        });
        return reply;
    }

    auto lock = store_.lock();
    sqlite3* db = store_.connection().handle();
    sqlite3_session* raw = nullptr;
    if (sqlite3session_create(db, "main", &raw) != SQLITE_OK)
        throw StoreError(std::string("Change journal: ") + sqlite3_errmsg(db));
    // The session watches from here on, so changes made earlier in an already open transaction are
    // not part of what undo takes back.
    std::unique_ptr<sqlite3_session, SessionDelete> session(raw);
    const RecordTables tables = distinct(handed_in);
    for (const RecordTable* table : tables)
        if (sqlite3session_attach(session.get(), table->name.c_str()) != SQLITE_OK)
            throw StoreError(std::string("Change journal: ") + sqlite3_errmsg(db));

    // undo() sets the flag and does not clear it, so a call made outside record() could otherwise
    // make this command look like an undo.
    undo_ran = false;
    std::optional<std::string> reply = command();
    if (undo_ran) {
        undo_ran = false;
        return reply;
    }
    int size = 0;
    void* data = nullptr;
    if (sqlite3session_changeset(session.get(), &size, &data) != SQLITE_OK)
        throw StoreError(std::string("Change journal: ") + sqlite3_errmsg(db));
    SqliteBuffer forward(data);
    session.reset();
    // An empty changeset leaves the journal alone, so the earlier change can still be undone.
    // Adding a row and deleting it again within one command also ends here.
    if (size == 0) return reply;

    // Inverting turns inserts into deletes, deletes into inserts, and swaps the old and new values
    // of updates.
    int revert_size = 0;
    void* revert_data = nullptr;
    if (sqlite3changeset_invert(size, data, &revert_size, &revert_data) != SQLITE_OK)
        throw StoreError("Change journal: the change could not be inverted.");
    SqliteBuffer revert(revert_data);
    // The description is made now, from the forward changes, while the rows still hold what the
    // command wrote.
    keep(db, describe(read_changes(db, tables, size, data)), revert_size, revert_data,
         utc_stamp(store_.now()));
    return reply;
}

std::string ChangeJournal::undo() {
    std::string reply;
    store_.transaction([&] {
        auto lock = store_.lock();
        sqlite3* db = store_.connection().handle();
        // Set before the journal is read, so that a command which finds nothing to undo is treated
        // the same way by record().
        undo_ran = true;
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db,
                               "SELECT description, revert FROM change_journal ORDER BY id DESC",
                               -1, &raw, nullptr) != SQLITE_OK)
            throw StoreError(std::string("Change journal: ") + sqlite3_errmsg(db));
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
        if (sqlite3_step(raw) != SQLITE_ROW) {
            reply = "There's nothing to undo.";
            return;
        }
        const std::string description = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
        const int size = sqlite3_column_bytes(raw, 1);
        std::vector<unsigned char> revert(static_cast<std::size_t>(size));
        if (size > 0) std::memcpy(revert.data(), sqlite3_column_blob(raw, 1), revert.size());
        // The description and the blob are copied by now. The read cursor is closed before the
        // records and the journal are written.
        statement.reset();

        // On a conflict SQLite rolls back what it had applied so far and returns SQLITE_ABORT.
        // That is an ordinary outcome with its own reply; other errors throw out of the
        // transaction.
        const int rc =
            sqlite3changeset_apply(db, size, revert.data(), nullptr, abort_on_conflict, nullptr);
        if (rc != SQLITE_OK && rc != SQLITE_ABORT)
            throw StoreError(std::string("Change journal: ") + sqlite3_errmsg(db));
        // Emptied after a refusal too, so asking again answers that there is nothing to undo.
        exec(db, "DELETE FROM change_journal");
        reply = rc == SQLITE_OK
                    ? "Undone: " + description + "."
                    : std::string("I can't undo that: the records it touched have changed since.");
    });
    return reply;
}

// Only reads, so it takes the lock but opens no transaction.
std::optional<std::string> ChangeJournal::last_change() {
    auto lock = store_.lock();
    auto s = store_.connection().prepare("SELECT description FROM change_journal ORDER BY id DESC");
    if (!s.step()) return std::nullopt;
    return s.text(0);
}

}  // namespace tavrin
