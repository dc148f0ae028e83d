// Finding files in chosen folders ("document roots") by name, path and a preview of their text.
// `index` walks the roots and records every document with its preview, reading again only the
// files whose size or modification time changed since the last run; `summary` answers a search
// from the index, and when that gives fewer than 5 hits, from a live scan of the roots for file
// names and small files that hold the words. Hostile files are ordinary: each is read up to a
// bound or skipped, logged once, and the walk goes on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "documents/document_table.hpp"

namespace tavrin {

class Store;

inline constexpr const char* DOCUMENT_ROOTS_KEY = "documents_roots";
inline constexpr int MAX_INDEXED_FILES = 2000;
inline constexpr std::uintmax_t MAX_PREVIEW_FILE_BYTES = 8'000'000;
inline constexpr const char* NO_DOCUMENT_ROOTS =
    "No document folders are set. Add one with `tavrin documents add-root DIR`, then run "
    "`tavrin documents index`.";

struct IndexReport {
    int indexed = 0;    // rows in the index now
    int read = 0;       // files whose text was read this run
    int unchanged = 0;  // files kept from the last run without reading them
    int skipped = 0;    // files left without a preview: too large, unreadable, damaged
    int folders = 0;    // roots walked
    // Why PDF, Word and Excel files could not be read at all, with what to install; empty when
    // they could. Those files stay in the index by name and are read on the next run.
    std::string unreadable;
};

class DocumentsService {
  public:
    // Files done and files found so far, after each file.
    using Progress = std::function<void(int done, int found)>;

    explicit DocumentsService(Store& store);

    void set_roots(const std::vector<std::string>& roots);
    std::vector<std::string> get_roots();
    // Adds one root (made absolute) unless it is there already; false when it was.
    bool add_root(const std::string& root);

    IndexReport index(int max_files = MAX_INDEXED_FILES, const Progress& progress = {});
    std::vector<Document> search(const std::string& query, int limit = 15);
    std::string summary(const std::string& query);

    // "Indexed 12 files under 2 folder(s): 3 read, 9 unchanged, 1 skipped."
    static std::string report_text(const IndexReport& report);

  private:
    // Index hits first, then files of the roots whose name or small text holds the query.
    std::vector<Document> with_live_hits(const std::string& query, std::vector<Document> hits,
                                         std::size_t limit);

    Store& store_;
};

}  // namespace tavrin
