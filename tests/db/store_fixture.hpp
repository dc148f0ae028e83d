#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "db/store.hpp"
#include "support/temp_dir.hpp"

namespace tavrin::testing {

// A store on a fresh database in its own temporary folder.
class StoreTest : public ::testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<Store> store = std::make_unique<Store>(dir / "tavrin.db");

    // Runs one query on the store's connection and returns the first column of the first row.
    std::string scalar(const std::string& sql) {
        auto lock = store->lock();
        auto s = store->connection().prepare(sql);
        return s.step() ? s.text(0) : std::string("<no row>");
    }
};

}  // namespace tavrin::testing
