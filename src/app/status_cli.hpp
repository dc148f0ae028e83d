// `tavrin status`: where the data lives, the calendar sources, the connected accounts and the
// background jobs with their last runs (kept in the data folder by whichever process ran them).
#pragma once

#include <ostream>

#include "app/front_ends.hpp"

namespace tavrin {

// Writes the status of a data folder.
void write_status(const StatusReport& status, std::ostream& out);

}  // namespace tavrin
