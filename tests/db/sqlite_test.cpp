#include "db/sqlite.hpp"

#include <gtest/gtest.h>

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
