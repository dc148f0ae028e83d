/*
 * Turns digits typed in any script into a double, and doubles back into the text the replies show.
 * Reading first rewrites the input as plain ASCII and lets the standard parser do the arithmetic.
 * Writing starts from the shortest round-trip text and moves the decimal point by hand when that
 * text carries an exponent.
 */
#include "life/numbers.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "util/text.hpp"

namespace tavrin {

std::optional<double> read_any_digits(std::string_view text) {
    if (text.empty() || text.size() > 4096) return std::nullopt;
    std::string ascii;
    ascii.reserve(text.size());
    bool point = false;
    for (std::size_t i = 0; i < text.size();) {
        const std::int32_t c = next_code_point(text, i);
        if (c == '.') {
            // A second point makes the whole text invalid, so "1.2.3" gives no value instead of
            // 1.2.
            if (point) return std::nullopt;
            point = true;
            ascii.push_back('.');
            continue;
        }
        // ICU answers -1 for a character that is no decimal digit, so signs, spaces and letters
        // all end in the rejection below.
        int digit = c < 0 ? -1 : u_charDigitValue(c);
        if (digit < 0 || digit > 9) return std::nullopt;
        ascii.push_back(static_cast<char>('0' + digit));
    }
    // A point needs a digit on both sides: ".5", "5." and "." are refused.
    if (ascii.empty() || ascii.front() == '.' || ascii.back() == '.') return std::nullopt;
    double value = 0;
    auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (error != std::errc() || end != ascii.data() + ascii.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string decimal_text(double value) {
    if (!std::isfinite(value)) return value > 0 ? "inf" : (value < 0 ? "-inf" : "nan");
    std::string shortest = fmt::format("{}", value);
    auto e = shortest.find('e');
    if (e == std::string::npos) {
        if (shortest.find('.') == std::string::npos) shortest += ".0";
        return shortest;
    }
    // Positional form of "d.ddde±x".
    std::string mantissa = shortest.substr(0, e);
    // The exponent arrives with its sign, as in "+16" or "-07", which stoi accepts.
    int exponent = std::stoi(shortest.substr(e + 1));
    std::string sign;
    if (!mantissa.empty() && mantissa.front() == '-') {
        sign = "-";
        mantissa.erase(0, 1);
    }
    auto dot = mantissa.find('.');
    long whole = static_cast<long>(dot == std::string::npos ? mantissa.size() : dot);
    std::string digits = mantissa;
    if (dot != std::string::npos) digits.erase(dot, 1);
    // For 1.5e-7 the digits are "15" and the point goes to 1 - 7 = -6, giving "0." plus six zeros
    // plus "15". For 1e16 it goes to 17, so sixteen zeros follow the "1".
    long at = whole + exponent;  // where the point goes in `digits`
    std::string out;
    if (at <= 0) {
        out = "0." + std::string(static_cast<std::size_t>(-at), '0') + digits;
    } else if (at >= static_cast<long>(digits.size())) {
        out = digits + std::string(static_cast<std::size_t>(at) - digits.size(), '0') + ".0";
    } else {
        out = digits.substr(0, static_cast<std::size_t>(at)) + "." +
              digits.substr(static_cast<std::size_t>(at));
    }
    return sign + out;
}

std::string dollar_text(std::optional<double> amount) {
    return amount ? fmt::format("${:.2f}", *amount) : std::string("amount TBD");
}

}  // namespace tavrin
