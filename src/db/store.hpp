// The one persistence object of the program: a single SQLite connection shared by every
// thread, with every public operation serialised by one re-entrant lock and committed before
// it returns. Every operation that writes is one BEGIN IMMEDIATE transaction, reads included.
//
// Other processes (the tray and `tavrin ask`) share the file. While one of them writes, an
// operation of ours does not wait inside SQLite with the lock held, which would freeze every
// other thread of this process behind a wait on another process: SQLite reports "busy" at
// once, the operation lets go of the lock, waits a little and starts again, up to
// kBusyWaitLimit. Code that holds lock() across several statements chose to keep the others
// out; its statements (and store operations nested in it) wait inside SQLite instead.
//
// The store knows no area's tables: it holds the connection, the transactions, the schema step
// and the settings rows. Each library reads and writes its own tables through read() and write()
// (calendar/calendar_tables.hpp, services/task_table.hpp, life/list_table.hpp, …).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/sqlite.hpp"

namespace tavrin {

inline constexpr const char* kMissingSchemaMessage =
    "schema.sql is missing from this Tavrin install. Re-run the latest installer.";
// How long an operation waits for another process to finish writing before it gives up.
inline constexpr std::chrono::milliseconds kBusyWaitLimit{10'000};

// Where schema.sql is looked for, in order: the db folder of the build tree, then, for an
// installed program, the resource folder, the executable's folder and its `_internal` folder.
std::vector<std::filesystem::path> schema_search_paths();

struct QuietHoursSettings {
    bool enabled = false;
    std::string start = "22:00";
    std::string end = "08:00";
};

class Store {
  enum class Access { read, write };

public:
    using TimeSource = std::function<std::chrono::system_clock::time_point()>;

    // Opens (creating when needed) the database, runs the schema script and the upgrade step,
    // and seeds the default settings. Throws StoreError naming the file on any failure.
    explicit Store(const std::filesystem::path& db_path);
    // The same with an explicit schema file (tests and tools).
    Store(const std::filesystem::path& db_path, const std::filesystem::path& schema_path);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Closes the connection; every later operation throws StoreError.
    void close();
    bool is_closed() const;

    // Replaces the clock used for stamps and "now" comparisons (tests use fixed times).
    void set_time_source(TimeSource now);
    // The time by that clock.
    std::chrono::system_clock::time_point now();

    // --- the store lock, for code that issues its own statements (phone sync) ---
    // The store lock, held by one thread; store operations of that thread nest inside it.
    class Lock {
      public:
        explicit Lock(Store& store);
        Lock(Lock&& other) noexcept;
        Lock& operator=(Lock&&) = delete;
        ~Lock();
        // Lets go before the end of the scope.
        void unlock();

      private:
        Store* store_;
        std::unique_lock<std::recursive_mutex> lock_;
    };
    // Holds the store lock until the returned lock is released.
    Lock lock();
    // The open connection; use it only while holding lock().
    Connection& connection();

    // Runs `work` (store operations) as one transaction: all of it is saved, or none. `work`
    // may run more than once when another process holds the database, so it changes nothing
    // but the store, and whatever it hands back to its caller it sets afresh on every run.
    // Nested in an open transaction it joins it as one operation (see below).
    //
    // An operation that runs inside an open transaction keeps its own all-or-nothing: it runs
    // under a savepoint, and a failure takes back its part alone, so a caller that catches the
    // error can go on with the rest of the transaction. When the engine itself has rolled the
    // whole transaction back (a full disk, an I/O error), every further operation inside it
    // fails instead of saving its part on its own.
    void transaction(const std::function<void()>& work);
    // Like transaction(), for a request whose changes may not all need the disk: `work` returns
    // whether what it wrote must be on disk before the call returns. When it says no (a request
    // that wrote only the chat history), the commit does not wait for the disk: after a power
    // cut the last such writes may be missing, never an earlier one, and the file stays whole.
    // When it says yes, the write-ahead log is synced after the commit, as every other commit is.
    // Nested in an open transaction it is transaction().
    void transaction_synced_if(const std::function<bool()>& work);
    // Whether this thread is inside transaction() now.
    bool transaction_open_on_this_thread();

    // --- operations, for the tables of each library ---
    // Runs `work` as one store operation: under the store lock; a write inside BEGIN IMMEDIATE
    // ... COMMIT, or under a savepoint of the transaction open on this thread. When another
    // process holds the database, the outermost operation lets go of the lock, waits and runs
    // `work` again, so `work` sets afresh whatever it hands back. `work` issues its statements
    // on connection(). Database errors name the operation after the function that calls
    // read() or write() ("Database error in tavrin.db during add_task: …").
    template <typename Work>
    auto read(Work&& work, std::source_location caller = std::source_location::current()) {
        return run(Access::read, operation_name(caller), std::forward<Work>(work));
    }
    template <typename Work>
    auto write(Work&& work, std::source_location caller = std::source_location::current()) {
        return run(Access::write, operation_name(caller), std::forward<Work>(work));
    }
    // The current time by the store's clock as a UTC stamp ("2026-03-14T09:05:00+00:00"), and
    // as local text ("2026-03-14T10:05:00").
    std::string stamp();
    std::string local_now();

    // --- settings ---
    std::string get_setting(std::string_view key, std::string_view fallback = {});
    void set_setting(std::string_view key, std::string_view value);
    QuietHoursSettings quiet_hours();
    void set_quiet_hours(bool enabled, std::string_view start, std::string_view end);
    std::optional<nlohmann::json> get_setting_json(std::string_view key,
                                                   std::optional<nlohmann::json> fallback = std::nullopt);
    void set_setting_json(std::string_view key, const nlohmann::json& value);

private:
  struct SchemaShape;

  void open(const std::filesystem::path& schema_path);
  // The shape the script gives a private in-memory database; a script that does not run
  // throws, naming `db_path` and `schema_path`.
  static SchemaShape read_schema_shape(const std::string& schema,
                                       const std::filesystem::path& schema_path,
                                       const std::filesystem::path& db_path);
  // `reference` is read from `schema` when still empty and the file needs it.
  void initialise(const std::string& schema, const std::filesystem::path& schema_path,
                  std::optional<SchemaShape>& reference);
  void tighten_file_modes();
  void leave_checkpoints_to_sqlite();
  void fold_grown_wal();
  Connection& conn();  // throws when closed; call with the lock held

  // Runs `work` under the lock; for writes inside BEGIN IMMEDIATE ... COMMIT (or the
  // transaction already open on this thread). When another process holds the database, the
  // outermost call lets go of the lock, waits and runs `work` again. The database errors it
  // raises name `operation`.
  template <typename Work>
  auto run(Access access, std::string_view operation, Work&& work) -> decltype(work());
  // "add_list_item" for the member function `caller` names.
  static std::string_view operation_name(const std::source_location& caller);
  template <typename Work>
  auto in_transaction(Work& work) -> decltype(work());
  template <typename Work>
  auto in_savepoint(Work& work) -> decltype(work());
  // Runs `work` between the statements `begin` and `finish`; when it throws, runs `undo` (unless
  // the engine rolled back already) and rethrows.
  template <typename Work>
  auto bracketed(Work& work, const char* begin, const char* finish, const char* undo) -> decltype(work());
  [[noreturn]] void fail_rolled_back() const;
  // Sleeps before attempt `attempt` (0, 1, ...) of something that found the database busy;
  // false when the wait has reached kBusyWaitLimit.
  static bool pause_before_retry(int attempt);
  [[noreturn]] void fail_busy() const;
  static int busy_handler(void* self, int attempt);

  std::filesystem::path path_;
  mutable std::recursive_mutex mutex_;
  // How many times the owning thread holds mutex_ through Lock (read and written under it).
  int lock_depth_ = 0;
  // Set while an outermost operation runs: SQLite then reports "busy" at once instead of
  // waiting with the lock held (read and written under the lock).
  bool busy_returns_at_once_ = false;
  // Set while in_transaction() has a transaction open (read and written under the lock).
  bool transaction_open_ = false;
  // Set by transaction_synced_if on its thread: the outermost transaction it runs commits
  // without waiting for the disk.
  static thread_local bool commit_unsynced_;
  Connection conn_;
  bool closed_ = false;
  TimeSource now_;
};

template <typename Work>
auto Store::bracketed(Work& work, const char* begin, const char* finish, const char* undo)
    -> decltype(work()) {
    conn().exec(begin);
    try {
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            conn().exec(finish);
        } else {
            auto result = work();
            conn().exec(finish);
            return result;
        }
    } catch (...) {
        // When the engine rolled the whole transaction back, there is nothing left to take back.
        if (conn_.is_open() && sqlite3_get_autocommit(conn_.handle()) == 0) {
            try {
                conn_.exec(undo);
            } catch (const StoreError&) {
                // The engine may have rolled back already.
            }
        }
        throw;
    }
}

template <typename Work>
auto Store::in_transaction(Work& work) -> decltype(work()) {
    if (commit_unsynced_) conn().exec("PRAGMA synchronous=NORMAL");
    struct Ended {
        bool& open;
        Connection& conn;
        bool unsynced;
        ~Ended() {
            open = false;
            if (!unsynced || !conn.is_open()) return;
            try {
                conn.exec("PRAGMA synchronous=FULL");
            } catch (const StoreError&) {
                // Outside a transaction the level always changes.
            }
        }
    } ended{transaction_open_, conn_, commit_unsynced_};
    transaction_open_ = true;
    return bracketed(work, "BEGIN IMMEDIATE", "COMMIT", "ROLLBACK");
}

template <typename Work>
auto Store::in_savepoint(Work& work) -> decltype(work()) {
    // Only this operation's part goes on failure; the transaction around it stays open.
    return bracketed(work, "SAVEPOINT operation", "RELEASE operation",
                     "ROLLBACK TO operation; RELEASE operation");
}

template <typename Work>
auto Store::run(Access access, std::string_view operation, Work&& work) -> decltype(work()) {
    OperationName named(operation);
    for (int attempt = 0;; ++attempt) {
        Lock held(*this);
        const bool outermost = lock_depth_ == 1;
        const bool saved = busy_returns_at_once_;
        // Nested in a store operation the work inherits its setting; under a caller's lock()
        // it waits inside SQLite.
        busy_returns_at_once_ = outermost || saved;
        try {
            const bool autocommit = sqlite3_get_autocommit(conn().handle()) != 0;
            // Our transaction is open, yet the engine is back in autocommit mode: it rolled the
            // transaction back, and this work would save its part alone.
            if (autocommit && transaction_open_) fail_rolled_back();
            // Inside a transaction already open on this thread a write joins it under a
            // savepoint of its own.
            const bool own_transaction = access == Access::write && autocommit;
            const bool savepoint = access == Access::write && !autocommit;
            if constexpr (std::is_void_v<decltype(work())>) {
                own_transaction ? in_transaction(work) : savepoint ? in_savepoint(work) : work();
                busy_returns_at_once_ = saved;
                return;
            } else {
                auto result = own_transaction ? in_transaction(work)
                              : savepoint     ? in_savepoint(work)
                                              : work();
                busy_returns_at_once_ = saved;
                return result;
            }
        } catch (const StoreBusy&) {
            busy_returns_at_once_ = saved;
            if (!outermost) throw;
        } catch (...) {
            busy_returns_at_once_ = saved;
            throw;
        }
        // Another process is writing: wait without the lock, so this process's other threads
        // carry on meanwhile.
        held.unlock();
        if (!pause_before_retry(attempt)) fail_busy();
    }
}

}  // namespace tavrin
