/*
 * Reads and writes the events and calendar_sources tables, each operation as a lambda run inside
 * store.read or store.write. Operations nest: upsert_event calls add_event, and
 * write_source_events falls back on delete_events_for_source, so the inner call joins the outer
 * one. An event is tied to its calendar by the pair of source and external_id; rows with a NULL
 * external_id belong to a source but cannot be matched again. Lead times are copied into an event
 * as JSON text when it is written, so a later change of the setting does not reach rows already
 * stored. Times are local texts whose order as text stands for their order in time.
 */
#include "calendar/calendar_tables.hpp"

#include <algorithm>
#include <functional>
#include <unordered_map>

#include "db/queries.hpp"
#include "util/random.hpp"
#include "util/text.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace {

// The order is tied to the column numbers in read_event: a column added or moved here has to
// change there too.
constexpr std::string_view kEventColumns =
    "id, title, starts_at, ends_at, source, external_id, location, notes, remind_minutes, "
    "created_at, "
    "updated_at, sync_id";

// Reads by position, so it fits only a SELECT of kEventColumns. The end and the external id are
// read as optional because NULL has a meaning for both: no end, and no counterpart in a calendar.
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

// The false argument turns off parse exceptions: broken text yields a discarded value, which is no
// object. Broken text and valid JSON of another shape, such as [1], therefore both come back as
// {}.
nlohmann::json parse_object(const std::string& text) {
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    return parsed.is_object() ? parsed : nlohmann::json::object();
}

// The lead times stored with an event: the given ones, or the default leads.
std::string leads_json(Store& store, const std::optional<std::vector<int>>& minutes) {
    // A list that is given but empty is stored as [] and does not fall back to the defaults; only
    // an absent one does.
    nlohmann::json array = minutes ? *minutes : reminder_leads(store);
    return array.dump();
}

// Thousands of rows written at once dirty more pages than SQLite's cache holds by default
// (2 MB): it would write pages to the WAL before the commit and read them back. The cache grows
// for the write (2 KiB a row, 64 MiB at most; pages are only taken as they are needed) and
// returns to its size afterwards.
class CacheRoom {
  public:
    // With a cache of -2000 (2000 KiB), 10,000 rows want 20,000 KiB and the size becomes -20000;
    // 500 rows want 1000 KiB and nothing changes. From 32,768 rows on, the wish stays at 65,536
    // KiB.
    CacheRoom(Connection& db, std::size_t rows) : db_(db) {
        std::int64_t page_size = 4096;
        {
            auto s = db.prepare("PRAGMA page_size");
            if (s.step()) page_size = s.int64(0);
        }
        {
            auto s = db.prepare("PRAGMA cache_size");
            if (!s.step()) return;
            previous_ = s.int64(0);
        }
        // A negative size is in KiB, a positive one in pages.
        const std::int64_t have_kib = *previous_ < 0 ? -*previous_ : *previous_ * page_size / 1024;
        const std::int64_t want_kib =
            std::min<std::int64_t>(64 * 1024, static_cast<std::int64_t>(rows) * 2);
        if (want_kib <= have_kib) {
            // An empty previous_ tells the destructor that there is nothing to restore.
            previous_.reset();
            return;
        }
        db.exec("PRAGMA cache_size = " + std::to_string(-want_kib));
    }
    // A StoreError must not leave the destructor: during unwinding it would end the program and
    // hide the failure that caused it.
    ~CacheRoom() {
        if (!previous_) return;
        try {
            db_.exec("PRAGMA cache_size = " + std::to_string(*previous_));
        } catch (const StoreError&) {
            // A closed or failed connection has no cache left to shrink.
        }
    }
    // A copy would restore the cache size a second time, perhaps while the other object still
    // needs the room.
    CacheRoom(const CacheRoom&) = delete;
    CacheRoom& operator=(const CacheRoom&) = delete;

  private:
    Connection& db_;
    // The size to return to, in SQLite's own notation (negative for KiB), so it can be written
    // back unchanged. Empty when the cache was not enlarged.
    std::optional<std::int64_t> previous_;
};

}  // namespace

// The list counts as a whole or not at all: one bad entry, as in [30, "x"], gives 15 and 5 and
// drops the 30. A valid [] stays empty, which means no reminders, not the default ones.
std::vector<int> read_lead_minutes(std::string_view stored) {
    if (trim(stored).empty()) return DEFAULT_LEAD_MINUTES;
    auto parsed = nlohmann::json::parse(stored, nullptr, false);
    if (!parsed.is_array()) return DEFAULT_LEAD_MINUTES;
    std::vector<int> leads;
    for (const auto& v : parsed) {
        if (!v.is_number()) return DEFAULT_LEAD_MINUTES;
        const double d = v.get<double>();
        // Has to come before the cast, since converting a double that int cannot hold is
        // undefined. Written as a negated range because a comparison with NaN is false.
        if (!(d > -1e7 && d < 1e7)) return DEFAULT_LEAD_MINUTES;  // also refuses NaN and infinity
        leads.push_back(static_cast<int>(d));
    }
    return leads;
}

std::vector<int> reminder_leads(Store& store) {
    return store.read([&]() -> std::vector<int> {
        return read_lead_minutes(store.get_setting("reminder_leads", "[15,5]"));
    });
}

// Sorting comes first because std::unique drops only neighbouring duplicates: 5, 15, 5 becomes 15,
// 5, 5 and is stored as "[15, 5]". An empty vector is stored as "[]", which reads back as no
// leads.
void set_reminder_leads(Store& store, const std::vector<int>& minutes) {
    std::vector<int> sorted(minutes);
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::string text = "[";
    for (std::size_t i = 0; i < sorted.size(); ++i)
        text += (i ? ", " : "") + std::to_string(sorted[i]);
    store.set_setting("reminder_leads", text + "]");
}

// Takes one stamp for both created_at and updated_at, so a new row has equal times, and gives the
// row a fresh sync_id.
std::int64_t add_event(Store& store, std::string_view title, std::string_view starts_at,
                       std::optional<std::string> ends_at, std::string_view source,
                       std::string_view external_id, std::string_view location,
                       std::string_view notes, std::optional<std::vector<int>> remind_minutes) {
    return store.write([&]() -> std::int64_t {
        std::string leads = leads_json(store, remind_minutes);
        std::string now = store.stamp();
        std::optional<std::string> ext;
        // An empty id is stored as NULL, which keeps the row out of the "external_id IS NOT NULL"
        // queries that pick stale events.
        if (!external_id.empty()) ext = std::string(external_id);
        store.connection()
            .prepare(
                "INSERT INTO events (title, starts_at, ends_at, source, external_id, location, "
                "notes, "
                "remind_minutes, created_at, updated_at, sync_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
                "?, ?, ?)")
            .bind_all(title, starts_at, ends_at, source, ext, location, notes, leads, now, now,
                      random_uuid())
            .run();
        // Read within the same write, before another insert on this connection can change it.
        return store.connection().last_insert_id();
    });
}

// Look-up and write share one store operation, so no other thread can insert the same external id
// between them. Returns the row's id whether it was inserted or updated.
std::int64_t upsert_event(Store& store, std::string_view source, std::string_view external_id,
                          const EventFields& f) {
    return store.write([&]() -> std::int64_t {
        if (external_id.empty())
            return add_event(store, f.title, f.starts_at, f.ends_at, source, {}, f.location,
                             f.notes, f.remind_minutes);
        std::optional<std::int64_t> existing;
        {
            // Should several rows share the id, the oldest (lowest id) is the one updated. The
            // block ends the SELECT before the write starts.
            auto s = store.connection().prepare(
                "SELECT id FROM events WHERE source = ? AND external_id = ? ORDER BY id LIMIT 1");
            s.bind_all(source, external_id);
            if (s.step()) existing = s.int64(0);
        }
        if (!existing)
            return add_event(store, f.title, f.starts_at, f.ends_at, source, external_id,
                             f.location, f.notes, f.remind_minutes);
        // An update without lead times does not keep the stored ones: it overwrites them with the
        // present defaults. The id, created_at and sync_id do stay.
        std::string leads = leads_json(store, f.remind_minutes);
        store.connection()
            .prepare(
                "UPDATE events SET title = ?, starts_at = ?, ends_at = ?, location = ?, notes = ?, "
                "remind_minutes = ?, updated_at = ? WHERE id = ?")
            .bind_all(f.title, f.starts_at, f.ends_at, f.location, f.notes, leads, store.stamp(),
                      *existing)
            .run();
        return *existing;
    });
}

// Plans first, then writes with at most one INSERT, one UPDATE and one DELETE. If the source holds
// row 7 for "a" and row 8 for "b", and the events are "a" and "c", then row 7 is updated, "c"
// inserted and row 8 deleted.
void write_source_events(Store& store, std::string_view source,
                         const std::vector<std::pair<std::string, EventFields>>& events) {
    store.write([&]() -> void {
        // This also removes the source's rows without an external id, which the DELETE at the end
        // would leave alone.
        if (events.empty()) {
            delete_events_for_source(store, source, std::set<std::string>{});
            return;
        }
        Connection& db = store.connection();
        // The source's events with an external id, read once instead of one look-up per event.
        std::vector<std::pair<std::int64_t, std::string>> present;
        {
            auto s = db.prepare(
                "SELECT id, external_id FROM events WHERE source = ? AND external_id IS NOT NULL "
                "ORDER BY id");
            s.bind(1, source);
            while (s.step())
                present.emplace_back(s.int64(0), s.text(1));
        }
        // An update goes to the first row of an id, as in upsert_event.
        std::unordered_map<std::string_view, std::int64_t> first_of;
        // The keys are views into the strings of present, which must not change from here on. As
        // the rows come in ascending id and try_emplace keeps the first entry, a repeated id leads
        // to its lowest row.
        first_of.reserve(present.size());
        for (const auto& [id, external_id] : present)
            first_of.try_emplace(external_id, id);

        // One write per external id, in the order of first appearance, with the fields of its
        // last: what writing them one by one leaves behind. An empty id is a new row each time.
        struct Write {
            // Both pointers refer to the caller's events, which outlive the call. An absent id
            // marks an insert.
            const std::string* external_id;
            const EventFields* fields;
            std::optional<std::int64_t> id;
        };
        std::vector<Write> writes;
        writes.reserve(events.size());
        // Maps an external id to its index in writes. Entries with an empty id take a place in
        // writes but not here, so the two sizes can differ.
        std::unordered_map<std::string_view, std::size_t> write_of;
        write_of.reserve(events.size());
        bool empty_id_seen = false;
        // Events (a, F1), (b, F2), (a, F3) give two writes: a with F3, then b with F2.
        for (const auto& [external_id, fields] : events) {
            std::optional<std::int64_t> id;
            if (external_id.empty()) {
                empty_id_seen = true;
            } else {
                // The present size of writes is the index the new entry gets from the push_back
                // below; nothing may be appended in between.
                auto [at, added] = write_of.try_emplace(external_id, writes.size());
                if (!added) {
                    writes[at->second].fields = &fields;
                    continue;
                }
                if (auto found = first_of.find(external_id); found != first_of.end())
                    id = found->second;
            }
            writes.push_back({&external_id, &fields, id});
        }

        // All inserts in one statement and all updates in another: a statement per row would
        // copy the pages it touches into a statement journal (the table has triggers).
        const CacheRoom room(db, writes.size());
        const std::string default_leads = leads_json(store, std::nullopt);
        const std::string now = store.stamp();
        const auto new_rows = static_cast<std::size_t>(
            std::count_if(writes.begin(), writes.end(), [](const Write& w) { return !w.id; }));
        // One id per insert; the count must match the writes without a row id, because the loop
        // below indexes this vector by the number of inserts so far.
        const std::vector<std::string> sync_ids = random_uuids(new_rows);
        std::vector<std::string> texts;  // lead lists and row ids the rows point into
        // The reserve is needed for correctness, not only speed: growing the vector would move its
        // strings and leave the views in the rows dangling. A write adds at most two texts, its
        // lead list and its row id.
        texts.reserve(2 * writes.size());
        // The widths match the columns c0 to c7 and c0 to c6 named in the SQL below. Changing a
        // row means changing the width, the order in add and the statement together.
        TextRows inserts(8);
        TextRows updates(7);
        for (const Write& write : writes) {
            const EventFields& f = *write.fields;
            std::string_view leads = default_leads;
            if (f.remind_minutes) leads = texts.emplace_back(leads_json(store, f.remind_minutes));
            // Stays unset when the event has no end, so that an update also clears an end stored
            // earlier.
            TextRows::Cell ends_at;
            if (f.ends_at) ends_at = *f.ends_at;
            if (write.id) {
                updates.add({texts.emplace_back(std::to_string(*write.id)), f.title, f.starts_at,
                             ends_at, f.location, f.notes, leads});
                continue;
            }
            TextRows::Cell external_id;
            if (!write.external_id->empty()) external_id = *write.external_id;
            inserts.add({f.title, f.starts_at, ends_at, external_id, f.location, f.notes, leads,
                         sync_ids[inserts.size()]});
        }
        if (!inserts.empty())
            db.prepare(
                  "INSERT INTO events (title, starts_at, ends_at, source, external_id, location, "
                  "notes, remind_minutes, created_at, updated_at, sync_id) "
                  "SELECT c0, c1, c2, ?2, c3, c4, c5, c6, ?3, ?3, c7 FROM text_rows(?1)")
                .bind(1, inserts)
                .bind(2, source)
                .bind(3, now)
                .run();
        // Row ids travel as text like the other cells, hence the cast. No row is matched twice,
        // since each external id has one write and leads to one row; otherwise SQLite would pick
        // one of the matches arbitrarily.
        if (!updates.empty())
            db.prepare(
                  "UPDATE events SET title = r.c1, starts_at = r.c2, ends_at = r.c3, "
                  "location = r.c4, notes = r.c5, remind_minutes = r.c6, updated_at = ?2 "
                  "FROM text_rows(?1) AS r WHERE events.id = CAST(r.c0 AS INTEGER)")
                .bind(1, updates)
                .bind(2, now)
                .run();

        // The rows whose external id was not among the events, as delete_events_for_source
        // finds them.
        std::vector<std::string> stale_ids;
        // present was read before the inserts, so new rows cannot be taken for stale. It holds no
        // NULL ids either, but may hold an empty text, which stays only if an event with an empty
        // id came in. Further rows of an id that was written stay as they are.
        for (const auto& [id, external_id] : present)
            if (external_id.empty() ? !empty_id_seen : !write_of.contains(external_id))
                stale_ids.push_back(std::to_string(id));
        if (stale_ids.empty()) return;
        TextRows stale(1);
        for (const std::string& id : stale_ids)
            stale.add({id});
        db.prepare("DELETE FROM events WHERE id IN (SELECT CAST(c0 AS INTEGER) FROM text_rows(?1))")
            .bind(1, stale)
            .run();
    });
}

std::optional<Event> get_event(Store& store, std::int64_t id) {
    return store.read([&]() -> std::optional<Event> {
        auto s = store.connection().prepare("SELECT " + std::string(kEventColumns) +
                                            " FROM events WHERE id = ?");
        s.bind(1, id);
        if (!s.step()) return std::nullopt;
        return read_event(s);
    });
}

// enabled and last_sync_at are not set here, so a new source starts with the table's defaults for
// them.
std::int64_t add_calendar_source(Store& store, std::string_view kind, std::string_view label,
                                 const nlohmann::json& config) {
    return store.write([&]() -> std::int64_t {
        store.connection()
            .prepare(
                "INSERT INTO calendar_sources (kind, label, config_json, created_at) VALUES (?, ?, "
                "?, ?)")
            .bind_all(kind, label, config.dump(), store.stamp())
            .run();
        return store.connection().last_insert_id();
    });
}

// Gives the config both as stored and parsed. One that cannot be read yields an empty object, so a
// single bad row does not make the whole list fail.
std::vector<CalendarSource> list_calendar_sources(Store& store) {
    return store.read([&]() -> std::vector<CalendarSource> {
        auto s = store.connection().prepare(
            "SELECT id, kind, label, config_json, enabled, last_sync_at, created_at FROM "
            "calendar_sources ORDER BY id");
        return collect<CalendarSource>(std::move(s), [](const Statement& row) {
            CalendarSource c;
            c.id = row.int64(0);
            c.kind = row.text(1);
            c.label = row.text(2);
            c.config_json = row.text(3);
            c.enabled = row.int64(4) != 0;
            c.last_sync_at = row.opt_text(5);
            c.created_at = row.text(6);
            c.config = parse_object(c.config_json);
            return c;
        });
    });
}

// Reads the row, replaces the values given and writes all four back in one store operation, so
// changes from other threads are not lost in between. Passing only enabled = false, for instance,
// writes the stored label and sync time again.
void update_calendar_source(Store& store, std::int64_t id, std::optional<nlohmann::json> config,
                            std::optional<std::string> last_sync_at, std::optional<bool> enabled,
                            std::optional<std::string> label) {
    store.write([&]() -> void {
        nlohmann::json new_config;
        std::optional<std::string> new_sync;
        bool new_enabled = true;
        std::string new_label;
        {
            auto s = store.connection().prepare(
                "SELECT config_json, last_sync_at, enabled, label FROM calendar_sources WHERE id = "
                "?");
            s.bind(1, id);
            if (!s.step()) return;
            new_config = config ? *config : parse_object(s.text(0));
            // Absent means keep, so this function can replace a sync time but not set it back to
            // NULL.
            new_sync = last_sync_at ? last_sync_at : s.opt_text(1);
            new_enabled = enabled ? *enabled : s.int64(2) != 0;
            new_label = label ? *label : s.text(3);
        }  // the read is finished before the write
        store.connection()
            .prepare(
                "UPDATE calendar_sources SET config_json = ?, last_sync_at = ?, enabled = ?, label "
                "= ? WHERE id = ?")
            .bind_all(new_config.dump(), new_sync, new_enabled, new_label, id)
            .run();
    });
}

// Removes only the source row; the events it brought are deleted separately, through
// delete_events_for_source.
bool delete_calendar_source(Store& store, std::int64_t id) {
    return store.write([&] {
        store.connection().prepare("DELETE FROM calendar_sources WHERE id = ?").bind(1, id).run();
        return store.connection().changes() > 0;
    });
}

// An empty keep set acts like none: all rows of the source go, including those without an external
// id. With a set of "a" and "b", rows with either id and rows with NULL stay. Returns the number
// of rows deleted.
int delete_events_for_source(Store& store, std::string_view source,
                             const std::optional<std::set<std::string>>& keep) {
    return store.write([&]() -> int {
        if (!keep || keep->empty()) {
            store.connection().prepare("DELETE FROM events WHERE source = ?").bind(1, source).run();
            return store.connection().changes();
        }
        // The keep set travels as one JSON array, so its size is not bounded by the number of
        // parameters a statement may have.
        nlohmann::json ids = nlohmann::json::array();
        // json_each turns the array back into one row per id. Text that is not valid UTF-8 makes
        // dump throw, which happens before the DELETE runs.
        for (const auto& id : *keep)
            ids.push_back(id);
        store.connection()
            .prepare(
                "DELETE FROM events WHERE source = ? AND external_id IS NOT NULL "
                "AND external_id NOT IN (SELECT value FROM json_each(?))")
            .bind_all(source, ids.dump())
            .run();
        return store.connection().changes();
    });
}

// Includes an event starting exactly at from_local, but not one that began earlier and is still
// running. The id breaks ties, so events with equal starts come in a stable order.
std::vector<Event> upcoming_events(Store& store, std::string_view from_local, int limit) {
    return store.read([&]() -> std::vector<Event> {
        auto s = store.connection().prepare(
            "SELECT " + std::string(kEventColumns) +
            " FROM events WHERE starts_at >= ? ORDER BY starts_at, id LIMIT ?");
        s.bind_all(from_local, limit);
        return collect<Event>(std::move(s), read_event);
    });
}

std::optional<Event> next_event(Store& store, std::string_view from_local) {
    auto events = upcoming_events(store, from_local, 1);
    if (events.empty()) return std::nullopt;
    return events.front();
}

// With "2026-03-12" and "2026-03-13", a start of "2026-03-12T00:00:00" is in, because a longer
// text sorts after its own prefix; "2026-03-13T00:00:00" is out for the same reason. Only the
// start counts, so an event running into the range from the day before is absent.
std::vector<Event> events_between(Store& store, std::string_view from_local,
                                  std::string_view until_local, int limit) {
    return store.read([&]() -> std::vector<Event> {
        auto s = store.connection().prepare(
            "SELECT " + std::string(kEventColumns) +
            " FROM events WHERE starts_at >= ? AND starts_at < ? ORDER BY starts_at, id "
            "LIMIT ?");
        s.bind_all(from_local, until_local, limit);
        return collect<Event>(std::move(s), read_event);
    });
}

// Both times are replaced: an absent end clears the stored one instead of keeping the old
// duration. SQLite counts matched rows as changed, so moving an event to the time it already has
// still returns true.
bool move_event(Store& store, std::int64_t id, std::string_view starts_at,
                std::optional<std::string> ends_at) {
    return store.write([&]() -> bool {
        store.connection()
            .prepare("UPDATE events SET starts_at = ?, ends_at = ?, updated_at = ? WHERE id = ?")
            .bind_all(starts_at, ends_at, store.stamp(), id)
            .run();
        return store.connection().changes() > 0;
    });
}

bool delete_event(Store& store, std::int64_t id) {
    return store.write([&]() -> bool {
        store.connection().prepare("DELETE FROM events WHERE id = ?").bind(1, id).run();
        return store.connection().changes() > 0;
    });
}

// Applies no filter: all events come back by start, past ones too, and deciding which are due is
// left to the caller.
std::vector<Event> events_needing_reminders(Store& store) {
    return store.read([&]() -> std::vector<Event> {
        return collect<Event>(
            store.connection().prepare(select_from(kEventColumns, "events ORDER BY starts_at, id")),
            read_event);
    });
}

// Returns the raw texts; read_lead_minutes turns them into minutes.
std::vector<std::string> reminder_lead_lists(Store& store) {
    return store.read([&]() -> std::vector<std::string> {
        return collect<std::string>(
            store.connection().prepare("SELECT remind_minutes FROM reminder_lead_lists"),
            [](const Statement& row) { return row.text(0); });
    });
}

// For a window from 09:00:00 to 09:20:00 on 2026-03-12, the first range lies strictly between
// "2026-03-12T09:00:00" and "2026-03-12T09:20:01". The second runs from "2026-03-12 " up to
// "2026-03-12T" and so takes in that day's blank forms at any hour. The ranges cannot overlap,
// since the second ends below the "T" texts where the first begins; that is why UNION ALL yields
// no row twice.
std::vector<ReminderCandidate> reminder_candidates(Store& store, std::chrono::local_seconds after,
                                                   std::chrono::local_seconds until) {
    return store.read([&]() -> std::vector<ReminderCandidate> {
        // 19-character local text sorts as time: the first range is the window itself (a start
        // with a fraction of the last second sorts below the next second). A start written with
        // a blank for the "T" sorts before every "T" text of its day, so the blank forms of the
        // first day are the second range. Both ranges go through the start index.
        const std::string low = format_local(after);
        const std::string high = format_local(until + std::chrono::seconds{1});
        const std::string day = low.substr(0, 10);
        auto s = store.connection().prepare(
            "SELECT id, starts_at, remind_minutes FROM events WHERE starts_at > ?1 AND "
            "starts_at < ?2 UNION ALL "
            "SELECT id, starts_at, remind_minutes FROM events WHERE starts_at >= ?3 AND "
            "starts_at < ?4 "
            "ORDER BY starts_at, id");
        s.bind_all(low, high, day + " ", day + "T");
        return collect<ReminderCandidate>(std::move(s), [](const Statement& row) {
            return ReminderCandidate{row.int64(0), row.text(1), row.text(2)};
        });
    });
}

// Any change that is neither an addition nor a deletion is worded as "moved", even if only the
// title or notes changed.
RecordTable events_record_table() {
    return {"events", 60, 1, -1, [](const RecordChange& change, const std::string& events) {
                if (change.kind == RecordChange::Kind::added) return "scheduled " + events;
                if (change.kind == RecordChange::Kind::deleted) return "cancelled " + events;
                return "moved " + events;
            }};
}

}  // namespace tavrin
