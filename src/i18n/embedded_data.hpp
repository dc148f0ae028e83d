// The catalog and translation-pack files of src/i18n/data, compiled into the program by the
// build (see embed_data.cmake). Only the catalog loader reads these.
#pragma once

#include <span>
#include <string_view>

namespace tavrin::i18n_data {

struct EmbeddedFile {
    std::string_view name;     // path below src/i18n/data, such as "packs/de.json"
    std::string_view content;  // the file's bytes (UTF-8 JSON)
};

// Every embedded file, sorted by name.
std::span<const EmbeddedFile> embedded_files();

}  // namespace tavrin::i18n_data
