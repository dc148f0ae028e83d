/*
 * Keeps the list of document roots in the store's settings and turns the files below them into
 * rows of the document index, then answers searches as text. Indexing lists the files first,
 * compares each with the rows of the last run, and writes the new set in one call at the end. A
 * search asks the index first and walks the disk only when the index gives few hits. Both walks
 * share one folder walker and compare files by resolved path, so a file found by two routes
 * appears once. File and folder errors travel as error codes, so one bad entry doesn't end the
 * work.
 */
#include "documents/documents_service.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "db/store.hpp"
#include "documents/extract.hpp"
#include "util/log.hpp"
#include "util/paths.hpp"
#include "util/text.hpp"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

std::shared_ptr<spdlog::logger> logger() { return get_logger("tavrin.documents"); }

constexpr std::array<std::string_view, 5> kIndexed{".md", ".pdf", ".txt", ".docx", ".xlsx"};
// No .xlsx here: a workbook is found through the index alone, never by the live scan.
constexpr std::array<std::string_view, 4> kPeeked{".md", ".pdf", ".txt", ".docx"};
// Bounds only the reading of contents in the live scan; a larger file can still match by its name.
constexpr std::uintmax_t kPeekBytes = 256'000;
constexpr std::size_t kFewHits = 5;

template <std::size_t N>
bool has_extension(const fs::path& path, const std::array<std::string_view, N>& list) {
    // Lower-cased first, so "REPORT.PDF" matches ".pdf"; the lists must therefore hold lower-case
    // extensions with their dot.
    const std::string ext = to_lower(path.extension().string());
    return std::find(list.begin(), list.end(), ext) != list.end();
}

// The path with links resolved, or as listed when that fails.
fs::path resolved(const fs::path& path) {
    std::error_code ec;
    fs::path out = fs::canonical(path, ec);
    return ec ? path : out;
}

// Seconds since the Unix epoch, with fractions. The file clock may have another epoch, hence the
// conversion to system time before the value is stored and compared between runs.
std::optional<double> modified_seconds(const fs::path& path, std::error_code& ec) {
    const auto when = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    const auto since = std::chrono::file_clock::to_sys(when).time_since_epoch();
    return std::chrono::duration<double>(since).count();
}

// Walks a folder, calling `visit(entry)` for each entry until it returns false. Unreadable
// folders are passed over; a failure of the walk itself ends it, with `failed` set.
template <typename Visit>
void walk_folder(const fs::path& root, Visit&& visit, std::error_code& failed) {
    // Links to directories are not followed, which is the iterator's default, so a link back to a
    // parent can't make the walk endless. Links to files are still visited.
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, failed);
    for (; !failed && it != fs::recursive_directory_iterator(); it.increment(failed))
        if (!visit(*it)) return;
}

}  // namespace

DocumentsService::DocumentsService(Store& store) : store_(store) {}

// Replaces the whole list; blank entries are dropped. The index itself stays as it is until the
// next `index` run.
void DocumentsService::set_roots(const std::vector<std::string>& roots) {
    nlohmann::json list = nlohmann::json::array();
    for (const std::string& root : roots)
        if (!trim(root).empty()) list.push_back(expand_user_path(root).string());
    store_.set_setting_json(DOCUMENT_ROOTS_KEY, list);
}

// An unset or non-array setting gives an empty list, and entries that aren't strings are passed
// over. An exception is logged and not passed on, so callers need no handling of their own.
std::vector<std::string> DocumentsService::get_roots() {
    std::vector<std::string> roots;
    try {
        const auto stored = store_.get_setting_json(DOCUMENT_ROOTS_KEY);
        if (!stored || !stored->is_array()) return roots;
        for (const auto& root : *stored)
            if (root.is_string()) roots.push_back(root.get<std::string>());
    } catch (const std::exception& e) {
        logger()->warn("document roots unreadable: {}", e.what());
    }
    return roots;
}

bool DocumentsService::add_root(const std::string& root) {
    std::vector<std::string> roots = get_roots();
    const std::string path = expand_user_path(root).string();
    // Compared in expanded form, the form `set_roots` stores, so a different spelling of the same
    // folder is recognised when it expands to the same text.
    if (std::find(roots.begin(), roots.end(), path) != roots.end()) return false;
    roots.push_back(path);
    set_roots(roots);
    return true;
}

IndexReport DocumentsService::index(int max_files, const Progress& progress) {
    IndexReport report;
    const std::vector<std::string> roots = get_roots();
    report.folders = static_cast<int>(roots.size());
    // With no roots, the rows of earlier runs are cleared as well, so searches stop finding files
    // from removed folders.
    if (roots.empty()) {
        replace_document_index(store_, {});
        return report;
    }
    // Clamped before the cast: -1 would otherwise become a huge unsigned number and lift the limit
    // instead of allowing no files.
    const std::size_t most = static_cast<std::size_t>(std::max(max_files, 0));

    // First the files, so that progress can say how many there are.
    std::vector<std::pair<fs::path, fs::path>> files;  // resolved, as listed
    // Holds resolved paths, so overlapping roots such as /docs and /docs/work, or a link beside
    // its target, give one row and use up one place of the limit.
    std::set<std::string> seen;
    for (const std::string& root : roots) {
        if (files.size() >= most) break;
        std::error_code ec;
        if (!fs::is_directory(root, ec)) {
            logger()->warn("document root missing: {}", root);
            continue;
        }
        std::error_code failed;
        walk_folder(
            root,
            [&](const fs::directory_entry& entry) {
                if (files.size() >= most) return false;
                std::error_code type;
                if (!entry.is_regular_file(type) || !has_extension(entry.path(), kIndexed)) return true;
                fs::path path = resolved(entry.path());
                if (seen.insert(path.string()).second) files.emplace_back(path, entry.path());
                return true;
            },
            failed);
        if (failed) logger()->warn("scan failed for {}: {}", root, failed.message());
    }

    // Then each file: kept from the last run when its size and time are the same, else read.
    std::map<std::string, Document> before;
    // Read before the replacement at the end, which discards these rows. The keys are the resolved
    // paths written by the last run.
    for (Document& doc : all_documents(store_))
        before.emplace(doc.path, std::move(doc));
    std::vector<DocumentInput> rows;
    rows.reserve(files.size());
    int done = 0;
    for (const auto& [path, listed] : files) {
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(path, ec);
        std::optional<double> mtime;
        if (!ec) mtime = modified_seconds(path, ec);
        if (ec) {
            // Gone or changed while the walk went on.
            logger()->debug("stat failed {}: {}", path.string(), ec.message());
        } else {
            // Path and extension come from the resolved file, the name from the entry as listed: a
            // link report.pdf to /data/blob.txt is stored as "report.pdf" with ".txt", and is read
            // as plain text.
            DocumentInput row{path.string(), listed.filename().string(),
                              to_lower(path.extension().string()), static_cast<std::int64_t>(size),
                              mtime, std::nullopt};
            auto last = before.find(row.path);
            // A stored row without a time never counts as unchanged. The times are compared with a
            // tolerance because a double near 1.7e9 seconds has steps of about 2.4e-7, so exact
            // equality would be fragile.
            if (last != before.end() && last->second.size == row.size && last->second.mtime &&
                std::fabs(*last->second.mtime - *mtime) < 1e-6) {
                row.snippet = last->second.snippet;
                ++report.unchanged;
            } else if (size > MAX_PREVIEW_FILE_BYTES) {
                logger()->info("document too large to preview ({} bytes): {}", size, path.string());
                // The row keeps its time, so the next run counts the same large file as unchanged
                // and doesn't log it again.
                row.snippet = std::string();
                ++report.skipped;
            } else {
                std::string problem;
                try {
                    // A damaged file comes back as an empty preview with `problem` filled in, and
                    // counts as both read and skipped. A missing reader throws before the count of
                    // files read goes up.
                    row.snippet = extract_preview(path, PREVIEW_CHARS, &problem);
                    ++report.read;
                    if (!problem.empty()) {
                        logger()->info("document skipped, {}: {}", problem, path.string());
                        ++report.skipped;
                    }
                } catch (const ExtractorUnavailable& e) {
                    // Without its time the file is read again on the next run, once the reader
                    // is there; until then it keeps the preview it had.
                    if (report.unreadable.empty()) logger()->warn("{}", e.what());
                    report.unreadable = e.what();
                    row.mtime.reset();
                    row.snippet = last != before.end() ? last->second.snippet : std::string();
                    ++report.skipped;
                }
            }
            rows.push_back(std::move(row));
        }
        // Counted for files that failed too, so progress still reaches the total.
        ++done;
        if (progress) progress(done, static_cast<int>(files.size()));
    }
    report.indexed = replace_document_index(store_, rows);
    logger()->info("document index size={}", report.indexed);
    return report;
}

std::string DocumentsService::report_text(const IndexReport& report) {
    std::string text = "Indexed " + std::to_string(report.indexed) + " files under " +
                       std::to_string(report.folders) + " folder(s).";
    text += " " + std::to_string(report.read) + " read, " + std::to_string(report.unchanged) +
            " unchanged since the last run, " + std::to_string(report.skipped) +
            " skipped (too large, damaged or locked; the log names them).";
    if (!report.unreadable.empty()) text += "\n" + report.unreadable;
    return text;
}

std::vector<Document> DocumentsService::search(const std::string& query, int limit) {
    return search_documents(store_, query, limit);
}

std::vector<Document> DocumentsService::with_live_hits(const std::string& query,
                                                       std::vector<Document> hits, std::size_t limit) {
    const std::string wanted = to_lower(query);
    std::set<std::string> paths;
    // Seeded with the index hits so that the scan doesn't list them a second time.
    for (const Document& hit : hits)
        paths.insert(hit.path);
    for (const std::string& root : get_roots()) {
        std::error_code ec;
        if (hits.size() >= limit || !fs::is_directory(root, ec)) continue;
        std::error_code failed;
        walk_folder(
            root,
            [&](const fs::directory_entry& entry) {
                if (hits.size() >= limit) return false;
                std::error_code type;
                if (!entry.is_regular_file(type) || !has_extension(entry.path(), kPeeked)) return true;
                const std::string name = entry.path().filename().string();
                std::string preview;
                // A match on the name is enough: the file isn't opened and its preview stays
                // empty.
                if (!contains(to_lower(name), wanted)) {
                    std::error_code size_error;
                    const auto size = entry.file_size(size_error);
                    if (size_error || size > kPeekBytes) return true;
                    std::ifstream in(entry.path(), std::ios::binary);
                    if (!in) return true;
                    const std::string text =
                        sanitize_utf8(std::string(std::istreambuf_iterator<char>(in), {}));
                    const std::string lower = to_lower(text);
                    const std::size_t at = lower.find(wanted);
                    if (at == std::string::npos) return true;
                    // `at` is an offset into the lower-cased text. Lower-casing can change the
                    // byte length of some characters, so when the lengths differ the excerpt is
                    // cut from the lower-cased copy, where the offset holds.
                    const std::string& shown = lower.size() == text.size() ? text : lower;
                    std::size_t start = at > 40 ? at - 40 : 0;
                    // Starts up to 40 bytes before the match: at 100 gives 60, at 25 gives 0.
                    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the start moves
                    // back to that character's first byte.
                    while (start > 0 && (static_cast<unsigned char>(shown[start]) & 0xC0) == 0x80)
                        --start;
                    preview = utf8_prefix(std::string_view(shown).substr(start), 160);
                    std::replace(preview.begin(), preview.end(), '\n', ' ');
                    preview = trim(preview);
                }
                // Resolved only after a match, to compare with the resolved paths of the index.
                const std::string path = resolved(entry.path()).string();
                if (paths.insert(path).second) {
                    Document doc;
                    doc.path = path;
                    doc.name = name;
                    doc.snippet = preview;
                    hits.push_back(std::move(doc));
                }
                return true;
            },
            failed);
        if (failed) logger()->debug("peek scan failed {}: {}", root, failed.message());
    }
    // The walk stops at the limit by itself; this cuts a list that was already longer on entry.
    if (hits.size() > limit) hits.resize(limit);
    return hits;
}

std::string DocumentsService::summary(const std::string& query_in) {
    const std::string query = trim(query_in);
    if (query.empty()) return "Provide a search term for your documents.";
    std::vector<Document> hits = search(query, 15);
    if (hits.size() < kFewHits) hits = with_live_hits(query, std::move(hits), 15);
    if (hits.empty()) {
        // Tested only when nothing was found, to tell missing setup apart from a search without
        // matches.
        if (get_roots().empty()) return NO_DOCUMENT_ROOTS;
        return "No documents matched “" + query + "”.";
    }
    std::vector<std::string> lines{"Documents matching “" + query + "” (" +
                                   std::to_string(hits.size()) + "):"};
    for (const Document& hit : hits) {
        std::string name = hit.name;
        if (name.empty()) name = fs::path(hit.path).filename().string();
        if (name.empty()) name = "file";
        lines.push_back("• " + name);
        if (!hit.path.empty()) lines.push_back("  " + hit.path);
        // A snippet of 200 characters becomes its first 157 plus "...", 160 in all; one of exactly
        // 160 is shown whole.
        if (const std::string snippet = trim(hit.snippet); !snippet.empty())
            lines.push_back("  " + (utf8_length(snippet) > 160 ? utf8_prefix(snippet, 157) + "..." : snippet));
    }
    return join(lines, "\n");
}

}  // namespace tavrin
