// A thin RAII layer over the SQLite C API: a connection with a cache of prepared statements,
// and a statement cursor with typed binds and column reads.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "util/rerun.hpp"

namespace tavrin {

// Every database failure. what() is a sentence for the user.
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The database is locked by another connection (another Tavrin process) for now, or a race
// for its locks was lost; the same operation may succeed a moment later.
class StoreBusy : public StoreError, public RerunsRequest {
  public:
    using StoreError::StoreError;
};

// Raised by work that must not run inside an open transaction: a call to a network peer, which
// may take long (holding the store all the while) and must not be repeated when the transaction
// runs again. Whoever opened the transaction lets it roll back and runs the request again
// outside one, each store operation then saving on its own.
class OutsideTransactionRequired : public std::runtime_error, public RerunsRequest {
  public:
    using std::runtime_error::runtime_error;
};

class Connection;

// Rows handed to one statement as a table: `SELECT c0, c1 FROM text_rows(?1)` reads the rows
// bound to ?1 by Statement::bind, in the order they were added, each cell text or NULL (columns
// c0 to c15; those past the row's width read as NULL). One INSERT ... SELECT or UPDATE ... FROM
// over many rows costs far less than a statement per row: on a table with triggers each
// statement inside a transaction first copies every page it changes into a statement journal.
// The cells point into the caller's strings, which must outlive the statement's run.
class TextRows {
  public:
    static constexpr int kMaxColumns = 16;
    using Cell = std::optional<std::string_view>;

    // Throws std::invalid_argument for a width outside 1 to kMaxColumns.
    explicit TextRows(int columns);

    // Appends a row of exactly `columns` cells (std::invalid_argument otherwise).
    void add(std::initializer_list<Cell> row);
    std::size_t size() const { return cells_.size() / static_cast<std::size_t>(columns_); }
    bool empty() const { return cells_.empty(); }
    int columns() const { return columns_; }
    const Cell& cell(std::size_t row, int column) const {
        return cells_[row * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(column)];
    }

  private:
    int columns_;
    std::vector<Cell> cells_;
};

// Names the store operation running on this thread while it is in scope; the database errors
// raised meanwhile say which operation failed. Scopes nest: the innermost name wins.
class OperationName {
  public:
    explicit OperationName(std::string_view name);
    ~OperationName();
    OperationName(const OperationName&) = delete;
    OperationName& operator=(const OperationName&) = delete;
    // The name in scope on this thread; empty outside every operation.
    static std::string_view current();

  private:
    std::string_view previous_;
};

// A cursor over a prepared statement. A cached statement is lent to one cursor at a time and
// reset and unbound when the cursor goes away; a statement prepared while the cached one is
// lent out belongs to its cursor alone and is finalized with it.
class Statement {
  public:
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
    Statement& bind(int index, double value);
    Statement& bind(int index, std::string_view value);
    Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
    Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    Statement& bind(int index, std::nullptr_t);
    // For text_rows(?): the rows are read, not copied, when the statement runs.
    Statement& bind(int index, const TextRows& rows);
    template <typename T>
    Statement& bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bind(index, nullptr);
    }
    // Binds every argument in order, starting at 1.
    template <typename... Args>
    Statement& bind_all(const Args&... args) {
        int index = 0;
        (bind(++index, args), ...);
        return *this;
    }

    // Advances to the next row; false when done.
    bool step();
    // Runs a statement that returns no rows.
    void run();

    bool is_null(int col) const;
    std::int64_t int64(int col) const;
    double real(int col) const;
    std::string text(int col) const;
    std::optional<std::string> opt_text(int col) const;
    std::optional<std::int64_t> opt_int64(int col) const;
    // A number, or absent for NULL and for text that does not read as one.
    std::optional<double> opt_real(int col) const;

private:
  friend class Connection;
  struct CacheEntry {
      sqlite3_stmt* stmt = nullptr;
      // A cursor holds the statement; nobody else may step, reset or rebind it meanwhile.
      bool in_use = false;
      // The connection closed while a cursor held the statement: the cursor finalizes it
      // and frees the entry.
      bool orphaned = false;
  };
  // `entry` is the cache entry lent out, or null for a statement the cursor owns.
  Statement(Connection& conn, sqlite3_stmt* stmt, CacheEntry* entry)
      : conn_(conn), stmt_(stmt), entry_(entry) {}

  Connection& conn_;
  sqlite3_stmt* stmt_;
  CacheEntry* entry_;
};

class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens (creating if needed) a database file for reading and writing. No busy handler is
    // installed; the owner decides how to wait for other connections.
    void open(const std::filesystem::path& path);
    void close();
    bool is_open() const { return db_ != nullptr; }
    sqlite3* handle() const { return db_; }

    // A cursor over the cached statement for this SQL text. When that statement is already held
    // by a live cursor (a nested use of the same SQL), the new cursor gets a fresh statement of
    // its own instead, so neither disturbs the other.
    Statement prepare(std::string_view sql);
    // Runs SQL without results (several statements allowed).
    void exec(std::string_view sql);

    std::int64_t last_insert_id() const { return sqlite3_last_insert_rowid(db_); }
    int changes() const { return sqlite3_changes(db_); }
    // Rows inserted, changed or deleted by statements (not triggers) since the connection opened.
    std::int64_t total_changes() const { return sqlite3_total_changes64(db_); }

    // Throws the connection's last error: StoreBusy when another connection holds the lock,
    // StoreError otherwise.
    [[noreturn]] void fail(std::string_view what) const;

private:
  [[noreturn]] void raise(int code, const std::string& reason) const;

  sqlite3* db_ = nullptr;
  std::filesystem::path path_;
  std::map<std::string, std::unique_ptr<Statement::CacheEntry>, std::less<>> cache_;
};

// BEGIN IMMEDIATE ... COMMIT, rolled back when left without commit().
class Transaction {
public:
    explicit Transaction(Connection& conn);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Connection& conn_;
    bool done_ = false;
};

}  // namespace tavrin
