// A store on a fresh database in its own temporary folder, removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "db/store.hpp"

namespace tavrin::bench {

struct TempStore {
    std::filesystem::path dir;
    std::unique_ptr<Store> store;

    TempStore() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tavrin-bench-XXXXXX").string();
        dir = mkdtemp(pattern.data());
        store = std::make_unique<Store>(dir / "tavrin.db");
    }
    ~TempStore() {
        store.reset();
        std::filesystem::remove_all(dir);
    }
    TempStore(const TempStore&) = delete;
    TempStore& operator=(const TempStore&) = delete;
};

}  // namespace tavrin::bench
