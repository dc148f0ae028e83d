// The display language chosen in the store, applied when the program starts.
#pragma once

#include <string>

namespace tavrin {

class Store;

// Applies the stored choice at start: the settings row `ui_locale`, trimmed; when it is empty,
// the system locale, which is then stored. Listeners are not called. Returns the current code.
// A stored value that resolves to another code (or to "en") stays stored as it was.
std::string apply_locale_from_store(Store& store);

}  // namespace tavrin
