// A personal bill tracker without any bank connection: "bill Netflix $15.99 due on the 15th"
// records a bill and a to-do due on its due date, "show bills" lists the unpaid ones, "paid
// Netflix" marks one paid.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

class Store;

class BillsService {
  public:
    explicit BillsService(Store& store);

    // The unpaid bills (dated ones first by due time, at most 20) with a hint to mark them paid.
    std::string summary();

    // A reply when the sentence is a bill command, else absent. `now` is the reference for due
    // phrases ("due Friday"); the current local time when absent.
    std::optional<std::string> parse_and_handle(
        std::string_view text, std::optional<std::chrono::local_seconds> now = std::nullopt);

  private:
    std::string mark_paid(const std::string& query);
    std::string track(std::string_view text, std::optional<std::chrono::local_seconds> now);

    Store& store_;
};

}  // namespace tavrin
