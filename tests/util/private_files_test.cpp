/*
 * Tests how private files are written, read and given folders, using real files in a temporary
 * folder. The fixture gives each test its own folder and a target path in it. The failure tests
 * first write an old token, provoke an error, undo whatever provoked it, and then check that the
 * old file is whole and alone in its folder.
 */
#include "util/private_files.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace tavrin {
namespace {

mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // The mask keeps the set-id and sticky bits as well, so an unexpected one of those would also
    // fail a comparison with 0600 or 0700.
    return st.st_mode & 07777;
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // A directory iterator promises no order, so the names are sorted to make comparisons stable.
    std::sort(names.begin(), names.end());
    return names;
}

class PrivateFiles : public ::testing::Test {
  protected:
    testing::TempDir dir;
    // Built from dir, which must therefore stay declared above it: members are initialised in the
    // order of declaration.
    fs::path target = dir / "token.json";

    // The old content is still there, whole, and no temporary file is left behind.
    void expect_untouched(const std::string& old) {
        EXPECT_EQ(read_file_if_exists(target), old);
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"token.json"});
    }
};

TEST_F(PrivateFiles, AtomicWriteReplacesWithMode0600) {
    ::umask(0);  // the mode is exact whatever the umask
    write_file_atomically(target, "first");
    EXPECT_EQ(read_file_if_exists(target), "first");
    EXPECT_EQ(mode_of(target), 0600u);
    // The old content is longer than the new, so writing over it in place would leave a tail
    // behind.
    testing::write_file(target, "older, longer content");
    ::chmod(target.c_str(), 0644);
    // The length is given because the text holds a zero byte: 6 + 1 + 6 = 13. Without it the
    // string would end after "second".
    write_file_atomically(target, std::string("second\0binary", 13));
    EXPECT_EQ(read_file_if_exists(target), std::string("second\0binary", 13));
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"token.json"});
}

TEST_F(PrivateFiles, FailedWriteKeepsTheOldFile) {
    write_file_atomically(target, "old token");
    // The file size limit makes the write itself fail (EFBIG), even for root.
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit returns an error. The signal's default action
    // would end the test process.
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Only the soft limit drops, so the process may raise it again afterwards. The 4096 bytes
    // written below exceed the 1024 allowed.
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    try {
        write_file_atomically(target, std::string(4096, 'x'));
        ADD_FAILURE() << "the write should have failed";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(target.string()), std::string::npos) << e.what();
        // The content is a secret in real use, so the message may name the path but must not quote
        // what was being written.
        EXPECT_EQ(std::string(e.what()).find("xxxx"), std::string::npos) << "content in the error";
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    expect_untouched("old token");
}

TEST_F(PrivateFiles, WriteIntoAReadOnlyFolderKeepsTheOldFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    write_file_atomically(target, "old token");
    ::chmod(dir.path().c_str(), 0500);
    // The folder, not the file, is read-only: the existing target stays writable, but no temporary
    // file can be created beside it.
    EXPECT_THROW(write_file_atomically(target, "new token"), std::runtime_error);
    ::chmod(dir.path().c_str(), 0700);
    expect_untouched("old token");
}

TEST_F(PrivateFiles, ReadingAMissingFileGivesNothing) {
    EXPECT_EQ(read_file_if_exists(dir / "absent.json"), std::nullopt);
    EXPECT_THROW(read_file_if_exists(dir.path()), std::runtime_error);  // a folder is not a file
}

TEST_F(PrivateFiles, CreatesMissingFoldersPrivate) {
    ::umask(022);
    ::chmod(dir.path().c_str(), 0755);
    create_private_dirs(dir / "config" / "Tavrin");
    EXPECT_EQ(mode_of(dir / "config"), 0700u);
    EXPECT_EQ(mode_of(dir / "config" / "Tavrin"), 0700u);
    EXPECT_EQ(mode_of(dir.path()), 0755u);  // folders that were there are left alone
    testing::write_file(dir / "in-the-way", "x");
    EXPECT_THROW(create_private_dirs(dir / "in-the-way"), std::runtime_error);
    // A plain file blocks the way both as the folder itself and as a parent of it.
    EXPECT_THROW(create_private_dirs(dir / "in-the-way" / "below"), std::runtime_error);
}

}  // namespace
}  // namespace tavrin
