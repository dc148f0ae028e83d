/*
 * Checks that random_uuids returns the requested number of distinct, lowercase version 4 UUIDs,
 * and an empty result for zero.
 */
#include "util/random.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

using namespace tavrin;

TEST(Random, UuidsDrawnAtOnceAreWellFormedAndDistinctAndNoneIsNothing) {
    EXPECT_TRUE(random_uuids(0).empty());
    const auto many = random_uuids(300);
    ASSERT_EQ(many.size(), 300u);
    const std::regex v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    for (const auto& u : many)
        EXPECT_TRUE(std::regex_match(u, v4)) << u;
    EXPECT_EQ(std::set<std::string>(many.begin(), many.end()).size(), many.size());
    // Separate calls must differ too, not just values within one batch.
    EXPECT_NE(random_uuids(1).front(), random_uuids(1).front());
}
