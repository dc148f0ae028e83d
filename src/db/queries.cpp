/*
 * Builds LIKE patterns and SELECT text by concatenation; a blank query gives "%%", which matches
 * any text.
 */
#include "db/queries.hpp"

#include "util/text.hpp"

namespace tavrin {

std::string contains_pattern(std::string_view query) {
    return "%" + trim(query) + "%";
}

std::string select_from(std::string_view columns, std::string_view rest) {
    return "SELECT " + std::string(columns) + " FROM " + std::string(rest);
}

}  // namespace tavrin
