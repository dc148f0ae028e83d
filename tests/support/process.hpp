// Runs a program (no shell) with extra environment variables and collects its output.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tavrin::testing {

struct ProcessResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

ProcessResult run_process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                          const std::string& input = {});

}  // namespace tavrin::testing
