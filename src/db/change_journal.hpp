// The last change a command made to the user's records, kept so that "undo" can take it back.
//
// While a command runs, an SQLite session watches the record tables (events, tasks, list items,
// bills, health entries, medications, trips). When the command changed something, the journal
// keeps the inverse of those changes and a plain description ("added “eggs” to your grocery
// list") in its one row, in the same transaction as the change itself. `undo` applies the
// inverse, unless a record it touches has changed since, and empties the journal.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tavrin {

class Store;

class ChangeJournal {
  public:
    explicit ChangeJournal(Store& store) : store_(store) {}

    using Command = std::function<std::optional<std::string>()>;

    // Runs `command` in one store transaction (or the one already open on this thread) and,
    // when it changed any record, keeps that change as the one to undo. A command that must run
    // outside a transaction (it calls a network peer) runs without one; its change cannot be
    // undone here, so the journal is emptied instead of pointing at an older change. Returns
    // the command's reply.
    std::optional<std::string> record(const Command& command);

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
