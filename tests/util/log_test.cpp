#include <gtest/gtest.h>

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
    EXPECT_EQ(log, get_logger("tavrin.store"));
    log->info("opened {}", "tavrin.db");
    log->warn("slow");
    log->debug("hidden");
    log->flush();
    configure_logging(LogOptions{});

    std::ifstream in(options.file->string());
    std::stringstream content;
    content << in.rdbuf();
    Regex line(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} (INFO|WARNING) tavrin\.store: (.*)$)", Regex::kMultiline);
    auto lines = line.find_all(content.str());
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

}  // namespace
}  // namespace tavrin
