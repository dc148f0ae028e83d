/*
 * Stores and queries the document index, one row per file. A run of the indexer replaces the full
 * set of rows in one write, and the two queries read rows back through a shared column list and
 * row reader.
 */
#include "documents/document_table.hpp"

#include "db/queries.hpp"
#include "util/text.hpp"

namespace tavrin {
namespace {

// The order here is the order of the numbered reads in read_document; change both together.
constexpr std::string_view kDocumentColumns =
    "id, path, name, ext, size, mtime, snippet, indexed_at, sync_id";

Document read_document(const Statement& s) {
    return {s.int64(0),    s.text(1), s.text(2), s.text(3), s.int64(4),
            s.opt_real(5), s.text(6), s.text(7), s.text(8)};
}

}  // namespace

int replace_document_index(Store& store, const std::vector<DocumentInput>& rows) {
    return store.write([&]() -> int {
        // Taken once, so the rows of one run share the same time.
        std::string indexed_at = store.stamp();
        store.connection().exec("DELETE FROM documents");
        for (const DocumentInput& row : rows) {
            auto s = store.connection().prepare(
                "INSERT OR REPLACE INTO documents (path, name, ext, size, mtime, snippet, "
                "indexed_at) "
                "VALUES (?, ?, ?, ?, ?, ?, ?)");
            s.bind_all(row.path, row.name, row.ext.value_or(""), row.size.value_or(0));
            if (row.mtime) {
                s.bind(5, *row.mtime);
            } else {
                // A missing time is stored as an empty value, not as 0, which would read back as a
                // real date in 1970.
                s.bind(5, std::string_view());
            }
            s.bind(6, utf8_prefix(row.snippet.value_or(""), 4000)).bind(7, indexed_at).run();
        }
        return static_cast<int>(rows.size());
    });
}

std::vector<Document> all_documents(Store& store) {
    return store.read([&]() -> std::vector<Document> {
        auto s = store.connection().prepare(select_from(kDocumentColumns, "documents ORDER BY path"));
        return collect<Document>(std::move(s), read_document);
    });
}

// The pattern is bound once and tested against name, path and snippet. SQLite sorts text above
// numbers, so ordering by mtime alone would put empty times first; the typeof term prevents that.
// Times 200, empty and 300 come out as 300, 200, empty, and equal times fall back to id.
std::vector<Document> search_documents(Store& store, std::string_view query, int limit) {
    return store.read([&]() -> std::vector<Document> {
        // Newest first; rows whose mtime is not a number (empty, or odd text from the phone) last.
        auto s = store.connection().prepare(
            select_from(kDocumentColumns,
                        "documents WHERE name LIKE ?1 OR path LIKE ?1 OR snippet LIKE ?1 "
                        "ORDER BY typeof(mtime) IN ('integer', 'real') DESC, mtime DESC, id "
                        "LIMIT ?2"));
        s.bind_all(contains_pattern(query), limit);
        return collect<Document>(std::move(s), read_document);
    });
}

}  // namespace tavrin
