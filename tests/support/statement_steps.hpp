// Counts the work SQLite does for the statements run on one connection while it is alive: the
// virtual machine steps of every statement that finishes, cached or not. A query that visits a
// row costs steps; one that sorts or scans a whole table costs steps in proportion to it, so two
// counts over a small and a large file show whether a read is bounded by what it returns.
#pragma once

#include <cstdint>

#include <sqlite3.h>

#include "db/sqlite.hpp"

namespace tavrin::testing {

class StatementSteps {
  public:
    explicit StatementSteps(Connection& db) : db_(db.handle()) {
        // The cached statements carry the steps of their earlier runs.
        for (sqlite3_stmt* s = sqlite3_next_stmt(db_, nullptr); s != nullptr; s = sqlite3_next_stmt(db_, s))
            sqlite3_stmt_status(s, SQLITE_STMTSTATUS_VM_STEP, 1);
        sqlite3_trace_v2(db_, SQLITE_TRACE_PROFILE, &StatementSteps::finished, this);
    }
    ~StatementSteps() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
    StatementSteps(const StatementSteps&) = delete;
    StatementSteps& operator=(const StatementSteps&) = delete;

    // Steps since the counter began or was last taken, and starts again from zero.
    std::int64_t take() {
        const std::int64_t steps = steps_;
        steps_ = 0;
        return steps;
    }

  private:
    static int finished(unsigned, void* self, void* statement, void*) {
        auto* counter = static_cast<StatementSteps*>(self);
        counter->steps_ += sqlite3_stmt_status(static_cast<sqlite3_stmt*>(statement), SQLITE_STMTSTATUS_VM_STEP, 1);
        return 0;
    }

    sqlite3* db_;
    std::int64_t steps_ = 0;
};

}  // namespace tavrin::testing
