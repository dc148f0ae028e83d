// The document index. Every operation runs as one store operation (db/store.hpp).
#pragma once

#include <string_view>
#include <vector>

#include "db/store.hpp"

namespace tavrin {

struct Document {
    std::int64_t id = 0;
    std::string path;
    std::string name;
    std::string ext;
    std::int64_t size = 0;
    std::optional<double> mtime;  // absent when empty or not a number
    std::string snippet;
    std::string indexed_at;
    std::string sync_id;
};

// One file for `replace_document_index`.
struct DocumentInput {
    std::string path;
    std::string name;
    std::optional<std::string> ext;
    std::optional<std::int64_t> size;
    std::optional<double> mtime;
    std::optional<std::string> snippet;
};

// Replaces the whole index in one transaction; the number of rows given.
int replace_document_index(Store& store, const std::vector<DocumentInput>& rows);
// Every indexed document, by path.
std::vector<Document> all_documents(Store& store);
// Documents whose name, path or snippet contains the query, newest first.
std::vector<Document> search_documents(Store& store, std::string_view query, int limit = 15);

}  // namespace tavrin
