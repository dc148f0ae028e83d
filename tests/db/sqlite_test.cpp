#include "db/sqlite.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace tavrin {
namespace {

using testing::TempDir;

// A connection on a fresh file holding the numbers 1..5.
class ConnectionTest : public ::testing::Test {
  protected:
    static constexpr const char* kAll = "SELECT n FROM numbers ORDER BY n";
    TempDir dir;
    Connection conn;

    void SetUp() override {
        conn.open(dir / "numbers.db");
        conn.exec(
            "CREATE TABLE numbers (n INTEGER); INSERT INTO numbers VALUES (1), (2), (3), (4), "
            "(5);");
    }

    static std::vector<std::int64_t> rest(Statement& s) {
        std::vector<std::int64_t> out;
        while (s.step())
            out.push_back(s.int64(0));
        return out;
    }
};

const std::vector<std::int64_t> kNumbers{1, 2, 3, 4, 5};

TEST_F(ConnectionTest, NestedCursorsOnTheSameSqlDoNotDisturbEachOther) {
    auto outer = conn.prepare(kAll);
    ASSERT_TRUE(outer.step());
    EXPECT_EQ(outer.int64(0), 1);
    {
        auto middle = conn.prepare(kAll);
        ASSERT_TRUE(middle.step());
        EXPECT_EQ(middle.int64(0), 1);
        {
            auto inner = conn.prepare(kAll);
            EXPECT_EQ(rest(inner), kNumbers);
        }
        EXPECT_EQ(rest(middle), (std::vector<std::int64_t>{2, 3, 4, 5}));
    }
    EXPECT_EQ(rest(outer), (std::vector<std::int64_t>{2, 3, 4, 5}));
}

TEST_F(ConnectionTest, ReleasedStatementStartsAfreshForTheNextCursor) {
    for (int round = 0; round < 3; ++round) {
        // Left half-read and with a binding: the next cursor must not see either.
        {
            auto s = conn.prepare("SELECT n FROM numbers WHERE n >= ? ORDER BY n");
            s.bind(1, 2);
            ASSERT_TRUE(s.step());
        }
        auto s = conn.prepare("SELECT n FROM numbers WHERE n >= ? ORDER BY n");
        EXPECT_TRUE(rest(s).empty()) << "a NULL bound compares as nothing";
        auto all = conn.prepare(kAll);
        EXPECT_EQ(rest(all), kNumbers);
    }
}

TEST_F(ConnectionTest, CursorOutlivingCloseStaysUsableToItsEnd) {
    auto held = conn.prepare(kAll);
    ASSERT_TRUE(held.step());
    conn.close();
    EXPECT_FALSE(conn.is_open());
    // The statement was lent out when the connection closed: the cursor finishes its rows and
    // frees it when it goes away (the sanitizer build checks nothing leaks).
    EXPECT_EQ(rest(held), (std::vector<std::int64_t>{2, 3, 4, 5}));
}

TEST_F(ConnectionTest, TextRowsAreATableForOneStatement) {
    const std::string two = "2";
    TextRows rows(3);
    rows.add({"7", "seven", std::nullopt});
    rows.add({two, "", "x"});
    EXPECT_EQ(rows.size(), 2u);
    EXPECT_THROW(rows.add({"8"}), std::invalid_argument);
    EXPECT_THROW(TextRows(TextRows::kMaxColumns + 1), std::invalid_argument);

    auto read = conn.prepare(
        "SELECT c0, quote(c1), quote(c2), quote(c3) FROM text_rows(?1) ORDER BY rowid");
    read.bind(1, rows);
    std::vector<std::string> seen;
    while (read.step())
        seen.push_back(read.text(0) + " " + read.text(1) + " " + read.text(2) + " " + read.text(3));
    // Cells are text or NULL as given; columns past the rows' width read as NULL.
    EXPECT_EQ(seen, (std::vector<std::string>{"7 'seven' NULL NULL", "2 '' 'x' NULL"}));

    conn.prepare("INSERT INTO numbers (n) SELECT CAST(c0 AS INTEGER) FROM text_rows(?1)")
        .bind(1, rows)
        .run();
    auto all = conn.prepare(kAll);
    EXPECT_EQ(rest(all), (std::vector<std::int64_t>{1, 2, 2, 3, 4, 5, 7}));

    // Without rows bound, or with anything else in their place, the table is empty.
    auto unbound = conn.prepare("SELECT count(*) FROM text_rows");
    ASSERT_TRUE(unbound.step());
    EXPECT_EQ(unbound.int64(0), 0);
    auto text = conn.prepare("SELECT count(*) FROM text_rows(?1)");
    text.bind(1, "rows");
    ASSERT_TRUE(text.step());
    EXPECT_EQ(text.int64(0), 0);
}

TEST(OperationNameTest, NestsAndRestores) {
    EXPECT_EQ(OperationName::current(), "");
    {
        OperationName outer("add_list_items");
        EXPECT_EQ(OperationName::current(), "add_list_items");
        {
            OperationName inner("add_list_item");
            EXPECT_EQ(OperationName::current(), "add_list_item");
        }
        EXPECT_EQ(OperationName::current(), "add_list_items");
    }
    EXPECT_EQ(OperationName::current(), "");
}

}  // namespace
}  // namespace tavrin
