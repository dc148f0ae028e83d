/*
 * Makes the saved display language current, first saving the system's when none is stored; a value
 * of only spaces counts as none.
 */
#include "app/stored_locale.hpp"

#include "db/store.hpp"
#include "i18n/locale.hpp"
#include "util/text.hpp"

namespace tavrin {

std::string apply_locale_from_store(Store& store) {
    std::string stored = trim(store.get_setting("ui_locale", ""));
    if (stored.empty()) {
        stored = detect_system_locale();
        store.set_setting("ui_locale", stored);
    }
    return set_locale(stored, false);
}

}  // namespace tavrin
