// Numbers as the life-record sentences write them: digits of any script with an optional
// decimal part ("15.99", "٢"), and the plain decimal form the replies show ("2.0", "500.0").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

// Reads decimal digits of any script with at most one "." between them. Absent for any other
// text and for values too large to hold in a double.
std::optional<double> read_any_digits(std::string_view text);

// The shortest text that reads back as `value`, always in positional form with at least one digit
// after the point: 1 -> "1.0", 2.5 -> "2.5", 1e16 -> "10000000000000000.0".
std::string decimal_text(double value);

// A dollar amount with exactly two decimals ("$15.99"), or "amount TBD" when absent.
std::string dollar_text(std::optional<double> amount);

}  // namespace tavrin
