#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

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

}  // namespace
}  // namespace tavrin
