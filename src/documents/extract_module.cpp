// tavrin-extract.so: the text of PDF files through poppler, and of Word and Excel files through
// libzip and pugixml (extract_module.hpp). Built on its own, without the rest of Tavrin, so that
// loading it brings in these libraries and nothing of ours twice.
#include "documents/extract_module.hpp"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>
#include <pugixml.hpp>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "documents/extract.hpp"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out.append(sep);
        out.append(parts[i]);
    }
    return out;
}

// Characters of UTF-8 text, counted by the bytes that start one.
std::size_t utf8_characters(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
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
    return xml_text(zip_member(path, "word/document.xml"), max_chars * 4);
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
    return text;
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
        total += utf8_characters(text);
        pages.push_back(std::move(text));
    }
    return join(pages, " ");
}

void set_error(char* error, std::size_t error_size, const char* reason) {
    if (error == nullptr || error_size == 0) return;
    const std::size_t length = std::min(std::strlen(reason), error_size - 1);
    std::memcpy(error, reason, length);
    error[length] = '\0';
}

}  // namespace
}  // namespace tavrin

extern "C" __attribute__((visibility("default"))) int tavrin_extract_text(
    const char* path, int kind, std::size_t max_chars, TavrinExtractSink sink, void* context,
    char* error, std::size_t error_size) {
    using namespace tavrin;
    try {
        std::string text;
        switch (kind) {
            case TAVRIN_EXTRACT_DOCX: text = docx_text(path, max_chars); break;
            case TAVRIN_EXTRACT_XLSX: text = xlsx_text(path, max_chars); break;
            case TAVRIN_EXTRACT_PDF: text = pdf_text(path, max_chars); break;
            default: throw std::invalid_argument("unknown kind of document " + std::to_string(kind));
        }
        sink(context, text.data(), text.size());
        return 0;
    } catch (const std::exception& e) {
        set_error(error, error_size, e.what());
    } catch (...) {
        set_error(error, error_size, "unknown error");
    }
    return 1;
}
