/*
 * Finds a program installed beside the running executable and replaces this process with it.
 */
#include "app/sibling_program.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "config/layout.hpp"

namespace tavrin {

std::filesystem::path sibling_program(const std::string& name) {
    return install_layout().exe_dir / name;
}

void exec_sibling_program(const std::string& name, const std::vector<std::string>& args) {
    const std::string path = sibling_program(name).string();
    // execv wants a null-terminated array of char pointers; these borrow from path and args, which
    // stay alive until the call.
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // On success execv does not return, so reaching the throw means it failed.
    execv(path.c_str(), argv.data());
    throw std::runtime_error("Cannot start " + path + ": " + std::strerror(errno));
}

}  // namespace tavrin
