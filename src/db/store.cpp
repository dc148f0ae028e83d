#include "db/store.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

#include "config/layout.hpp"
#include "util/private_files.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace fs = std::filesystem;

namespace {

std::shared_ptr<spdlog::logger> log() {
    return get_logger("tavrin.store");
}

const std::vector<std::pair<const char*, const char*>> kDefaultSettings = {
    {"first_run_complete", "0"},   {"tts_voice", "tavrin_warm"},   {"ui_locale", ""},
    {"quiet_hours_enabled", "0"},  {"quiet_hours_start", "22:00"}, {"quiet_hours_end", "08:00"},
    {"reminder_leads", "[15,5]"},  {"wake_phrase_enabled", "1"},
};

// casefold(text): Unicode case folding, for matching names without regard to case.
void casefold_function(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    std::string folded = to_lower(std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(argv[0]))));
    sqlite3_result_text64(ctx, folded.data(), folded.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw StoreError("Cannot read " + path.string());
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

fs::path find_schema() {
    std::error_code ec;
    for (const fs::path& candidate : schema_search_paths())
        if (fs::is_regular_file(candidate, ec)) return candidate;
    throw StoreError(kMissingSchemaMessage);
}

}  // namespace

std::vector<fs::path> schema_search_paths() {
    std::vector<fs::path> paths{fs::path(TAVRIN_DB_BUILD_DIR) / "schema.sql"};
    const InstallLayout& layout = install_layout();
    if (layout.installed) {
        for (const fs::path& root : {layout.resource_dir, layout.exe_dir, layout.exe_dir / "_internal"}) {
            if (root.empty() || root == ".") continue;
            // The resource folder is itself the program's folder; the others hold it as tavrin/.
            paths.push_back(root == layout.resource_dir ? root / "db" / "schema.sql"
                                                        : root / "tavrin" / "db" / "schema.sql");
        }
    }
    return paths;
}

// The tables and columns schema.sql creates, read from a private in-memory database, and the
// script's statements one by one: the upgrade step compares a file against this shape.
struct Store::SchemaShape {
    struct Column {
        std::string name;
        std::string type;
        bool not_null = false;
        std::optional<std::string> default_sql;
        bool key = false;
    };
    std::vector<std::string> table_statements;  // CREATE TABLE ...
    std::vector<std::string> other_statements;  // indexes and the rest, in script order
    std::map<std::string, std::vector<Column>> tables;
};

namespace {

// Tavrin's mark in the database header (PRAGMA application_id): "Tavr".
constexpr std::int64_t kApplicationId = 0x54617672;

// What the schema step makes of a file, as a number: a hash of the script (every library's
// fragment). The start that completes the step stores it in
// the header (PRAGMA user_version, in the same transaction); a later start that finds it there,
// with our application id, knows the file has exactly this shape and skips the step.
std::int64_t schema_fingerprint(std::string_view schema) {
    std::uint32_t hash = 2166136261u;  // FNV-1a
    auto mix = [&hash](std::string_view text) {
        for (unsigned char c : text) {
            hash ^= c;
            hash *= 16777619u;
        }
        hash ^= 0xffu;  // ends each part, so that parts cannot run into each other
        hash *= 16777619u;
    };
    mix(schema);
    const std::int64_t value = hash & 0x7fffffffu;
    return value == 0 ? 1 : value;
}

// True when the statement (after white space and comments) starts with CREATE TABLE.
bool creates_table(std::string_view sql) {
    std::size_t i = 0;
    while (i < sql.size()) {
        if (std::isspace(static_cast<unsigned char>(sql[i]))) {
            ++i;
        } else if (sql.substr(i, 2) == "--") {
            i = sql.find('\n', i);
            if (i == std::string_view::npos) return false;
        } else if (sql.substr(i, 2) == "/*") {
            i = sql.find("*/", i + 2);
            if (i == std::string_view::npos) return false;
            i += 2;
        } else {
            break;
        }
    }
    // CREATE [TEMP | TEMPORARY] TABLE in any case, white space after each word but the last.
    sql.remove_prefix(i);
    bool spaced = false;  // whether white space follows the word just read
    auto next_word = [&sql, &spaced] {
        std::size_t start = 0;
        while (start < sql.size() && std::isspace(static_cast<unsigned char>(sql[start]))) ++start;
        std::size_t end = start;
        while (end < sql.size() &&
               (std::isalnum(static_cast<unsigned char>(sql[end])) || sql[end] == '_'))
            ++end;
        std::string word = to_lower(std::string(sql.substr(start, end - start)));
        spaced = end < sql.size() && std::isspace(static_cast<unsigned char>(sql[end]));
        sql.remove_prefix(end);
        return word;
    };
    if (next_word() != "create" || !spaced) return false;
    std::string word = next_word();
    if ((word == "temp" || word == "temporary") && spaced) word = next_word();
    return word == "table";
}

std::string quote_name(std::string_view name) {
    std::string out = "\"";
    for (char c : name)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// A constant for rows that predate a NOT NULL column without a default: 0 for numbers, '' else.
std::string zero_of(std::string type) {
    type = to_lower(type);
    for (const char* numeric : {"int", "real", "floa", "doub", "num"})
        if (type.find(numeric) != std::string::npos) return "0";
    return "''";
}

std::vector<std::string> user_tables(Connection& conn) {
    auto s = conn.prepare(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
        "ORDER BY name");
    std::vector<std::string> out;
    while (s.step())
        out.push_back(s.text(0));
    return out;
}

}  // namespace

Store::Store(const fs::path& db_path) : path_(db_path) { open(find_schema()); }

Store::Store(const fs::path& db_path, const fs::path& schema_path) : path_(db_path) {
    std::error_code ec;
    if (!fs::is_regular_file(schema_path, ec)) throw StoreError(kMissingSchemaMessage);
    open(schema_path);
}

Store::~Store() { close(); }

Store::SchemaShape Store::read_schema_shape(const std::string& schema, const fs::path& schema_path,
                                            const fs::path& db_path) {
    SchemaShape reference;
    Connection memory;
    memory.open(":memory:");
    try {
        memory.exec(schema);
    } catch (const StoreError& e) {
        throw StoreError(db_path.string() + ": the schema script " + schema_path.string() +
                         " cannot run: " + sqlite3_errmsg(memory.handle()));
    }
    const char* rest = schema.c_str();
    while (*rest) {
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(memory.handle(), rest, -1, &stmt, &tail) != SQLITE_OK)
            memory.fail("prepare");
        if (stmt) {
            std::string sql(rest, static_cast<std::size_t>(tail - rest));
            (creates_table(sql) ? reference.table_statements : reference.other_statements)
                .push_back(sql);
            sqlite3_finalize(stmt);
        }
        rest = tail;
    }
    for (const std::string& table : user_tables(memory)) {
        auto s = memory.prepare(
            "SELECT cid, name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?) "
            "ORDER BY cid");
        s.bind(1, table);
        while (s.step())
            reference.tables[table].push_back(
                {s.text(1), s.text(2), s.int64(3) != 0, s.opt_text(4), s.int64(5) != 0});
    }
    return reference;
}

void Store::open(const fs::path& schema_path) {
    const std::string schema = read_file(schema_path);
    // The schema is tried on a private in-memory database before a new file is created, so a
    // damaged script stops here, and the result is the shape the file must have. An existing
    // file needs it only when the schema step has not run on it with this very script.
    std::optional<SchemaShape> reference;
    std::error_code exists_ec;
    if (!fs::exists(path_, exists_ec)) reference = read_schema_shape(schema, schema_path, path_);

    std::lock_guard guard(mutex_);
    if (path_.has_parent_path()) {
        if (std::error_code ec = make_private_dir(path_.parent_path());
            ec && !fs::is_directory(path_.parent_path()))
            throw StoreError("Cannot create the folder " + path_.parent_path().string() + ": " +
                             ec.message());
    }
    // A new database is created readable by its owner alone; SQLite gives its side files
    // (journal, -wal, -shm) the mode of the database.
    if (std::error_code ec = create_private_file(path_))
        throw StoreError("Cannot open the database " + path_.string() + ": " + ec.message());
    conn_.open(path_);
    sqlite3_busy_handler(conn_.handle(), &Store::busy_handler, this);
    sqlite3_create_function_v2(conn_.handle(), "casefold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                               nullptr, casefold_function, nullptr, nullptr, nullptr);
    try {
        if (sqlite3_db_readonly(conn_.handle(), "main") == 1)
            throw StoreError("The database " + path_.string() + " cannot be written.");
        // Opening is the only thing running on this store: waiting inside SQLite is fine, and
        // a start that still finds the database busy tries again from the beginning.
        for (int attempt = 0;; ++attempt) {
            try {
                initialise(schema, schema_path, reference);
                break;
            } catch (const StoreBusy&) {
                if (!pause_before_retry(attempt)) fail_busy();
            }
        }
    } catch (const StoreError& e) {
        conn_.close();
        std::string what = e.what();
        if (what.find(path_.string()) == std::string::npos) what = path_.string() + ": " + what;
        throw StoreError(what);
    }
}

void Store::initialise(const std::string& schema, const fs::path& schema_path,
                       std::optional<SchemaShape>& reference_shape) {
    // Reading the header first: a file that is not a database fails here, before any write.
    conn_.exec("PRAGMA schema_version");
    const std::int64_t fingerprint = schema_fingerprint(schema);
    auto header_value = [this](const char* pragma) {
        auto s = conn_.prepare(pragma);
        return s.step() ? s.int64(0) : 0;
    };
    auto insert_defaults = [&] {
        for (const auto& [key, value] : kDefaultSettings)
            conn_.prepare("INSERT OR IGNORE INTO settings (key, value) VALUES (?, ?)")
                .bind_all(key, value)
                .run();
    };
    if (header_value("PRAGMA application_id") == kApplicationId &&
        header_value("PRAGMA user_version") == fingerprint) {
        // The file has this script's shape already; only a default setting may be missing.
        tighten_file_modes();
        conn_.exec("PRAGMA synchronous=FULL");
        in_transaction(insert_defaults);
        conn_.exec("PRAGMA journal_mode=WAL");
        leave_checkpoints_to_sqlite();
        return;
    }
    if (!reference_shape) reference_shape = read_schema_shape(schema, schema_path, path_);
    const SchemaShape& reference = *reference_shape;
    // A database of another program is left exactly as it is.
    const std::vector<std::string> present = user_tables(conn_);
    const bool ours = std::any_of(present.begin(), present.end(), [&](const std::string& table) {
        return reference.tables.count(table) > 0;
    });
    if (!present.empty() && !ours)
        throw StoreError(
            "The file " + path_.string() +
            " is a database of another program, not Tavrin's: it holds other tables and none of "
            "Tavrin's. It was left unchanged; move it away or choose another data folder.");
    tighten_file_modes();
    conn_.exec("PRAGMA synchronous=FULL");

    // The schema, the upgrade step and the default settings commit together: a start that
    // fails leaves the file as it found it.
    auto create_and_upgrade = [&] {
        for (const std::string& sql : reference.table_statements)
            conn_.exec(sql);
        // Upgrade step: a table from an earlier version gets every column of ours it lacks.
        for (const auto& [table, wanted] : reference.tables) {
            std::set<std::string> have;
            auto s = conn_.prepare("SELECT name FROM pragma_table_info(?)");
            s.bind(1, table);
            while (s.step())
                have.insert(to_lower(s.text(0)));
            for (const SchemaShape::Column& column : wanted) {
                if (have.count(to_lower(column.name))) continue;
                if (column.key)
                    throw StoreError("The database " + path_.string() +
                                     " cannot be upgraded: its table " + table + " has no " +
                                     column.name + " column.");
                std::string definition = quote_name(column.name) + " " + column.type;
                if (column.not_null) definition += " NOT NULL";
                if (column.default_sql)
                    definition += " DEFAULT " + *column.default_sql;
                else if (column.not_null)
                    definition += " DEFAULT " + zero_of(column.type);
                conn_.exec("ALTER TABLE " + quote_name(table) + " ADD COLUMN " + definition);
            }
        }
        for (const std::string& sql : reference.other_statements)
            conn_.exec(sql);
        insert_defaults();
        conn_.exec("PRAGMA application_id = " + std::to_string(kApplicationId));
        conn_.exec("PRAGMA user_version = " + std::to_string(fingerprint));
    };
    in_transaction(create_and_upgrade);
    // The journal mode cannot change inside a transaction; it changes once the file is ours.
    conn_.exec("PRAGMA journal_mode=WAL");
    leave_checkpoints_to_sqlite();
}

namespace {
// A -wal file larger than this many pages is folded back when a short run closes.
constexpr int kWalFoldPages = 100;
}  // namespace

void Store::leave_checkpoints_to_sqlite() {
    // Closing does not copy the -wal file back into the database: that cost three more disk
    // flushes (and recreating the -wal file, two) in every short run such as `tavrin ask`.
    // Every commit is still synced to the -wal file, which any later connection reads, and
    // close() folds it back once it has grown (see fold_grown_wal).
    sqlite3_db_config(conn_.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

void Store::fold_grown_wal() {
    // A process that opens the database alone rebuilds the -wal index by reading every frame of
    // the -wal file, and cannot know which of them an earlier process already copied back: its
    // automatic checkpoint copies them all again, and the file never starts over. So the short
    // run that leaves more than kWalFoldPages behind copies it back and empties it
    // (two or three more disk flushes once every few dozen runs). While another connection has
    // the database open (the desktop program), the index stays valid and SQLite's own
    // checkpoints suffice; the attempt then answers "busy" at once and is left.
    fs::path wal = path_;
    wal += "-wal";
    std::error_code ec;
    const auto size = fs::file_size(wal, ec);
    if (ec || size < static_cast<std::uintmax_t>(kWalFoldPages) * 4096) return;
    const int rc = sqlite3_wal_checkpoint_v2(conn_.handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE,
                                             nullptr, nullptr);
    if (rc != SQLITE_OK && (rc & 0xff) != SQLITE_BUSY && (rc & 0xff) != SQLITE_LOCKED)
        log()->warn("Folding the write-ahead log of {} back failed: {}", path_.string(),
                    sqlite3_errmsg(conn_.handle()));
}

void Store::tighten_file_modes() {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        fs::path file = path_;
        file += suffix;
        if (std::error_code ec = tighten_file(file))
            log()->warn("Cannot make {} private to its owner: {}", file.string(), ec.message());
    }
}

void Store::close() {
    std::lock_guard guard(mutex_);
    if (closed_) return;
    closed_ = true;
    if (conn_.handle()) fold_grown_wal();
    conn_.close();
}

bool Store::transaction_open_on_this_thread() {
    // The lock is the thread's own while its transaction is open; another thread's transaction
    // is waited out and then reads as closed.
    std::lock_guard guard(mutex_);
    return transaction_open_;
}

bool Store::is_closed() const {
    std::lock_guard guard(mutex_);
    return closed_;
}

void Store::set_time_source(TimeSource now) {
    std::lock_guard guard(mutex_);
    now_ = std::move(now);
}

Store::Lock::Lock(Store& store) : store_(&store), lock_(store.mutex_) {
    ++store_->lock_depth_;
}

Store::Lock::Lock(Lock&& other) noexcept : store_(other.store_), lock_(std::move(other.lock_)) {
    other.store_ = nullptr;
}

Store::Lock::~Lock() {
    unlock();
}

void Store::Lock::unlock() {
    if (!store_ || !lock_.owns_lock()) return;
    --store_->lock_depth_;
    lock_.unlock();
}

Store::Lock Store::lock() {
    return Lock(*this);
}

void Store::transaction(const std::function<void()>& work) {
    write(work);
}

thread_local bool Store::commit_unsynced_ = false;

void Store::transaction_synced_if(const std::function<bool()>& work) {
    if (transaction_open_on_this_thread()) {
        write(work);
        return;
    }
    // The level cannot change inside a transaction: this thread's next outermost transaction
    // commits without a sync (in_transaction), and the log is synced afterwards when the work
    // asks for it.
    bool synced = true;
    commit_unsynced_ = true;
    try {
        write([&] { synced = work(); });
    } catch (...) {
        commit_unsynced_ = false;
        throw;
    }
    commit_unsynced_ = false;
    if (!synced) return;
    Lock held(*this);
    sqlite3_file* log = nullptr;
    if (sqlite3_file_control(conn().handle(), "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) == SQLITE_OK &&
        log != nullptr && log->pMethods != nullptr) {
        const int rc = log->pMethods->xSync(log, SQLITE_SYNC_FULL);
        if (rc != SQLITE_OK)
            throw StoreError("Database error in " + path_.string() + ": the change was saved but could not be "
                             "written to the disk (" + sqlite3_errstr(rc) + ").");
    }
}

bool Store::pause_before_retry(int attempt) {
    // The steps SQLite's own busy wait takes: short at first, for a writer that is nearly done.
    static constexpr int kSteps[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    constexpr int kCount = static_cast<int>(std::size(kSteps));
    long long waited = 0;
    for (int i = 0; i < attempt; ++i)
        waited += kSteps[std::min(i, kCount - 1)];
    if (waited >= kBusyWaitLimit.count()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kSteps[std::min(attempt, kCount - 1)]));
    return true;
}

void Store::fail_busy() const {
    throw StoreError("The database " + path_.string() +
                     " is in use by another program, which kept it locked for " +
                     std::to_string(kBusyWaitLimit.count() / 1000) +
                     " seconds. Try again in a moment.");
}

void Store::fail_rolled_back() const {
    std::string what = "Database error in " + path_.string();
    if (std::string_view operation = OperationName::current(); !operation.empty())
        what += " during " + std::string(operation);
    throw StoreError(what +
                     ": the transaction it belongs to was rolled back; none of it was saved.");
}

int Store::busy_handler(void* self, int attempt) {
    const auto* store = static_cast<const Store*>(self);
    if (store->busy_returns_at_once_) return 0;
    return pause_before_retry(attempt) ? 1 : 0;
}

std::string_view Store::operation_name(const std::source_location& caller) {
    // The compiler spells the caller out in full, e.g.
    // "std::vector<tavrin::Task> tavrin::Store::open_tasks(int)": keep the bare name.
    std::string_view name = caller.function_name();
    name = name.substr(0, name.find('('));
    if (auto colons = name.rfind("::"); colons != std::string_view::npos)
        name.remove_prefix(colons + 2);
    if (auto space = name.rfind(' '); space != std::string_view::npos)
        name.remove_prefix(space + 1);
    return name;
}

Connection& Store::connection() { return conn(); }

Connection& Store::conn() {
    if (closed_ || !conn_.is_open()) throw StoreError("The database is closed.");
    return conn_;
}

std::chrono::system_clock::time_point Store::now() {
    std::lock_guard guard(mutex_);
    return now_ ? now_() : Clock::now();
}

std::string Store::stamp() { return utc_stamp(now_ ? now_() : Clock::now()); }

std::string Store::local_now() { return local_text(now_ ? now_() : Clock::now()); }

// ---------------------------------------------------------------------------------------------
// Settings

std::string Store::get_setting(std::string_view key, std::string_view fallback) {
    return read([&]() -> std::string {
        auto s = conn().prepare("SELECT value FROM settings WHERE key = ?");
        s.bind(1, key);
        return s.step() ? s.text(0) : std::string(fallback);
    });
}

void Store::set_setting(std::string_view key, std::string_view value) {
    write([&]() -> void {
        conn()
            .prepare(
                "INSERT INTO settings (key, value) VALUES (?, ?) "
                "ON CONFLICT(key) DO UPDATE SET value = excluded.value")
            .bind_all(key, value)
            .run();
    });
}

QuietHoursSettings Store::quiet_hours() {
    return read([&]() -> QuietHoursSettings {
        QuietHoursSettings q;
        q.enabled = get_setting("quiet_hours_enabled", "0") == "1";
        q.start = get_setting("quiet_hours_start", "22:00");
        q.end = get_setting("quiet_hours_end", "08:00");
        return q;
    });
}

void Store::set_quiet_hours(bool enabled, std::string_view start, std::string_view end) {
    write([&]() -> void {
        set_setting("quiet_hours_enabled", enabled ? "1" : "0");
        set_setting("quiet_hours_start", start);
        set_setting("quiet_hours_end", end);
    });
}

std::optional<nlohmann::json> Store::get_setting_json(std::string_view key, std::optional<nlohmann::json> fallback) {
    std::string text = get_setting(key);
    if (text.empty()) return fallback;
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded()) return fallback;
    return parsed;
}

void Store::set_setting_json(std::string_view key, const nlohmann::json& value) { set_setting(key, value.dump()); }

// ---------------------------------------------------------------------------------------------
// Events and calendar sources

// ---------------------------------------------------------------------------------------------
// Tasks

// ---------------------------------------------------------------------------------------------
// Chat history

}  // namespace tavrin
