/*
 * Pins down the behaviour of the Regex wrapper: the kinds of matching, groups, flags, replacement,
 * and its handling of bad patterns, costly subjects and malformed UTF-8. The last test shares one
 * object between threads.
 */
#include <gtest/gtest.h>

#include <thread>

#include "util/regex.hpp"

namespace tavrin {
namespace {

TEST(Regex, SearchMatchAndFullMatch) {
    Regex re(R"((\d+)\s*(am|pm)?)", Regex::kCaseBlind);
    auto m = re.search("meet at 3 PM today");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->str(), "3 PM");
    EXPECT_EQ(m->str(1), "3");
    EXPECT_EQ(m->group(2), "PM");
    // Offsets count from 0 and the end is exclusive: "meet at " takes 0 to 7, and "3 PM" fills 8
    // to 11.
    EXPECT_EQ(m->start(), 8u);
    EXPECT_EQ(m->end(), 12u);

    auto bare = re.search("at 7");
    ASSERT_TRUE(bare);
    // A group that took no part is told apart from one that matched nothing by has and group; str
    // gives "" for both.
    EXPECT_FALSE(bare->has(2));
    EXPECT_EQ(bare->group(2), std::nullopt);
    EXPECT_EQ(bare->str(2), "");

    // match must begin at the start but may stop early, so "7 at" passes on its "7 " while
    // full_match rejects the rest.
    EXPECT_FALSE(re.match("at 7"));
    EXPECT_TRUE(re.match("7 at"));
    EXPECT_FALSE(re.full_match("7 at"));
    EXPECT_TRUE(re.full_match("7am"));
}

TEST(Regex, UnicodeClassesAndFlags) {
    EXPECT_TRUE(Regex(R"(^\w+$)").full_match("Grüße"));
    EXPECT_TRUE(Regex(R"(\bcafé\b)").contains("un café noir"));
    EXPECT_TRUE(Regex("ÉTÉ", Regex::kCaseBlind).contains("un été"));
    EXPECT_FALSE(Regex("a.b").contains("a\nb"));
    EXPECT_TRUE(Regex("a.b", Regex::kDotAll).contains("a\nb"));
}

TEST(Regex, NamedGroupsFindAllAndReplace) {
    Regex re(R"((?<key>\w+)=(?<value>\w*))");
    auto all = re.find_all("a=1 b= c=3");
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].str("key"), "b");
    // The group took part and matched zero characters, so this is an empty string and not nullopt.
    EXPECT_EQ(all[1].group("value"), "");
    EXPECT_EQ(all[2].group("missing"), std::nullopt);

    // A name in braces or a number inserts that group, and $$ gives a single dollar sign.
    EXPECT_EQ(re.replace_all("a=1 b=2", "${value}:$1 $$"), "1:a $ 2:b $");
    EXPECT_EQ(Regex("x").replace_all("axbx", [](const RegexMatch&) { return std::string("yy"); }), "ayybyy");
    // Empty matches advance one character at a time, multi-byte characters included.
    EXPECT_EQ(Regex("").replace_all("é1", "-"), "-é-1-");
}

TEST(Regex, InvalidPatternThrows) {
    EXPECT_THROW(Regex("(unclosed"), std::invalid_argument);
}

TEST(Regex, HostileSubjectsEndQuickly) {
    // Catastrophic backtracking stops at the match limit and reads as no match.
    Regex evil("^(a+)+$");
    std::string subject(5000, 'a');
    // The final "!" rules out a match, forcing the engine to try the many ways of splitting the
    // run of a's.
    subject += "!";
    EXPECT_FALSE(evil.search(subject));
    // Malformed UTF-8 is searched, not rejected.
    EXPECT_TRUE(Regex("b").contains("a\xff" "b"));
    // The dot matches a and b but not the malformed byte between them, hence 2.
    EXPECT_EQ(Regex(".").find_all("a\xff" "b").size(), 2u);
}

TEST(Regex, SharedAcrossThreads) {
    Regex re(R"(\d+)");
    std::vector<std::thread> threads;
    std::atomic<int> hits{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) hits += re.find_all("1 22 333").size() == 3 ? 1 : 0;
        });
    for (auto& t : threads) t.join();
    // 4 threads times 500 rounds, each adding 1 when all three numbers are found.
    EXPECT_EQ(hits, 2000);
}

}  // namespace
}  // namespace tavrin
