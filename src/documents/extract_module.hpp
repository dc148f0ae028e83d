// The C interface of tavrin-extract.so, the module that reads the text of PDF, Word and Excel
// files. The documents library opens it on the first such file (extract.cpp), so the programs
// start without poppler, libzip and pugixml and the two dozen libraries they bring with them.
// The module gives the text as the formats hold it, within the bounds of extract.hpp; cleaning
// it up for the preview stays with the caller.
#pragma once

#include <cstddef>

namespace tavrin {

// The module's file name: beside the programs in the build tree, in <libdir>/tavrin installed.
inline constexpr const char* EXTRACT_MODULE_NAME = "tavrin-extract.so";

}  // namespace tavrin

extern "C" {

enum TavrinExtractKind { TAVRIN_EXTRACT_DOCX = 1, TAVRIN_EXTRACT_XLSX = 2, TAVRIN_EXTRACT_PDF = 3 };

// Receives the text, once; `context` is the caller's own.
typedef void (*TavrinExtractSink)(void* context, const char* text, std::size_t size);

// Reads the text of the file at `path`, enough for `max_chars` characters of preview. Returns 0
// after passing the text to `sink`; else nonzero, with the reason in `error` (cut to fit
// `error_size` bytes, terminated). Nothing is thrown across this boundary.
int tavrin_extract_text(const char* path, int kind, std::size_t max_chars, TavrinExtractSink sink,
                        void* context, char* error, std::size_t error_size);

}  // extern "C"
