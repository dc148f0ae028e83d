// The document index on folders the tests fill themselves: Word and Excel files zipped here,
// a small PDF made for the tests, plain text, and the hostile files an index meets (a ZIP bomb,
// XML nested a million deep or full of entities, a truncated PDF, a 2 GB file, a file that
// vanishes during the walk, a link that loops, an unreadable folder).
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "brain/engine_fixture.hpp"
#include "brain/local_llm.hpp"
#include "db/store.hpp"
#include "documents/documents_service.hpp"
#include "documents/extract.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "util/text.hpp"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

const fs::path kData = TAVRIN_DOCUMENTS_DATA;

void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A ZIP archive of the given members, stored deflated.
void write_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& members) {
    fs::create_directories(path.parent_path());
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, data] : members) {
        zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
        ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE), 0);
    }
    ASSERT_EQ(zip_close(archive), 0);  // reads the buffers, which outlive it
}

std::string docx_xml(const std::string& body) {
    return R"(<?xml version="1.0"?><w:document xmlns:w="urn:w"><w:body>)" + body +
           "</w:body></w:document>";
}

class DocumentsTest : public ::testing::Test {
  protected:
    testing::TempDir dir;
    Store store{dir / "tavrin.db"};
    DocumentsService documents{store};
    fs::path root = dir / "docs";

    std::string preview_of(const std::string& name) {
        for (const Document& d : all_documents(store))
            if (d.name == name) return d.snippet;
        return "<not indexed>";
    }
};

TEST_F(DocumentsTest, ReadsWordExcelPdfAndText) {
    write_zip(root / "plan.docx",
              {{"word/document.xml",
                docx_xml("<w:p><w:r><w:t>Launch</w:t><w:tab/><w:t>plan &amp; budget</w:t></w:r></w:p>"
                         "<w:p><w:r><w:br/><w:t xml:space=\"preserve\">  for   Acme </w:t></w:r></w:p>")}});
    write_zip(root / "numbers.xlsx",
              {{"xl/sharedStrings.xml",
                R"(<sst xmlns="urn:s"><si><t>Region</t></si><si><t>Revenue</t></si></sst>)"},
               {"xl/worksheets/sheet1.xml",
                R"(<worksheet xmlns="urn:s"><sheetData><row><c t="s"><v>0</v></c><c t="s"><v>1</v></c></row>)"
                R"(<row><c t="inlineStr"><is><t>North</t></is></c><c><v>1250.5</v></c></row></sheetData></worksheet>)"}});
    fs::create_directories(root);
    fs::copy_file(kData / "budget.pdf", root / "budget.pdf");
    write(root / "notes.txt", "caf\xc3\xa9 \xff menu\n");
    write(root / "skip.csv", "a,b\n");
    documents.set_roots({root.string()});

    const IndexReport report = documents.index();
    EXPECT_EQ(report.indexed, 4);  // the .csv is no document
    EXPECT_EQ(report.read, 4);
    EXPECT_EQ(report.skipped, 0);
    EXPECT_EQ(preview_of("plan.docx"), "Launch plan & budget for Acme");
    EXPECT_EQ(preview_of("numbers.xlsx"), "numbers.xlsx Region Revenue North 1250.5");
    EXPECT_EQ(preview_of("budget.pdf"), "Quarterly budget review for Acme");
    EXPECT_EQ(preview_of("notes.txt"), "café \xef\xbf\xbd menu\n");  // the bad byte replaced
    // A spreadsheet is found by what it holds.
    EXPECT_NE(documents.summary("revenue").find("• numbers.xlsx"), std::string::npos);
    EXPECT_EQ(DocumentsService::report_text(report),
              "Indexed 4 files under 1 folder(s). 4 read, 0 unchanged since the last run, 0 "
              "skipped (too large, damaged or locked; the log names them).");
}

TEST_F(DocumentsTest, ASecondRunReadsOnlyWhatChanged) {
    write(root / "a.txt", "alpha");
    write(root / "b.txt", "beta");
    documents.set_roots({root.string()});
    int calls = 0;
    EXPECT_EQ(documents.index(2000, [&](int done, int found) {
                  ++calls;
                  EXPECT_EQ(found, 2);
                  EXPECT_EQ(done, calls);
              }).read,
              2);
    IndexReport again = documents.index();
    EXPECT_EQ(again.read, 0);
    EXPECT_EQ(again.unchanged, 2);
    write(root / "b.txt", "beta, longer now");
    again = documents.index();
    EXPECT_EQ(again.read, 1);
    EXPECT_EQ(again.unchanged, 1);
    EXPECT_EQ(preview_of("b.txt"), "beta, longer now");
}

TEST_F(DocumentsTest, HostileFilesAreBoundedOrSkippedAndTheWalkGoesOn) {
    testing::LogCapture log("tavrin.documents");
    // A bomb: 40 MB of one letter inside the document part.
    write_zip(root / "bomb.docx", {{"word/document.xml", docx_xml("<w:t>" + std::string(40'000'000, 'a') + "</w:t>")}});
    // XML nested a million deep, and a DTD whose entities would grow to gigabytes.
    std::string deep;
    for (int i = 0; i < 1'000'000; ++i) deep += "<w:r>";
    deep += "<w:t>deep</w:t>";
    for (int i = 0; i < 1'000'000; ++i) deep += "</w:r>";
    write_zip(root / "deep.docx", {{"word/document.xml", docx_xml(deep)}});
    write_zip(root / "laughs.docx",
              {{"word/document.xml",
                R"(<?xml version="1.0"?><!DOCTYPE d [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">)"
                R"(<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">]><d><t>&c;&c;&c;</t><t>laughs</t></d>)"}});
    write(root / "not-a-zip.docx", "PK\x03\x04 garbage");
    std::ifstream pdf(kData / "budget.pdf", std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(pdf)), {});
    write(root / "truncated.pdf", whole.substr(0, whole.size() / 2));
    {
        // 2 GB, sparse: never read.
        std::ofstream(root / "huge.txt");
        fs::resize_file(root / "huge.txt", 2'000'000'000ULL);
    }
    fs::create_directories(root / "loop");
    fs::create_directory_symlink(root, root / "loop" / "again");
    write(root / "locked" / "secret.txt", "secret");
    fs::permissions(root / "locked", fs::perms::none);
    write(root / "vanishes.txt", "here now");
    write(root / "zz-last.txt", "the walk goes on");
    documents.set_roots({root.string()});

    const IndexReport report = documents.index(2000, [&](int done, int) {
        if (done == 1) fs::remove(root / "vanishes.txt");  // gone before its turn
    });
    fs::permissions(root / "locked", fs::perms::owner_all);

    EXPECT_EQ(preview_of("zz-last.txt"), "the walk goes on");
    EXPECT_LE(utf8_length(preview_of("bomb.docx")), PREVIEW_CHARS);
    EXPECT_EQ(preview_of("deep.docx"), "deep");
    const std::string laughs = preview_of("laughs.docx");
    EXPECT_LT(laughs.size(), 100u) << laughs;  // no entity was grown
    EXPECT_EQ(preview_of("not-a-zip.docx"), "");
    EXPECT_EQ(preview_of("huge.txt"), "");
    EXPECT_EQ(preview_of("vanishes.txt"), "<not indexed>");
    EXPECT_GE(report.skipped, 2);  // the damaged archive and the large file at least
    // Each file once, though the loop leads back to the root.
    std::vector<std::string> paths;
    for (const Document& d : all_documents(store))
        paths.push_back(d.path);
    EXPECT_EQ(std::count_if(paths.begin(), paths.end(),
                            [](const std::string& p) { return p.ends_with("zz-last.txt"); }),
              1);
    if (::geteuid() != 0) {
        EXPECT_EQ(preview_of("secret.txt"), "<not indexed>");
    }
    EXPECT_NE(log.text().find("too large to preview"), std::string::npos);
}

TEST_F(DocumentsTest, RootsSearchesAndTheLiveScan) {
    EXPECT_EQ(documents.summary("budget"), NO_DOCUMENT_ROOTS);
    EXPECT_EQ(documents.summary("  "), "Provide a search term for your documents.");
    write(root / "budget-2027.md", "numbers");
    write(root / "minutes.txt", "we talked about the budget at length");
    write(root / "sub" / "budget-notes.txt", "more");
    // The same folder twice and a folder inside it: each file once.
    documents.set_roots({root.string(), root.string() + "/", (root / "sub").string(), (dir / "gone").string()});
    // Never indexed: the live scan finds names and small texts.
    const std::string live = documents.summary("budget");
    EXPECT_EQ(live.rfind("Documents matching “budget” (3):", 0), 0u) << live;
    EXPECT_NE(live.find("  we talked about the budget at length"), std::string::npos) << live;

    testing::LogCapture log("tavrin.documents");
    EXPECT_EQ(documents.index().indexed, 3);
    EXPECT_NE(log.text().find("document root missing: " + (dir / "gone").string()), std::string::npos);
    EXPECT_EQ(documents.summary("nothing like it"), "No documents matched “nothing like it”.");
    EXPECT_TRUE(documents.add_root(dir.path().string()));
    EXPECT_FALSE(documents.add_root(dir.path().string()));
}

TEST_F(DocumentsTest, TheSentences) {
    Engine brain{std::make_shared<LocalLLM>("http://127.0.0.1:9"), {.store = &store}};
    EXPECT_EQ(brain.reply("index documents"), NO_DOCUMENT_ROOTS);
    EXPECT_EQ(brain.reply("find document budget"), NO_DOCUMENT_ROOTS);
    write(root / "budget.txt", "the budget");
    documents.set_roots({root.string()});
    EXPECT_EQ(brain.reply("index my documents").rfind("Indexed 1 files under 1 folder(s). 1 read", 0), 0u);
    EXPECT_EQ(brain.reply("find document budget").rfind("Documents matching “budget” (1):\n• budget.txt", 0), 0u);
    EXPECT_EQ(brain.reply("search my files for budget").rfind("Documents matching “budget” (1):", 0), 0u);
    EXPECT_EQ(brain.reply("document folders"), "Document folders:\n• " + root.string());
}

}  // namespace
}  // namespace tavrin
