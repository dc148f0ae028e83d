// The document index table read and written directly.
#include <gtest/gtest.h>

#include <chrono>

#include "db/store_fixture.hpp"
#include "util/text.hpp"
#include "documents/document_table.hpp"

namespace tavrin {
namespace {

using testing::StoreTest;
using namespace std::chrono;

TEST_F(StoreTest, DocumentIndex) {
    std::string long_snippet(5000, 'x');
    // Replacing two bytes with two keeps the string at 5000 bytes, with é in bytes 3998 and 3999.
    // The first 4000 bytes thus hold 3999 characters, so the length check below can tell a
    // character limit from a byte limit.
    long_snippet.replace(3998, 2, "é");  // a two-byte character straddling the cut
    std::vector<DocumentInput> rows = {
        {"/d/old.pdf", "old.pdf", ".pdf", 100, 1000.0, "quarterly report"},
        {"/d/new.txt", "new.txt", ".txt", std::nullopt, 2000.0, long_snippet},
        {"/d/none", "none", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    EXPECT_EQ(replace_document_index(*store, rows), 3);
    auto found = search_documents(*store, "");
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].name, "new.txt");  // newest first, no mtime last
    EXPECT_EQ(found[1].name, "old.pdf");
    EXPECT_EQ(found[2].mtime, std::nullopt);
    // A missing size is read back as 0, while a missing mtime stays empty.
    EXPECT_EQ(found[0].size, 0);
    EXPECT_EQ(utf8_length(found[0].snippet), 4000u);
    EXPECT_EQ(found[0].indexed_at, found[1].indexed_at);
    EXPECT_EQ(search_documents(*store, "REPORT").size(), 1u);
    EXPECT_EQ(search_documents(*store, "/d/").size(), 3u);
    EXPECT_EQ(search_documents(*store, "", 1).size(), 1u);

    // An empty batch still replaces the old rows, which leaves the index empty.
    EXPECT_EQ(replace_document_index(*store, {}), 0);
    EXPECT_TRUE(search_documents(*store, "").empty());
}

}  // namespace
}  // namespace tavrin
