#include "documents/extract.hpp"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>
#include <pugixml.hpp>
#include <zip.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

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

// One member of a ZIP archive, inflated up to the bound: a bomb gives its first bytes only.
std::string zip_member(const fs::path& path, const char* member) {
    int error = 0;
    std::unique_ptr<zip_t, decltype(&zip_close)> archive(
        zip_open(path.c_str(), ZIP_RDONLY, &error), &zip_close);
    if (!archive) throw std::runtime_error("not a ZIP archive (libzip error " + std::to_string(error) + ")");
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen(archive.get(), member, 0),
                                                             &zip_fclose);
    if (!file) return {};  // no such member, or encrypted
    std::string out;
    char buffer[64 * 1024];
    while (out.size() < MAX_INFLATED_BYTES) {
        const zip_int64_t got = zip_fread(file.get(), buffer, sizeof buffer);
        if (got < 0) throw std::runtime_error("damaged ZIP member " + std::string(member));
        if (got == 0) break;
        out.append(buffer, static_cast<std::size_t>(std::min<zip_int64_t>(
                               got, static_cast<zip_int64_t>(MAX_INFLATED_BYTES - out.size()))));
    }
    return out;
}

// The local name of an element: "w:t" → "t".
std::string_view local_name(const char* name) {
    std::string_view n(name);
    const auto colon = n.find(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// Visits every node of a document in document order. The walk is a loop, so no depth of
// nesting can exhaust the stack; the visitor returns false to stop.
template <typename Visit>
void walk(const pugi::xml_document& doc, Visit&& visit) {
    pugi::xml_node node = doc.first_child();
    while (node) {
        if (!visit(node)) return;
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node && !node.next_sibling())
            node = node.parent();
        if (node) node = node.next_sibling();
    }
}

void parse(pugi::xml_document& doc, const std::string& xml) {
    // pugixml never reads a DTD's definitions, so no entity is expanded beyond the five of XML.
    // A part cut at the inflation bound keeps what was read before the cut.
    const auto parsed = doc.load_buffer(xml.data(), xml.size());
    if (!parsed && !doc.first_child())
        throw std::runtime_error(std::string("unreadable XML: ") + parsed.description());
}

// The text of an XML part in document order: text elements ("t", any namespace) give their
// text, "tab" a tab, "br"/"cr" a line feed; and, with `values`, the values ("v") of cells that
// are no shared string. Stops once `enough_bytes` are collected.
std::string xml_text(const std::string& xml, std::size_t enough_bytes, bool values = false) {
    if (xml.empty()) return {};
    pugi::xml_document doc;
    parse(doc, xml);
    std::vector<std::string> pieces;
    std::size_t collected = 0;
    walk(doc, [&](const pugi::xml_node& node) {
        if (node.type() != pugi::node_element) return true;
        const std::string_view name = local_name(node.name());
        if (name == "t" || (values && name == "v" &&
                            std::string_view(node.parent().attribute("t").value()) != "s")) {
            const std::string text = node.text().get();
            if (!text.empty()) {
                collected += text.size() + 1;
                pieces.push_back(text);
            }
        } else if (name == "tab") {
            pieces.emplace_back("\t");
        } else if (name == "br" || name == "cr") {
            pieces.emplace_back("\n");
        }
        return collected < enough_bytes;
    });
    return join(pieces, " ");
}

std::string docx_text(const fs::path& path, std::size_t max_chars) {
    const std::string xml = zip_member(path, "word/document.xml");
    return first_chars(collapse_spaces(xml_text(xml, max_chars * 4)), max_chars);
}

// A spreadsheet: its name, then the text of its cells (the shared strings and the inline
// values of the first sheets), so that it is found by what it holds.
std::string xlsx_text(const fs::path& path, std::size_t max_chars) {
    std::string text = path.filename().string();
    const std::size_t enough = max_chars * 4;
    text.append(" ").append(xml_text(zip_member(path, "xl/sharedStrings.xml"), enough));
    for (int sheet = 1; sheet <= 3 && text.size() < enough; ++sheet) {
        const std::string member = "xl/worksheets/sheet" + std::to_string(sheet) + ".xml";
        const std::string xml = zip_member(path, member.c_str());
        if (xml.empty()) break;
        // Inline strings stand in "t" elements, numbers and dates in "v" elements.
        text.append(" ").append(xml_text(xml, enough - std::min(enough, text.size()), true));
    }
    return first_chars(collapse_spaces(sanitize_utf8(text)), max_chars);
}

std::string pdf_text(const fs::path& path, std::size_t max_chars) {
    // poppler reports damaged files on standard error; the index says what it skipped itself.
    poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path.string()));
    if (!doc) throw std::runtime_error("not a readable PDF");
    if (doc->is_locked()) throw std::runtime_error("the PDF is encrypted");
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::string> pages;
    std::size_t total = 0;
    const int count = std::min(doc->pages(), MAX_PDF_PAGES);
    for (int i = 0; i < count && total <= max_chars; ++i) {
        if (std::chrono::steady_clock::now() - started > MAX_SECONDS) break;
        std::unique_ptr<poppler::page> page(doc->create_page(i));
        if (!page) continue;
        const poppler::byte_array bytes = page->text().to_utf8();
        std::string text(bytes.begin(), bytes.end());
        total += utf8_length(text);
        pages.push_back(std::move(text));
    }
    return first_chars(collapse_spaces(sanitize_utf8(join(pages, " "))), max_chars);
}

}  // namespace

std::string extract_preview(const fs::path& path, std::size_t max_chars, std::string* problem) {
    const std::string ext = to_lower(path.extension().string());
    try {
        if (ext == ".md" || ext == ".csv" || ext == ".log" || ext == ".txt") return plain_text(path, max_chars);
        if (ext == ".docx") return docx_text(path, max_chars);
        if (ext == ".xlsx") return xlsx_text(path, max_chars);
        if (ext == ".pdf") return pdf_text(path, max_chars);
    } catch (const std::exception& e) {
        if (problem) *problem = e.what();
    }
    return {};
}

}  // namespace tavrin
