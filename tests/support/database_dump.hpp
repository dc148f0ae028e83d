// Every row of every table of a database as text, table by table in name order and rows in
// rowid order, so two dumps compare equal exactly when nothing was written in between.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "db/sqlite.hpp"

namespace tavrin::testing {

inline std::string database_dump(Connection& db,
                                 const std::vector<std::string>& skipped_tables = {}) {
    std::vector<std::string> tables;
    {
        auto s = db.prepare(
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
            "ORDER BY name");
        while (s.step())
            tables.push_back(s.text(0));
    }
    std::string out;
    for (const std::string& table : tables) {
        if (std::find(skipped_tables.begin(), skipped_tables.end(), table) != skipped_tables.end())
            continue;
        std::vector<std::string> columns;
        {
            auto s = db.prepare("SELECT name FROM pragma_table_info(?) ORDER BY cid");
            s.bind(1, table);
            while (s.step())
                columns.push_back("quote(\"" + s.text(0) + "\")");
        }
        std::string row = "''";
        for (const std::string& column : columns)
            row += " || '|' || " + column;
        out += "== " + table + "\n";
        auto s = db.prepare("SELECT " + row + " FROM \"" + table + "\" ORDER BY rowid");
        while (s.step())
            out += s.text(0) + "\n";
    }
    return out;
}

}  // namespace tavrin::testing
