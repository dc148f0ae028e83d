/*
 * Exercises logging from end to end: each test configures it with a file in a temporary folder,
 * writes through named loggers, and reads back the file, the captured standard error or the
 * diverted lines. The configuration is shared by the whole process, so the tests put the defaults
 * back with configure_logging(LogOptions{}) when they are done. Besides the line format, they
 * cover file permissions and what happens when the file cannot be written.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "util/log.hpp"
#include "util/regex.hpp"

namespace tavrin {
namespace {

TEST(Log, LinesCarryTimeLevelAndModule) {
    testing::TempDir dir;
    LogOptions options;
    options.stderr_level = spdlog::level::off;
    options.file = dir / "app.log";
    configure_logging(options);
    auto log = get_logger("tavrin.store");
    // Asking twice for one name gives the same logger, not a second one.
    EXPECT_EQ(log, get_logger("tavrin.store"));
    log->info("opened {}", "tavrin.db");
    log->warn("slow");
    log->debug("hidden");
    // Flushed before the file is read, since buffered lines would be absent from it.
    log->flush();
    configure_logging(LogOptions{});

    std::ifstream in(options.file->string());
    std::stringstream content;
    content << in.rdbuf();
    // In multiline mode ^ and $ match at each line, so find_all returns one match per log line.
    // Group 1 is the level and group 2 the message.
    Regex line(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} (INFO|WARNING) tavrin\.store: (.*)$)", Regex::kMultiline);
    auto lines = line.find_all(content.str());
    // Three lines were logged but two are expected: the debug line is below the level that reaches
    // the file.
    ASSERT_EQ(lines.size(), 2u) << content.str();
    EXPECT_EQ(lines[0].str(2), "opened tavrin.db");
    EXPECT_EQ(lines[1].str(1), "WARNING");
}

TEST(Log, DivertedTerminalLinesSkipStandardErrorButNotTheFile) {
    testing::TempDir dir;
    std::vector<std::string> diverted;
    LogOptions options;
    options.stderr_level = spdlog::level::warn;
    options.file = dir / "app.log";
    // The function refers to the local vector, so the defaults must be restored before that vector
    // goes out of scope.
    options.stderr_divert = [&](std::string line) { diverted.push_back(std::move(line)); };
    configure_logging(options);
    ::testing::internal::CaptureStderr();
    auto log = get_logger("tavrin.router");
    log->info("for the file only");
    log->warn("cloud failed: {}", "timeout");
    log->flush();
    const std::string err = ::testing::internal::GetCapturedStderr();
    configure_logging(LogOptions{});

    EXPECT_EQ(err, "");
    // The info line is below the warn level set for standard error and so is not diverted, though
    // the file gets it.
    ASSERT_EQ(diverted.size(), 1u);
    Regex line(
        R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} WARNING tavrin\.router: cloud failed: timeout$)");
    EXPECT_TRUE(line.match(diverted[0])) << diverted[0];  // one line, without its line end
    std::ifstream in(options.file->string());
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_NE(content.str().find("for the file only"), std::string::npos);
    EXPECT_NE(content.str().find("cloud failed: timeout"), std::string::npos);
}

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

unsigned permissions(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    // Keeps the nine read, write and execute bits and drops the file type that st_mode also
    // carries.
    return st.st_mode & 0777;
}

// Log files hold personal matters: a new file is the owner's alone, and one left readable by an
// earlier version is closed to others when it is opened again.
TEST(Log, FilesAreReadableByTheOwnerOnly) {
    testing::TempDir dir;
    // Under this mask a file created in the usual way gets 0666 & ~022 = 0644, so a result of 0600
    // must come from the logging code. The mask belongs to the process and is put back at the end.
    const mode_t old_mask = umask(022);
    testing::write_file(dir / "old.log", "earlier line\n");
    chmod((dir / "old.log").c_str(), 0644);
    // The first name also lies in a folder that does not exist yet, so logging has to create logs
    // on the way.
    for (const char* name : {"logs/new.log", "old.log"}) {
        SCOPED_TRACE(name);
        LogOptions options;
        options.stderr_level = spdlog::level::off;
        options.file = dir / name;
        configure_logging(options);
        get_logger("tavrin.test")->info("kept");
        configure_logging(LogOptions{});
        EXPECT_EQ(permissions(*options.file), 0600u);
        EXPECT_NE(read_all(*options.file).find("INFO tavrin.test: kept"), std::string::npos);
    }
    // rfind with position 0 can only match at the very start, which makes this a test for the
    // prefix.
    EXPECT_EQ(read_all(dir / "old.log").rfind("earlier line\n", 0), 0u);  // appended, not replaced
    umask(old_mask);
}

// A log file that cannot be written costs the file, never the program: one warning names the
// file and the reason, and every line still reaches standard error.
TEST(Log, UnwritableFileFallsBackToStandardErrorWithOneWarning) {
    testing::TempDir dir;
    testing::write_file(dir / "plain-file", "x");
    std::filesystem::create_directories(dir / "locked");
    // The folder can still be listed and entered, but no file can be created in it.
    chmod((dir / "locked").c_str(), 0500);
    struct Case {
        const char* what;
        std::filesystem::path file;
        const char* reason;
        bool needs_permission_checks;
    };
    // The cases fail at different moments: /dev/full can be opened and reports a full disk only
    // when written to, while the others fail on opening. The outcome must be the same for all.
    const Case cases[] = {
        {"path is a folder", dir.path(), "Is a directory", false},
        {"folder is a file", dir / "plain-file" / "tavrin.log", "Not a directory", false},
        {"disk full", "/dev/full", "No space left on device", false},
        {"folder not writable", dir / "locked" / "tavrin.log", "Permission denied", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The permission bits do not hold root back, so this case would not fail as it expects.
        if (c.needs_permission_checks && geteuid() == 0) continue;  // root writes anywhere
        LogOptions options;
        options.stderr_level = spdlog::level::warn;
        options.file = c.file;
        ::testing::internal::CaptureStderr();
        // Capturing has already begun, because the warning may be written while logging is being
        // configured.
        EXPECT_NO_THROW(configure_logging(options));
        auto log = get_logger("tavrin.test");
        log->warn("first");
        log->warn("second");
        configure_logging(LogOptions{});
        const std::string err = ::testing::internal::GetCapturedStderr();

        const std::string warning = "WARNING tavrin.log: Cannot write the log file " +
                                    c.file.string() + ": " + c.reason +
                                    "; logging to standard error only.\n";
        std::size_t at = err.find(warning);
        EXPECT_NE(at, std::string::npos) << err;
        // Searching again from just past the first hit proves that the second line logged does not
        // repeat the warning.
        EXPECT_EQ(err.find(warning, at + 1), std::string::npos) << "said twice: " << err;
        EXPECT_NE(err.find("WARNING tavrin.test: first\n"), std::string::npos) << err;
        EXPECT_NE(err.find("WARNING tavrin.test: second\n"), std::string::npos) << err;
    }
    chmod((dir / "locked").c_str(), 0700);
}

}  // namespace
}  // namespace tavrin
