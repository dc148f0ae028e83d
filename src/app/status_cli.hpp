// `tavrin status`: where the data lives, the calendar sources, the connected accounts and the
// background jobs with their last runs (kept in the data folder by whichever process ran them).
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace tavrin {

class Runtime;

// What the status shows of an account: its name, whether it is connected, and how to connect it.
struct AccountState {
    std::string name;
    bool connected = false;
    std::string connect_with;  // the terminal command
};

// Writes the status of the runtime's data folder.
void write_status(Runtime& runtime, std::ostream& out);

}  // namespace tavrin
