// `tavrin status`: where the data lives, the calendar sources, the connected accounts and the
// background jobs with their last runs (kept in the data folder by whichever process ran them).
#pragma once

#include <ostream>

namespace tavrin {

class Runtime;

// Writes the status of the runtime's data folder.
void write_status(Runtime& runtime, std::ostream& out);

}  // namespace tavrin
