#include "documents/extract.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "config/layout.hpp"
#include "documents/extract_module.hpp"
#include "util/shared_library.hpp"
#include "util/text.hpp"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// Runs of white space as one blank, the ends trimmed.
std::string collapse_spaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool blank = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            blank = !out.empty();
            continue;
        }
        if (blank) out.push_back(' ');
        blank = false;
        out.push_back(c);
    }
    return out;
}

std::string first_chars(const std::string& text, std::size_t max_chars) {
    return utf8_length(text) > max_chars ? utf8_prefix(text, max_chars) : text;
}

// Plain text: at most enough bytes for `max_chars` characters, undecodable bytes replaced.
std::string plain_text(const fs::path& path, std::size_t max_chars) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open the file");
    std::string bytes(max_chars * 4, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return first_chars(sanitize_utf8(bytes), max_chars);
}

// Where the reader of PDF, Word and Excel files is, and what to do when it is not there.
struct ModuleLocation {
    fs::path path;
    std::string remedy;  // when the file is missing
};

// An installed program finds the module in <libdir>/tavrin; one run from its build tree beside
// itself, and the tests and benchmarks, in folders of their own, where the build put it.
// TAVRIN_EXTRACT_MODULE names another file.
ModuleLocation extract_module_location() {
    if (const char* given = std::getenv("TAVRIN_EXTRACT_MODULE"); given != nullptr && *given != '\0')
        return {fs::absolute(given), "check TAVRIN_EXTRACT_MODULE"};  // never searched for
    const InstallLayout& layout = install_layout();
    if (layout.installed)
        return {(layout.exe_dir / TAVRIN_EXTRACT_MODULE_FROM_BINDIR / EXTRACT_MODULE_NAME).lexically_normal(),
                "install Tavrin again"};
    const std::string remedy = "build the target tavrin-extract";
    std::error_code ec;
    if (!layout.exe_dir.empty() && fs::is_regular_file(layout.exe_dir / EXTRACT_MODULE_NAME, ec))
        return {layout.exe_dir / EXTRACT_MODULE_NAME, remedy};
    return {TAVRIN_EXTRACT_MODULE_BUILD_PATH, remedy};
}

constexpr const char* kCannotRead = "PDF, Word and Excel files cannot be read: ";

struct ExtractModule {
    // Opens the module and takes its one function; throws ExtractorUnavailable saying what to
    // install.
    explicit ExtractModule(const ModuleLocation& where) {
        std::error_code ec;
        if (!fs::exists(where.path, ec))
            throw ExtractorUnavailable(std::string(kCannotRead) + "Tavrin's document reader " +
                                       where.path.string() + " is missing; " + where.remedy + ".");
        try {
            SharedLibrary library(where.path.c_str());
            library.resolve("tavrin_extract_text", extract_text);
            library.keep();
        } catch (const std::runtime_error& e) {
            throw ExtractorUnavailable(
                std::string(kCannotRead) + "Tavrin's document reader " + where.path.string() +
                " could not be loaded (" + e.what() +
                "). Install poppler-cpp, libzip and pugixml (on Debian: apt install "
                "libpoppler-cpp0v5 libzip4 libpugixml1v5).");
        }
    }

    decltype(&::tavrin_extract_text) extract_text = nullptr;
};

// Opened on the first PDF, Word or Excel file from any thread, and kept open until the process
// ends. A static's initialisation runs once, other threads wait for it, and one that throws is
// tried again by the next caller, so a module installed meanwhile is found.
const ExtractModule& extract_module() {
    static const ExtractModule module(extract_module_location());
    return module;
}

// The text as the module reads it, cleaned up for the preview. Word's text comes from XML
// parts, whose bytes pass unchanged.
std::string module_text(const fs::path& path, TavrinExtractKind kind, std::size_t max_chars) {
    const ExtractModule& module = extract_module();
    std::string text;
    char error[512] = "";
    const TavrinExtractSink take = [](void* context, const char* data, std::size_t size) {
        static_cast<std::string*>(context)->assign(data, size);
    };
    if (module.extract_text(path.c_str(), kind, max_chars, take, &text, error, sizeof error) != 0)
        throw std::runtime_error(error);
    if (kind != TAVRIN_EXTRACT_DOCX) text = sanitize_utf8(text);
    return first_chars(collapse_spaces(text), max_chars);
}

}  // namespace

std::string extract_preview(const fs::path& path, std::size_t max_chars, std::string* problem) {
    const std::string ext = to_lower(path.extension().string());
    try {
        if (ext == ".md" || ext == ".csv" || ext == ".log" || ext == ".txt") return plain_text(path, max_chars);
        if (ext == ".docx") return module_text(path, TAVRIN_EXTRACT_DOCX, max_chars);
        if (ext == ".xlsx") return module_text(path, TAVRIN_EXTRACT_XLSX, max_chars);
        if (ext == ".pdf") return module_text(path, TAVRIN_EXTRACT_PDF, max_chars);
    } catch (const ExtractorUnavailable&) {
        throw;
    } catch (const std::exception& e) {
        if (problem) *problem = e.what();
    }
    return {};
}

}  // namespace tavrin
