// The text of a document file, for its preview in the index: PDF through poppler, Word (.docx)
// and spreadsheets (.xlsx) through libzip and pugixml, plain text as UTF-8 with undecodable bytes
// replaced. PDF, Word and spreadsheet files are read by a module of their own, tavrin-extract.so
// (extract_module.hpp), opened on the first of them. Every file is read up to a bound: at most
// `max_chars` characters come back, a ZIP member is inflated to at most MAX_INFLATED_BYTES, a
// PDF gives at most MAX_PDF_PAGES pages and stops after MAX_SECONDS. A file that cannot be read
// gives an empty text and, when `problem` is given, the reason.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace tavrin {

inline constexpr std::size_t PREVIEW_CHARS = 6000;
inline constexpr std::size_t MAX_INFLATED_BYTES = 16 * 1024 * 1024;
inline constexpr int MAX_PDF_PAGES = 12;
inline constexpr std::chrono::seconds MAX_SECONDS{5};

// The reader of PDF, Word and spreadsheet files cannot be loaded; what() says what to install.
class ExtractorUnavailable : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The preview by the file's lower-case extension (".md", ".csv", ".log", ".txt", ".docx",
// ".xlsx", ".pdf"); empty for any other. Throws ExtractorUnavailable for a PDF, Word or
// spreadsheet file when their reader cannot be loaded; the plain texts need none.
std::string extract_preview(const std::filesystem::path& path, std::size_t max_chars = PREVIEW_CHARS,
                            std::string* problem = nullptr);

}  // namespace tavrin
