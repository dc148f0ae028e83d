#include "db/sqlite.hpp"

#include <cstdlib>

namespace tavrin {

namespace {

thread_local std::string_view current_operation;

// text_rows(?): the rows of a TextRows bound as a pointer, as a table without storage of its own.
constexpr const char* kTextRowsPointer = "tavrin.text_rows";
constexpr int kRowsColumn = TextRows::kMaxColumns;  // the hidden column the pointer is given to

struct TextRowsCursor {
    sqlite3_vtab_cursor base;  // first, as SQLite hands the cursor around by it
    const TextRows* rows = nullptr;
    std::size_t at = 0;
};

int text_rows_connect(sqlite3* db, void*, int, const char* const*, sqlite3_vtab** table, char**) {
    const int rc = sqlite3_declare_vtab(
        db,
        "CREATE TABLE x(c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12, c13, c14, c15, "
        "rows HIDDEN)");
    if (rc != SQLITE_OK) return rc;
    *table = static_cast<sqlite3_vtab*>(sqlite3_malloc(sizeof(sqlite3_vtab)));
    if (*table == nullptr) return SQLITE_NOMEM;
    **table = sqlite3_vtab{};
    return SQLITE_OK;
}

int text_rows_disconnect(sqlite3_vtab* table) {
    sqlite3_free(table);
    return SQLITE_OK;
}

int text_rows_best_index(sqlite3_vtab*, sqlite3_index_info* info) {
    bool unusable = false;
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& constraint = info->aConstraint[i];
        if (constraint.iColumn != kRowsColumn || constraint.op != SQLITE_INDEX_CONSTRAINT_EQ)
            continue;
        if (!constraint.usable) {
            unusable = true;
            continue;
        }
        info->aConstraintUsage[i].argvIndex = 1;
        info->aConstraintUsage[i].omit = 1;
        info->estimatedCost = 1000;
        info->estimatedRows = 1000;
        return SQLITE_OK;
    }
    // The rows are named by a value this order of the join does not know yet: the planner has
    // to try another order.
    if (unusable) return SQLITE_CONSTRAINT;
    // Without its rows the table is empty.
    info->estimatedCost = 1;
    info->estimatedRows = 0;
    return SQLITE_OK;
}

int text_rows_open(sqlite3_vtab*, sqlite3_vtab_cursor** cursor) {
    auto* opened = static_cast<TextRowsCursor*>(sqlite3_malloc(sizeof(TextRowsCursor)));
    if (opened == nullptr) return SQLITE_NOMEM;
    *opened = TextRowsCursor{};
    *cursor = &opened->base;
    return SQLITE_OK;
}

int text_rows_close(sqlite3_vtab_cursor* cursor) {
    sqlite3_free(cursor);
    return SQLITE_OK;
}

int text_rows_filter(sqlite3_vtab_cursor* base, int, const char*, int argc, sqlite3_value** argv) {
    auto* cursor = reinterpret_cast<TextRowsCursor*>(base);
    cursor->rows =
        argc > 0 ? static_cast<const TextRows*>(sqlite3_value_pointer(argv[0], kTextRowsPointer))
                 : nullptr;
    cursor->at = 0;
    return SQLITE_OK;
}

int text_rows_next(sqlite3_vtab_cursor* base) {
    ++reinterpret_cast<TextRowsCursor*>(base)->at;
    return SQLITE_OK;
}

int text_rows_eof(sqlite3_vtab_cursor* base) {
    const auto* cursor = reinterpret_cast<TextRowsCursor*>(base);
    return cursor->rows == nullptr || cursor->at >= cursor->rows->size();
}

int text_rows_column(sqlite3_vtab_cursor* base, sqlite3_context* context, int column) {
    const auto* cursor = reinterpret_cast<TextRowsCursor*>(base);
    if (column >= cursor->rows->columns()) {
        sqlite3_result_null(context);
        return SQLITE_OK;
    }
    const TextRows::Cell& cell = cursor->rows->cell(cursor->at, column);
    if (!cell) {
        sqlite3_result_null(context);
        return SQLITE_OK;
    }
    // The caller's strings outlive the statement's run: no copy.
    sqlite3_result_text64(context, cell->data() ? cell->data() : "", cell->size(), SQLITE_STATIC,
                          SQLITE_UTF8);
    return SQLITE_OK;
}

int text_rows_rowid(sqlite3_vtab_cursor* base, sqlite3_int64* rowid) {
    *rowid = static_cast<sqlite3_int64>(reinterpret_cast<TextRowsCursor*>(base)->at);
    return SQLITE_OK;
}

// No xCreate: the table exists by its name alone and cannot be created in a schema.
const sqlite3_module kTextRowsModule = {
    .iVersion = 0,
    .xCreate = nullptr,
    .xConnect = text_rows_connect,
    .xBestIndex = text_rows_best_index,
    .xDisconnect = text_rows_disconnect,
    .xDestroy = nullptr,
    .xOpen = text_rows_open,
    .xClose = text_rows_close,
    .xFilter = text_rows_filter,
    .xNext = text_rows_next,
    .xEof = text_rows_eof,
    .xColumn = text_rows_column,
    .xRowid = text_rows_rowid,
};

}  // namespace

TextRows::TextRows(int columns) : columns_(columns) {
    if (columns < 1 || columns > kMaxColumns)
        throw std::invalid_argument("text_rows takes 1 to 16 columns");
}

void TextRows::add(std::initializer_list<Cell> row) {
    if (row.size() != static_cast<std::size_t>(columns_))
        throw std::invalid_argument("a row of text_rows has the wrong number of cells");
    cells_.insert(cells_.end(), row.begin(), row.end());
}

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

Statement& Statement::bind(int index, const TextRows& rows) {
    // SQLite only reads through the pointer; it never writes or frees it.
    if (sqlite3_bind_pointer(stmt_, index, const_cast<TextRows*>(&rows), kTextRowsPointer,
                             nullptr) != SQLITE_OK)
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
    if (int module = sqlite3_create_module_v2(db_, "text_rows", &kTextRowsModule, nullptr, nullptr);
        module != SQLITE_OK) {
        std::string reason = sqlite3_errmsg(db_);
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw StoreError("Cannot set up the database " + path.string() + ": " + reason);
    }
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
