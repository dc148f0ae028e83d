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

    // Whether the sentence is one of the bill sentences of the template table ("which bills are
    // due this week", "I paid the water bill"), which the service answers.
    static bool takes_sentence(std::string_view text);

    // The unpaid bills due from now until the end of the day `until`, in the summary's form.
    std::string due_by(std::chrono::local_seconds until);
    // The unpaid bill a name picks out, as one line ("Gas — $40.00 — due ..."), or the question
    // which one when several match.
    std::string describe(std::string_view query);
    // What the unpaid bills come to, and each of them.
    std::string total();
    // Marks paid the one unpaid bill a name picks out, or asks which when several match.
    std::string mark_paid_named(std::string_view query);

  private:
    std::string mark_paid(const std::string& query);
    std::optional<std::string> template_reply(const std::string& lower,
                                              std::optional<std::chrono::local_seconds> now);
    std::string track(std::string_view text, std::optional<std::chrono::local_seconds> now);

    Store& store_;
};

}  // namespace tavrin
