// Events that exist only on this machine (tag "local"): where a new event goes when no calendar
// provider takes it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tavrin {

class Store;

class LocalCalendar {
  public:
    explicit LocalCalendar(Store& store) : store_(store) {}

    // Writes the event (local times without zone) and returns its id.
    std::int64_t add(std::string_view title, std::chrono::local_seconds start,
                     std::optional<std::chrono::local_seconds> end = std::nullopt,
                     std::string_view notes = {}, std::string_view location = {});

  private:
    Store& store_;
};

}  // namespace tavrin
