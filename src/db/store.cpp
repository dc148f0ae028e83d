#include "db/store.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "config/layout.hpp"
#include "config/private_files.hpp"
#include "util/log.hpp"
#include "util/random.hpp"
#include "util/text.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace fs = std::filesystem;

namespace {

std::shared_ptr<spdlog::logger> log() {
    return get_logger("tavrin.store");
}

constexpr std::string_view kEventColumns =
    "id, title, starts_at, ends_at, source, external_id, location, notes, remind_minutes, created_at, "
    "updated_at, sync_id";
constexpr std::string_view kTaskColumns =
    "id, title, due_at, done, notes, created_at, updated_at, sync_id, repeat_rule";

const std::vector<std::pair<const char*, const char*>> kDefaultSettings = {
    {"first_run_complete", "0"},   {"tts_voice", "tavrin_warm"},   {"ui_locale", ""},
    {"quiet_hours_enabled", "0"},  {"quiet_hours_start", "22:00"}, {"quiet_hours_end", "08:00"},
    {"reminder_leads", "[15,5]"},  {"wake_phrase_enabled", "1"},
};

Event read_event(const Statement& s) {
    Event e;
    e.id = s.int64(0);
    e.title = s.text(1);
    e.starts_at = s.text(2);
    e.ends_at = s.opt_text(3);
    e.source = s.text(4);
    e.external_id = s.opt_text(5);
    e.location = s.text(6);
    e.notes = s.text(7);
    e.remind_minutes = s.text(8);
    e.created_at = s.text(9);
    e.updated_at = s.text(10);
    e.sync_id = s.text(11);
    return e;
}

Task read_task(const Statement& s) {
    Task t;
    t.id = s.int64(0);
    t.title = s.text(1);
    t.due_at = s.opt_text(2);
    t.done = s.int64(3) != 0;
    t.notes = s.text(4);
    t.created_at = s.text(5);
    t.updated_at = s.text(6);
    t.sync_id = s.text(7);
    t.repeat_rule = s.text(8);
    return t;
}

std::vector<Event> collect_events(Statement&& s) {
    std::vector<Event> out;
    while (s.step()) out.push_back(read_event(s));
    return out;
}

std::vector<Task> collect_tasks(Statement&& s) {
    std::vector<Task> out;
    while (s.step()) out.push_back(read_task(s));
    return out;
}

nlohmann::json parse_object(const std::string& text) {
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    return parsed.is_object() ? parsed : nlohmann::json::object();
}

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

std::vector<int> read_lead_minutes(std::string_view stored) {
    if (trim(stored).empty()) return DEFAULT_LEAD_MINUTES;
    auto parsed = nlohmann::json::parse(stored, nullptr, false);
    if (!parsed.is_array()) return DEFAULT_LEAD_MINUTES;
    std::vector<int> leads;
    for (const auto& v : parsed) {
        if (!v.is_number()) return DEFAULT_LEAD_MINUTES;
        const double d = v.get<double>();
        if (!(d > -1e7 && d < 1e7)) return DEFAULT_LEAD_MINUTES;  // also refuses NaN and infinity
        leads.push_back(static_cast<int>(d));
    }
    return leads;
}

std::vector<int> Store::reminder_leads() {
    return read([&]() -> std::vector<int> {
        return read_lead_minutes(get_setting("reminder_leads", "[15,5]"));
    });
}

void Store::set_reminder_leads(const std::vector<int>& minutes) {
    std::vector<int> sorted(minutes);
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::string text = "[";
    for (std::size_t i = 0; i < sorted.size(); ++i) text += (i ? ", " : "") + std::to_string(sorted[i]);
    set_setting("reminder_leads", text + "]");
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

std::string Store::leads_json(const std::optional<std::vector<int>>& minutes) {
    nlohmann::json array = minutes ? *minutes : reminder_leads();
    return array.dump();
}

std::int64_t Store::add_event(std::string_view title, std::string_view starts_at, std::optional<std::string> ends_at,
                              std::string_view source, std::string_view external_id, std::string_view location,
                              std::string_view notes, std::optional<std::vector<int>> remind_minutes) {
    return write([&]() -> std::int64_t {
        std::string leads = leads_json(remind_minutes);
        std::string now = stamp();
        std::optional<std::string> ext;
        if (!external_id.empty()) ext = std::string(external_id);
        conn()
            .prepare(
                "INSERT INTO events (title, starts_at, ends_at, source, external_id, location, "
                "notes, "
                "remind_minutes, created_at, updated_at, sync_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
                "?, ?, ?)")
            .bind_all(title, starts_at, ends_at, source, ext, location, notes, leads, now, now,
                      random_uuid())
            .run();
        return conn().last_insert_id();
    });
}

std::int64_t Store::upsert_event(std::string_view source, std::string_view external_id, const EventFields& f) {
    return write([&]() -> std::int64_t {
        if (external_id.empty())
            return add_event(f.title, f.starts_at, f.ends_at, source, {}, f.location, f.notes,
                             f.remind_minutes);
        std::optional<std::int64_t> existing;
        {
            auto s = conn().prepare(
                "SELECT id FROM events WHERE source = ? AND external_id = ? ORDER BY id LIMIT 1");
            s.bind_all(source, external_id);
            if (s.step()) existing = s.int64(0);
        }
        if (!existing)
            return add_event(f.title, f.starts_at, f.ends_at, source, external_id, f.location,
                             f.notes, f.remind_minutes);
        std::string leads = leads_json(f.remind_minutes);
        conn()
            .prepare(
                "UPDATE events SET title = ?, starts_at = ?, ends_at = ?, location = ?, notes = ?, "
                "remind_minutes = ?, updated_at = ? WHERE id = ?")
            .bind_all(f.title, f.starts_at, f.ends_at, f.location, f.notes, leads, stamp(),
                      *existing)
            .run();
        return *existing;
    });
}

std::optional<Event> Store::get_event(std::int64_t id) {
    return read([&]() -> std::optional<Event> {
        auto s =
            conn().prepare("SELECT " + std::string(kEventColumns) + " FROM events WHERE id = ?");
        s.bind(1, id);
        if (!s.step()) return std::nullopt;
        return read_event(s);
    });
}

std::int64_t Store::add_calendar_source(std::string_view kind, std::string_view label, const nlohmann::json& config) {
    return write([&]() -> std::int64_t {
        conn()
            .prepare(
                "INSERT INTO calendar_sources (kind, label, config_json, created_at) VALUES (?, ?, "
                "?, ?)")
            .bind_all(kind, label, config.dump(), stamp())
            .run();
        return conn().last_insert_id();
    });
}

std::vector<CalendarSource> Store::list_calendar_sources() {
    return read([&]() -> std::vector<CalendarSource> {
        auto s = conn().prepare(
            "SELECT id, kind, label, config_json, enabled, last_sync_at, created_at FROM "
            "calendar_sources ORDER BY id");
        std::vector<CalendarSource> out;
        while (s.step()) {
            CalendarSource c;
            c.id = s.int64(0);
            c.kind = s.text(1);
            c.label = s.text(2);
            c.config_json = s.text(3);
            c.enabled = s.int64(4) != 0;
            c.last_sync_at = s.opt_text(5);
            c.created_at = s.text(6);
            c.config = parse_object(c.config_json);
            out.push_back(std::move(c));
        }
        return out;
    });
}

void Store::update_calendar_source(std::int64_t id, std::optional<nlohmann::json> config,
                                   std::optional<std::string> last_sync_at, std::optional<bool> enabled,
                                   std::optional<std::string> label) {
    write([&]() -> void {
        nlohmann::json new_config;
        std::optional<std::string> new_sync;
        bool new_enabled = true;
        std::string new_label;
        {
            auto s = conn().prepare(
                "SELECT config_json, last_sync_at, enabled, label FROM calendar_sources WHERE id = "
                "?");
            s.bind(1, id);
            if (!s.step()) return;
            new_config = config ? *config : parse_object(s.text(0));
            new_sync = last_sync_at ? last_sync_at : s.opt_text(1);
            new_enabled = enabled ? *enabled : s.int64(2) != 0;
            new_label = label ? *label : s.text(3);
        }  // the read is finished before the write
        conn()
            .prepare(
                "UPDATE calendar_sources SET config_json = ?, last_sync_at = ?, enabled = ?, label "
                "= ? WHERE id = ?")
            .bind_all(new_config.dump(), new_sync, new_enabled, new_label, id)
            .run();
    });
}

int Store::delete_events_for_source(std::string_view source, const std::optional<std::set<std::string>>& keep) {
    return write([&]() -> int {
        if (!keep || keep->empty()) {
            conn().prepare("DELETE FROM events WHERE source = ?").bind(1, source).run();
            return conn().changes();
        }
        // The keep set travels as one JSON array, so its size is not bounded by the number of
        // parameters a statement may have.
        nlohmann::json ids = nlohmann::json::array();
        for (const auto& id : *keep)
            ids.push_back(id);
        conn()
            .prepare(
                "DELETE FROM events WHERE source = ? AND external_id IS NOT NULL "
                "AND external_id NOT IN (SELECT value FROM json_each(?))")
            .bind_all(source, ids.dump())
            .run();
        return conn().changes();
    });
}

std::vector<Event> Store::upcoming_events(std::string_view from_local, int limit) {
    return read([&]() -> std::vector<Event> {
        auto s = conn().prepare("SELECT " + std::string(kEventColumns) +
                                " FROM events WHERE starts_at >= ? ORDER BY starts_at, id LIMIT ?");
        s.bind_all(from_local, limit);
        return collect_events(std::move(s));
    });
}

std::optional<Event> Store::next_event(std::string_view from_local) {
    auto events = upcoming_events(from_local, 1);
    if (events.empty()) return std::nullopt;
    return events.front();
}

std::vector<Event> Store::events_between(std::string_view from_local, std::string_view until_local,
                                         int limit) {
    return read([&]() -> std::vector<Event> {
        auto s = conn().prepare(
            "SELECT " + std::string(kEventColumns) +
            " FROM events WHERE starts_at >= ? AND starts_at < ? ORDER BY starts_at, id "
            "LIMIT ?");
        s.bind_all(from_local, until_local, limit);
        return collect_events(std::move(s));
    });
}

bool Store::move_event(std::int64_t id, std::string_view starts_at,
                       std::optional<std::string> ends_at) {
    return write([&]() -> bool {
        conn()
            .prepare("UPDATE events SET starts_at = ?, ends_at = ?, updated_at = ? WHERE id = ?")
            .bind_all(starts_at, ends_at, stamp(), id)
            .run();
        return conn().changes() > 0;
    });
}

bool Store::delete_event(std::int64_t id) {
    return write([&]() -> bool {
        conn().prepare("DELETE FROM events WHERE id = ?").bind(1, id).run();
        return conn().changes() > 0;
    });
}

std::vector<Event> Store::events_needing_reminders() {
    return read([&]() -> std::vector<Event> {
        return collect_events(conn().prepare("SELECT " + std::string(kEventColumns) +
                                             " FROM events ORDER BY starts_at, id"));
    });
}

std::vector<std::string> Store::reminder_lead_lists() {
    return read([&]() -> std::vector<std::string> {
        auto s = conn().prepare("SELECT remind_minutes FROM reminder_lead_lists");
        std::vector<std::string> out;
        while (s.step())
            out.push_back(s.text(0));
        return out;
    });
}

std::vector<Store::ReminderCandidate> Store::reminder_candidates(std::chrono::local_seconds after,
                                                                 std::chrono::local_seconds until) {
    return read([&]() -> std::vector<ReminderCandidate> {
        // 19-character local text sorts as time: the first range is the window itself (a start
        // with a fraction of the last second sorts below the next second). A start written with
        // a blank for the "T" sorts before every "T" text of its day, so the blank forms of the
        // first day are the second range. Both ranges go through the start index.
        const std::string low = format_local(after);
        const std::string high = format_local(until + std::chrono::seconds{1});
        const std::string day = low.substr(0, 10);
        auto s = conn().prepare(
            "SELECT id, starts_at, remind_minutes FROM events WHERE starts_at > ?1 AND "
            "starts_at < ?2 UNION ALL "
            "SELECT id, starts_at, remind_minutes FROM events WHERE starts_at >= ?3 AND "
            "starts_at < ?4 "
            "ORDER BY starts_at, id");
        s.bind_all(low, high, day + " ", day + "T");
        std::vector<ReminderCandidate> out;
        while (s.step())
            out.push_back({s.int64(0), s.text(1), s.text(2)});
        return out;
    });
}

namespace {

std::string_view reminder_log_table(Store::ReminderKind kind) {
    switch (kind) {
        case Store::ReminderKind::task:
            return "task_reminder_log";
        case Store::ReminderKind::bill:
            return "bill_reminder_log";
        case Store::ReminderKind::medication:
            return "medication_reminder_log";
        case Store::ReminderKind::event:
            break;
    }
    return "reminder_log";
}

std::string_view reminder_log_key(Store::ReminderKind kind) {
    switch (kind) {
        case Store::ReminderKind::task:
            return "task_id";
        case Store::ReminderKind::bill:
            return "bill_id";
        case Store::ReminderKind::medication:
            return "medication_id";
        case Store::ReminderKind::event:
            break;
    }
    return "event_id";
}

}  // namespace

bool Store::reminder_already_fired(ReminderKind kind, std::int64_t id, int lead_minutes) {
    return read([&]() -> bool {
        auto s = conn().prepare(fmt::format("SELECT 1 FROM {} WHERE {} = ? AND lead_minutes = ?",
                                            reminder_log_table(kind), reminder_log_key(kind)));
        s.bind_all(id, lead_minutes);
        return s.step();
    });
}

bool Store::mark_reminder_fired(ReminderKind kind, std::int64_t id, int lead_minutes) {
    return write([&]() -> bool {
        conn()
            .prepare(fmt::format(
                "INSERT OR IGNORE INTO {} ({}, lead_minutes, fired_at) VALUES (?, ?, ?)",
                reminder_log_table(kind), reminder_log_key(kind)))
            .bind_all(id, lead_minutes, stamp())
            .run();
        return conn().changes() > 0;
    });
}

// ---------------------------------------------------------------------------------------------
// Tasks

std::int64_t Store::add_task(std::string_view title, std::optional<std::string> due_at, std::string_view notes,
                             std::string_view repeat_rule) {
    return write([&]() -> std::int64_t {
        std::string now = stamp();
        conn()
            .prepare(
                "INSERT INTO tasks (title, due_at, done, notes, created_at, updated_at, repeat_rule) VALUES (?, "
                "?, 0, ?, ?, ?, ?)")
            .bind_all(title, due_at, notes, now, now, repeat_rule)
            .run();
        return conn().last_insert_id();
    });
}

std::optional<Task> Store::get_task(std::int64_t id) {
    return read([&]() -> std::optional<Task> {
        auto s = conn().prepare("SELECT " + std::string(kTaskColumns) + " FROM tasks WHERE id = ?");
        s.bind(1, id);
        if (!s.step()) return std::nullopt;
        return read_task(s);
    });
}

std::vector<Task> Store::open_tasks(int limit) {
    return read([&]() -> std::vector<Task> {
        auto s = conn().prepare(
            "SELECT " + std::string(kTaskColumns) +
            " FROM tasks WHERE done = 0 ORDER BY due_at IS NULL, due_at, id LIMIT ?");
        s.bind(1, limit);
        return collect_tasks(std::move(s));
    });
}

bool Store::complete_task(std::int64_t id) {
    return write([&]() -> bool {
        conn()
            .prepare("UPDATE tasks SET done = 1, updated_at = ? WHERE id = ? AND done = 0")
            .bind_all(stamp(), id)
            .run();
        return conn().changes() > 0;
    });
}

bool Store::set_task_due(std::int64_t id, std::optional<std::string> due_at) {
    return write([&]() -> bool {
        conn()
            .prepare("UPDATE tasks SET due_at = ?, updated_at = ? WHERE id = ? AND done = 0")
            .bind_all(due_at, stamp(), id)
            .run();
        return conn().changes() > 0;
    });
}

std::optional<Task> Store::open_task_matching(std::string_view query) {
    return read([&]() -> std::optional<Task> {
        std::string q = to_lower(trim(query));
        if (q.empty()) return std::nullopt;
        for (const Task& task : open_tasks(100)) {
            std::string title = to_lower(task.title);
            if (title.find(q) != std::string::npos || q.find(title) != std::string::npos) return task;
        }
        return std::nullopt;
    });
}

std::int64_t Store::add_snooze(std::string_view kind, std::int64_t target_id, std::string_view title,
                               std::string_view due_at) {
    return write([&]() -> std::int64_t {
        conn()
            .prepare("INSERT INTO reminder_snoozes (kind, target_id, title, due_at, fired, created_at) "
                     "VALUES (?, ?, ?, ?, 0, ?)")
            .bind_all(kind, target_id, title, due_at, stamp())
            .run();
        return conn().last_insert_id();
    });
}

std::vector<Store::Snooze> Store::due_snoozes(std::string_view until_local) {
    return read([&]() -> std::vector<Snooze> {
        auto s = conn().prepare(
            "SELECT id, kind, target_id, title, due_at FROM reminder_snoozes WHERE fired = 0 AND due_at <= ? "
            "ORDER BY due_at, id");
        s.bind(1, until_local);
        std::vector<Snooze> out;
        while (s.step())
            out.push_back({s.int64(0), s.text(1), s.int64(2), s.text(3), s.text(4)});
        return out;
    });
}

bool Store::mark_snooze_fired(std::int64_t id) {
    return write([&]() -> bool {
        conn().prepare("UPDATE reminder_snoozes SET fired = 1 WHERE id = ? AND fired = 0").bind_all(id).run();
        return conn().changes() > 0;
    });
}

bool Store::delete_task(std::int64_t id) {
    return write([&]() -> bool {
        conn().prepare("DELETE FROM tasks WHERE id = ?").bind(1, id).run();
        return conn().changes() > 0;
    });
}

std::optional<Task> Store::complete_task_matching(std::string_view query) {
    return write([&]() -> std::optional<Task> {
        auto task = open_task_matching(query);
        if (task && complete_task(task->id)) return task;
        return std::nullopt;
    });
}

std::vector<Task> Store::tasks_due_for_reminder(std::string_view until_local) {
    return read([&]() -> std::vector<Task> {
        auto s = conn().prepare("SELECT " + std::string(kTaskColumns) +
                                " FROM tasks WHERE done = 0 AND due_at IS NOT NULL AND due_at <= ? "
                                "ORDER BY due_at, id");
        s.bind(1, until_local);
        return collect_tasks(std::move(s));
    });
}

// ---------------------------------------------------------------------------------------------
// Chat history

void Store::add_chat(std::string_view role, std::string_view content, std::optional<std::string> model) {
    write([&]() -> void {
        // The new turn and the trim commit together: the history never holds more than the cap,
        // and a failure leaves neither half behind.
        conn()
            .prepare(
                "INSERT INTO chat_messages (role, content, model, created_at) VALUES (?, ?, ?, ?)")
            .bind_all(role, content, model, stamp())
            .run();
        conn()
            .prepare(
                "DELETE FROM chat_messages WHERE id <= "
                "(SELECT id FROM chat_messages ORDER BY id DESC LIMIT 1 OFFSET ?)")
            .bind(1, kChatHistoryLimit)
            .run();
    });
}

std::vector<ChatMessage> Store::recent_chat(int limit) {
    return read([&]() -> std::vector<ChatMessage> {
        auto s = conn().prepare(
            "SELECT role, content, model, created_at FROM "
            "(SELECT id, role, content, model, created_at FROM chat_messages ORDER BY id DESC "
            "LIMIT ?) ORDER BY id");
        s.bind(1, limit);
        std::vector<ChatMessage> out;
        while (s.step())
            out.push_back({s.text(0), s.text(1), s.opt_text(2), s.text(3)});
        return out;
    });
}

}  // namespace tavrin
