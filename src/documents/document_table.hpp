// The document index. Every operation runs as one store operation (db/store.hpp).
#pragma once

#include <string_view>
#include <vector>

#include "db/rows.hpp"
#include "db/store.hpp"

namespace tavrin {

// Replaces the whole index in one transaction; the number of rows given.
int replace_document_index(Store& store, const std::vector<DocumentInput>& rows);
// Documents whose name, path or snippet contains the query, newest first.
std::vector<Document> search_documents(Store& store, std::string_view query, int limit = 15);

}  // namespace tavrin
