// The small pieces every library's table queries share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.hpp"

namespace tavrin {

// LIKE pattern for "contains": the trimmed query between two wildcards. SQLite's LIKE ignores
// case for ASCII letters only, and "%" or "_" in the query act as wildcards.
std::string contains_pattern(std::string_view query);

// "SELECT {columns} FROM {rest}".
std::string select_from(std::string_view columns, std::string_view rest);

// Every row the statement gives, each read by `read`.
template <typename Row, typename Reader>
std::vector<Row> collect(Statement&& s, Reader read) {
    std::vector<Row> out;
    while (s.step())
        out.push_back(read(s));
    return out;
}

// The id of the first row `sql` finds, or nothing. The cursor ends here, so the read is finished
// before the caller writes.
template <typename... Args>
std::optional<std::int64_t> first_id(Connection& conn, std::string_view sql, const Args&... args) {
    auto s = conn.prepare(sql);
    s.bind_all(args...);
    if (s.step()) return s.int64(0);
    return std::nullopt;
}

}  // namespace tavrin
