#include <gtest/gtest.h>

#include <filesystem>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace tavrin {
namespace {

using testing::run_process;
using testing::TempDir;
namespace fs = std::filesystem;

TEST(Cli, VersionAndUsage) {
    TempDir dir;
    auto version = run_process({TAVRIN_EXE, "--version"}, {{"TAVRIN_DATA_DIR", dir.path().string()}});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "Tavrin 0.1.0\n");

    auto help = run_process({TAVRIN_EXE, "--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("--data-dir"), std::string::npos);

    auto bad = run_process({TAVRIN_EXE, "--no-such-flag"});
    EXPECT_EQ(bad.exit_code, 2);
}

TEST(Cli, FirstStartPreparesTheDataFolder) {
    TempDir dir;
    fs::path data = dir / "fresh";
    auto r = run_process({TAVRIN_EXE, "--data-dir", data.string()}, {{"HOME", dir.path().string()}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(fs::exists(data / "tavrin.db"));
    EXPECT_TRUE(fs::is_directory(data / "logs"));
    EXPECT_TRUE(fs::is_directory(data / "models"));
    EXPECT_TRUE(fs::exists(data / "logs" / "tavrin.log"));
}

TEST(Cli, UnusableDataFolderStopsWithOneLine) {
    TempDir dir;
    testing::write_file(dir / "file", "x");
    auto r = run_process({TAVRIN_EXE}, {{"TAVRIN_DATA_DIR", (dir / "file" / "data").string()}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "tavrin: Cannot create the folder " + (dir / "file" / "data").string() + ": Not a directory\n");

    // A database file that is not SQLite is named and left untouched.
    fs::create_directories(dir / "data");
    testing::write_file(dir / "data" / "tavrin.db", "not a database");
    auto db = run_process({TAVRIN_EXE, "--data-dir", (dir / "data").string()});
    EXPECT_EQ(db.exit_code, 1);
    EXPECT_NE(db.err.find((dir / "data" / "tavrin.db").string()), std::string::npos) << db.err;
    EXPECT_EQ(fs::file_size(dir / "data" / "tavrin.db"), 14u);
}

}  // namespace
}  // namespace tavrin
