/*
 * Checks how numbers are read from what people type and written back in replies, as plain decimals
 * and as dollar amounts.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "life/numbers.hpp"

namespace tavrin {
namespace {

// The whole text must be digits, with at most one point that has digits on both sides. Digits of
// other scripts count, and 400 nines are refused because a double ends near 1.8e308.
TEST(LifeNumbers, ReadAnyDigits) {
    struct Case {
        std::string text;
        std::optional<double> value;
    } cases[] = {
        {"15", 15.0},
        {"15.99", 15.99},
        {"0.5", 0.5},
        {"٢", 2.0},
        {"١٥.٥", 15.5},
        {"１２", 12.0},
        {"", std::nullopt},
        {".5", std::nullopt},
        {"5.", std::nullopt},
        {"1.2.3", std::nullopt},
        {"12a", std::nullopt},
        {"-3", std::nullopt},
        {"\xff", std::nullopt},
        {std::string(400, '9'), std::nullopt},  // beyond a double
        {std::string(5000, '1'), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_any_digits(c.text), c.value) << c.text;
}

// Writes plain notation without an exponent and keeps at least one decimal, so 1.0 does not shrink
// to "1".
TEST(LifeNumbers, DecimalText) {
    struct Case {
        double value;
        std::string text;
    } cases[] = {
        {1.0, "1.0"},
        {2.5, "2.5"},
        {500.0, "500.0"},
        {0.0, "0.0"},
        {60.0, "60.0"},
        {0.1, "0.1"},
        {1e16, "10000000000000000.0"},
        {1.5e17, "150000000000000000.0"},
        {1e-5, "0.00001"},
        {1.25e-7, "0.000000125"},
        {123456.789, "123456.789"},
        {-2.0, "-2.0"},
        {INFINITY, "inf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decimal_text(c.value), c.text) << c.value;
}

TEST(LifeNumbers, DollarText) {
    EXPECT_EQ(dollar_text(15.99), "$15.99");
    EXPECT_EQ(dollar_text(120.0), "$120.00");
    // Half a cent shows as a whole one, not as "$0.00".
    EXPECT_EQ(dollar_text(0.005), "$0.01");
    EXPECT_EQ(dollar_text(std::nullopt), "amount TBD");
}

}  // namespace
}  // namespace tavrin
