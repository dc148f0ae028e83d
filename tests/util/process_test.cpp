/*
 * Checks that run_command passes arguments on untouched, collects output and exit code, and
 * reports time-outs and programs that cannot be started.
 */
#include <gtest/gtest.h>

#include "util/process.hpp"

namespace tavrin {
namespace {

using namespace std::chrono_literals;

TEST(Process, RunsWithoutAShell) {
    auto r = run_command({"sh", "-c", "printf 'out'; printf 'err' >&2; exit 3"}, 10s);
    EXPECT_EQ(r.exit_code, 3);
    // Standard output and standard error arrive in one string, in the order written.
    EXPECT_EQ(r.output, "outerr");
    // Shell characters in an argument are just characters.
    auto echo = run_command({"echo", "$(id); rm -rf /nonexistent"}, 10s);
    EXPECT_EQ(echo.exit_code, 0);
    EXPECT_EQ(echo.output, "$(id); rm -rf /nonexistent\n");
}

TEST(Process, TimeOutKillsAndMissingProgramThrows) {
    auto r = run_command({"sleep", "30"}, 200ms);
    EXPECT_TRUE(r.timed_out);
    // A killed command has no exit code of its own, so -1 stands in.
    EXPECT_EQ(r.exit_code, -1);
    EXPECT_THROW(run_command({"/nonexistent/program"}, 1s), std::runtime_error);
    EXPECT_THROW(run_command({}, 1s), std::runtime_error);
}

}  // namespace
}  // namespace tavrin
