#include "db/sqlite.hpp"

#include <cstdlib>

namespace tavrin {

namespace {

thread_local std::string_view current_operation;

}  // namespace

OperationName::OperationName(std::string_view name) : previous_(current_operation) {
    current_operation = name;
}

OperationName::~OperationName() {
    current_operation = previous_;
}

std::string_view OperationName::current() {
    return current_operation;
}

Statement::~Statement() {
    if (!entry_) {
        sqlite3_finalize(stmt_);
        return;
    }
    if (entry_->orphaned) {
        sqlite3_finalize(stmt_);
        delete entry_;
        return;
    }
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    entry_->in_use = false;
}

Statement& Statement::bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) conn_.fail("bind");
    return *this;
}

Statement& Statement::bind(int index, double value) {
    if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) conn_.fail("bind");
    return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
    // An empty view may carry a null pointer, which SQLite would store as NULL.
    const char* data = value.data() ? value.data() : "";
    if (sqlite3_bind_text64(stmt_, index, data, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8) !=
        SQLITE_OK)
        conn_.fail("bind");
    return *this;
}

Statement& Statement::bind(int index, std::nullptr_t) {
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) conn_.fail("bind");
    return *this;
}

bool Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    conn_.fail("query");
}

void Statement::run() {
    while (step()) {
    }
}

bool Statement::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

std::int64_t Statement::int64(int col) const { return sqlite3_column_int64(stmt_, col); }

double Statement::real(int col) const { return sqlite3_column_double(stmt_, col); }

std::string Statement::text(int col) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    if (!p) return {};
    return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
}

std::optional<std::string> Statement::opt_text(int col) const {
    if (is_null(col)) return std::nullopt;
    return text(col);
}

std::optional<std::int64_t> Statement::opt_int64(int col) const {
    if (is_null(col)) return std::nullopt;
    return int64(col);
}

std::optional<double> Statement::opt_real(int col) const {
    int type = sqlite3_column_type(stmt_, col);
    if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) return real(col);
    if (type == SQLITE_TEXT) {
        std::string t = text(col);
        if (t.empty()) return std::nullopt;
        char* end = nullptr;
        double v = std::strtod(t.c_str(), &end);
        if (end && *end == '\0') return v;
    }
    return std::nullopt;
}

Connection::~Connection() { close(); }

void Connection::open(const std::filesystem::path& path) {
    path_ = path;
    int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        std::string reason = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw StoreError("Cannot open the database " + path.string() + ": " + reason);
    }
    sqlite3_extended_result_codes(db_, 1);
    // Temporary files stay in memory: a write inside a transaction on a table with triggers keeps
    // a statement journal, and on disk that costs a dozen small writes per row (10,000 calendar
    // events: 120,000 writes to a file in /var/tmp, most of an import's time).
    if (int pragma = sqlite3_exec(db_, "PRAGMA temp_store=MEMORY", nullptr, nullptr, nullptr);
        pragma != SQLITE_OK) {
        std::string reason = sqlite3_errmsg(db_);
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw StoreError("Cannot set up the database " + path.string() + ": " + reason);
    }
}

void Connection::close() {
    for (auto& [sql, entry] : cache_) {
        if (entry->in_use) {
            // A live cursor still holds it; the cursor finalizes it when it goes away, and the
            // handle below closes once the last statement is gone.
            entry->orphaned = true;
            static_cast<void>(entry.release());
        } else {
            sqlite3_finalize(entry->stmt);
        }
    }
    cache_.clear();
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

Statement Connection::prepare(std::string_view sql) {
    auto it = cache_.find(sql);
    if (it != cache_.end() && !it->second->in_use) {
        it->second->in_use = true;
        return Statement(*this, it->second->stmt, it->second.get());
    }
    // The cached statement is held by an outer cursor: this cursor gets its own, finalized
    // when it goes away. Nesting the same SQL is rare, so it is not worth a cache slot.
    const bool cache = it == cache_.end();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                           cache ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        fail("prepare");
    }
    if (!cache) return Statement(*this, stmt, nullptr);
    auto entry = std::make_unique<Statement::CacheEntry>();
    entry->stmt = stmt;
    entry->in_use = true;
    Statement::CacheEntry* lent = entry.get();
    try {
        cache_.emplace(std::string(sql), std::move(entry));
    } catch (...) {
        sqlite3_finalize(stmt);
        throw;
    }
    return Statement(*this, stmt, lent);
}

void Connection::exec(std::string_view sql) {
    std::string text(sql);
    char* error = nullptr;
    int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        std::string reason = error ? error : sqlite3_errmsg(db_);
        sqlite3_free(error);
        raise(rc, reason);
    }
}

void Connection::fail(std::string_view) const {
    raise(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_));
}

void Connection::raise(int code, const std::string& reason) const {
    std::string what = "Database error in " + path_.string();
    if (std::string_view operation = OperationName::current(); !operation.empty())
        what += " during " + std::string(operation);
    what += ": " + reason;
    // SQLITE_PROTOCOL is a lost race for the WAL read lock against other processes; like
    // "busy", a moment later the same operation succeeds.
    if ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_PROTOCOL) throw StoreBusy(what);
    throw StoreError(what);
}

Transaction::Transaction(Connection& conn) : conn_(conn) { conn_.exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
    if (!done_) {
        try {
            conn_.exec("ROLLBACK");
        } catch (...) {
            // The transaction may already be gone (the engine rolls back on some errors).
        }
    }
}

void Transaction::commit() {
    conn_.exec("COMMIT");
    done_ = true;
}

}  // namespace tavrin
