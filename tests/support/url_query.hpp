// Reading the query of an address as a browser's answer carries it, for the tests that play the
// browser in a sign-in.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace tavrin::testing {

inline std::string url_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The query of an address, name to value.
inline std::map<std::string, std::string> query_of(const std::string& address) {
    std::map<std::string, std::string> out;
    auto q = address.find('?');
    if (q == std::string::npos) return out;
    std::string_view rest = std::string_view(address).substr(q + 1);
    while (!rest.empty()) {
        auto amp = rest.find('&');
        auto pair = rest.substr(0, amp);
        auto eq = pair.find('=');
        out[url_decode(pair.substr(0, eq))] =
            eq == std::string_view::npos ? "" : url_decode(pair.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return out;
}

}  // namespace tavrin::testing
