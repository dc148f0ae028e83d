// A shared library opened at run time, for dependencies only some commands need: open it, take
// typed functions from it, and keep it open for good once every function is there. Until keep(),
// a failure closes it again. Errors carry the loader's own reason.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace tavrin {

class SharedLibrary {
  public:
    // Throws std::runtime_error with the loader's reason.
    explicit SharedLibrary(const char* soname) : handle_(dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {
        if (handle_ == nullptr) throw std::runtime_error(loader_reason());
    }
    ~SharedLibrary() {
        if (handle_ != nullptr && !kept_) dlclose(handle_);
    }
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Sets `function` to the symbol `name`; throws std::runtime_error with the loader's reason.
    template <typename Function>
    void resolve(const char* name, Function& function) {
        void* symbol = dlsym(handle_, name);
        if (symbol == nullptr) throw std::runtime_error(loader_reason());
        function = reinterpret_cast<Function>(symbol);
    }

    // The library stays open after this object is gone.
    void keep() { kept_ = true; }

  private:
    // dlerror() is kept per thread and read before anything else touches the loader.
    static std::string loader_reason() {
        const char* reason = dlerror();
        return reason != nullptr ? reason : "unknown reason";
    }

    void* handle_;
    bool kept_ = false;
};

}  // namespace tavrin
