// The document index when the reader of PDF, Word and Excel files (tavrin-extract.so) cannot be
// loaded: the plain texts are read as ever, the other files stay in the index by name with the
// preview they had, the report says what to install, and the next run reads them again. A
// program of its own, so that no earlier test has loaded the module.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "db/store.hpp"
#include "documents/documents_service.hpp"
#include "support/temp_dir.hpp"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

class WithoutReaderTest : public ::testing::Test {
  protected:
    testing::TempDir dir;
    Store store{dir / "tavrin.db"};
    DocumentsService documents{store};
    fs::path root = dir / "docs";

    const Document* find(const std::vector<Document>& docs, const std::string& name) {
        for (const Document& d : docs)
            if (d.name == name) return &d;
        return nullptr;
    }
};

TEST_F(WithoutReaderTest, AMissingModuleIsNamedAndNothingIsLost) {
    const fs::path module = dir / "lib" / "tavrin-extract.so";
    testing::ScopedEnv env("TAVRIN_EXTRACT_MODULE", module.c_str());
    write_file(root / "notes.txt", "budget notes");
    write_file(root / "plan.docx", "PK");
    write_file(root / "budget.pdf", "%PDF-1.4");
    documents.set_roots({root.string()});
    // The Word file had a preview from an earlier run, before it changed.
    replace_document_index(store, {{(fs::canonical(root) / "plan.docx").string(), "plan.docx", ".docx", 2,
                                    1.0, "Launch plan"}});

    IndexReport report = documents.index();
    EXPECT_EQ(report.indexed, 3);
    EXPECT_EQ(report.read, 1);
    EXPECT_EQ(report.skipped, 2);
    const std::string expected = "PDF, Word and Excel files cannot be read: Tavrin's document reader " +
                                 module.string() + " is missing; check TAVRIN_EXTRACT_MODULE.";
    EXPECT_EQ(report.unreadable, expected);
    EXPECT_EQ(DocumentsService::report_text(report),
              "Indexed 3 files under 1 folder(s). 1 read, 0 unchanged since the last run, 2 "
              "skipped (too large, damaged or locked; the log names them).\n" + expected);
    std::vector<Document> docs = all_documents(store);
    ASSERT_NE(find(docs, "notes.txt"), nullptr);
    EXPECT_EQ(find(docs, "notes.txt")->snippet, "budget notes");
    ASSERT_NE(find(docs, "plan.docx"), nullptr);
    EXPECT_EQ(find(docs, "plan.docx")->snippet, "Launch plan");
    EXPECT_FALSE(find(docs, "plan.docx")->mtime);
    ASSERT_NE(find(docs, "budget.pdf"), nullptr);
    EXPECT_EQ(find(docs, "budget.pdf")->snippet, "");
    EXPECT_NE(documents.summary("budget").find("• budget.pdf"), std::string::npos);

    // Not taken for unchanged: tried again, and still kept.
    report = documents.index();
    EXPECT_EQ(report.unchanged, 1);
    EXPECT_EQ(report.skipped, 2);
    EXPECT_EQ(report.unreadable, expected);
    docs = all_documents(store);
    EXPECT_EQ(find(docs, "plan.docx")->snippet, "Launch plan");
}

TEST_F(WithoutReaderTest, AModuleThatCannotBeLoadedSaysWhatToInstall) {
    const fs::path module = dir / "tavrin-extract.so";
    write_file(module, "not a shared library");
    testing::ScopedEnv env("TAVRIN_EXTRACT_MODULE", module.c_str());
    write_file(root / "budget.pdf", "%PDF-1.4");
    write_file(root / "notes.md", "# Notes");
    documents.set_roots({root.string()});

    const IndexReport report = documents.index();
    EXPECT_EQ(report.indexed, 2);
    EXPECT_EQ(report.read, 1);
    EXPECT_EQ(report.skipped, 1);
    EXPECT_EQ(report.unreadable.rfind("PDF, Word and Excel files cannot be read: Tavrin's document "
                                      "reader " + module.string() + " could not be loaded (",
                                      0),
              0u)
        << report.unreadable;
    EXPECT_TRUE(report.unreadable.ends_with(
        "). Install poppler-cpp, libzip and pugixml (on Debian: apt install libpoppler-cpp0v5 "
        "libzip4 libpugixml1v5)."))
        << report.unreadable;
}

}  // namespace
}  // namespace tavrin
