// Indexing 2,000 documents the benchmark writes (a third each one-page PDFs, Word files and text
// files) against the floor of extracting the same files with the standard tools, `pdftotext`
// for the PDFs and `unzip -p` for the Word files' text part (and reading the text files); and a
// second index run over the same unchanged files.
// Run: cmake --build build-release --target bench_documents && build-release/bench/bench_documents
//      --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <zip.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "documents/documents_service.hpp"
#include "temp_store.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int FILES = 2000;

// A one-page PDF whose page shows `text` (ASCII), written by hand: a fixture, not a reader.
std::string small_pdf(const std::string& text) {
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << "
        "/Font << /F1 5 0 R >> >> >>",
        "",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    const std::string stream = "BT /F1 11 Tf 40 700 Td (" + text + ") Tj ET";
    objects[3] = "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream";
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

void write_docx(const fs::path& path, const std::string& text) {
    const std::string xml =
        R"(<?xml version="1.0"?><w:document xmlns:w="urn:w"><w:body><w:p><w:r><w:t>)" + text +
        "</w:t></w:r></w:p></w:body></w:document>";
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    zip_source_t* source = zip_source_buffer(archive, xml.data(), xml.size(), 0);
    zip_file_add(archive, "word/document.xml", source, ZIP_FL_OVERWRITE);
    zip_close(archive);
}

struct Corpus {
    fs::path root;
    std::vector<fs::path> pdfs, docxs, txts;
    Corpus() {
        root = tavrin::bench::make_temp_dir("tavrin-docs-");
        for (int i = 0; i < FILES; ++i) {
            const std::string words = "Report " + std::to_string(i) +
                                      " on the quarterly budget, the hiring plan and the offsite "
                                      "agenda for team " + std::to_string(i % 17);
            const fs::path folder = root / ("folder" + std::to_string(i % 20));
            fs::create_directories(folder);
            const fs::path base = folder / ("doc" + std::to_string(i));
            if (i % 3 == 0) {
                pdfs.push_back(base.string() + ".pdf");
                std::ofstream(pdfs.back(), std::ios::binary) << small_pdf(words);
            } else if (i % 3 == 1) {
                docxs.push_back(base.string() + ".docx");
                write_docx(docxs.back(), words);
            } else {
                txts.push_back(base.string() + ".txt");
                std::ofstream(txts.back()) << words << '\n';
            }
        }
    }
    ~Corpus() { fs::remove_all(root); }
};

const Corpus& corpus() {
    static const Corpus c;
    return c;
}

// Runs a program with its output thrown away; its exit status.
int run_quietly(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int status = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0)
        waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return status;
}

void BM_IndexAllFiles(benchmark::State& state) {
    const Corpus& c = corpus();
    std::unique_ptr<tavrin::bench::TempStore> temp;
    for (auto _ : state) {
        // A new, empty index each time; making it (and removing the last) is not indexing.
        state.PauseTiming();
        temp.reset();
        temp = std::make_unique<tavrin::bench::TempStore>();
        tavrin::DocumentsService documents(*temp->store);
        documents.set_roots({c.root.string()});
        state.ResumeTiming();
        benchmark::DoNotOptimize(documents.index(FILES));
    }
    state.SetItemsProcessed(state.iterations() * FILES);
}
BENCHMARK(BM_IndexAllFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IndexAgainNothingChanged(benchmark::State& state) {
    const Corpus& c = corpus();
    tavrin::bench::TempStore temp;
    tavrin::DocumentsService documents(*temp.store);
    documents.set_roots({c.root.string()});
    documents.index(FILES);
    for (auto _ : state) benchmark::DoNotOptimize(documents.index(FILES));
    state.SetItemsProcessed(state.iterations() * FILES);
}
BENCHMARK(BM_IndexAgainNothingChanged)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the standard tools extracting the same files, one process per file.
void BM_ToolsExtractTheSameFiles(benchmark::State& state) {
    const Corpus& c = corpus();
    for (auto _ : state) {
        for (const fs::path& pdf : c.pdfs)
            run_quietly({"pdftotext", "-l", "12", pdf.string(), "-"});
        for (const fs::path& docx : c.docxs)
            run_quietly({"unzip", "-p", docx.string(), "word/document.xml"});
        for (const fs::path& txt : c.txts) {
            std::ifstream in(txt);
            std::string text((std::istreambuf_iterator<char>(in)), {});
            benchmark::DoNotOptimize(text);
        }
    }
    state.SetItemsProcessed(state.iterations() * FILES);
}
BENCHMARK(BM_ToolsExtractTheSameFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
