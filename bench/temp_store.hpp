// A store on a fresh database in its own temporary folder, removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "db/store.hpp"

namespace tavrin::bench {

// A new empty folder under the system's temporary folder, named `prefix` and six random letters.
inline std::filesystem::path make_temp_dir(std::string_view prefix = "tavrin-bench-") {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
    return pattern;
}

struct TempStore {
    std::filesystem::path dir = make_temp_dir();
    std::unique_ptr<Store> store = std::make_unique<Store>(dir / "tavrin.db");

    TempStore() = default;
    ~TempStore() {
        store.reset();
        std::filesystem::remove_all(dir);
    }
    TempStore(const TempStore&) = delete;
    TempStore& operator=(const TempStore&) = delete;
};

}  // namespace tavrin::bench
