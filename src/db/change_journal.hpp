// The last change a command made to the user's records, kept so that "undo" can take it back.
//
// While a command runs, an SQLite session watches the tables of the user's records that the
// libraries owning them hand in (each with how a description names its changes). When the
// command changed something, the journal keeps the inverse of those changes and a plain
// description ("added “eggs” to your grocery list") in its one row, in the same transaction as
// the change itself. `undo` applies the inverse, unless a record it touches has changed since,
// and empties the journal.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

class Store;

// Like changes to the rows of one table, as a description names them.
struct RecordChange {
    enum class Kind { added, changed, deleted };
    Kind kind = Kind::added;
    std::string group;                 // the value of the table's group column
    std::vector<std::string> columns;  // a change: the columns it changed, by name

    bool changed(std::string_view column) const;
};

// A table of the user's records whose changes undo takes back, handed in by the library that
// owns it. Columns are given by position in the table (the schema only ever adds columns at the
// end).
struct RecordTable {
    std::string name;
    int order = 0;   // a description names tables of lower order first (a bill before the to-do it adds)
    int label = 1;   // the record's own name: a title, a body
    int group = -1;  // what it belongs to: the list of a list item
    // What the changes did, in the past tense, given their labels quoted and joined
    // ("“eggs”, “butter”"): "added “eggs”, “butter” to your grocery list".
    std::function<std::string(const RecordChange& change, const std::string& labels)> phrase;
};
using RecordTables = std::vector<RecordTable*>;

class ChangeJournal {
  public:
    explicit ChangeJournal(Store& store) : store_(store) {}

    using Command = std::function<std::optional<std::string>()>;

    // Runs `command` in one store transaction (or the one already open on this thread) and,
    // when it changed a row of one of `tables`, keeps that change as the one to undo (a table
    // handed in twice counts once). A command that must run
    // outside a transaction (it calls a network peer) runs without one; its change cannot be
    // undone here, so the journal is emptied instead of pointing at an older change. Returns
    // the command's reply.
    std::optional<std::string> record(const RecordTables& tables, const Command& command);

    // Reverts the last recorded change: "Undone: {description}.", or a reply saying there is
    // nothing to undo or that the records changed since. Called inside record(), its own
    // writes are not recorded.
    std::string undo();

    // The description of the change undo would revert, or absent.
    std::optional<std::string> last_change();

  private:
    Store& store_;
};

}  // namespace tavrin
