// The user's day as short texts: what's next, the brief for the next meeting, the open tasks,
// and the context block that every language-model request carries. Also the task and
// appointment writes the commands use.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

class Store;
struct Task;

// Completes a task. A repeating one stays open and moves to its first occurrence after both its
// due time and now, which is returned; absent when the task is done (or its rule has ended).
std::optional<std::chrono::local_seconds> finish_task(Store& store, const Task& task,
                                                      std::chrono::local_seconds now);

class AgendaService {
  public:
    using LocalTime = std::chrono::local_seconds;

    explicit AgendaService(Store& store);

    std::string whats_next(std::optional<LocalTime> now = std::nullopt);
    std::string next_meeting_brief(std::optional<LocalTime> now = std::nullopt);
    std::string assistant_context(std::optional<LocalTime> now = std::nullopt);

    std::int64_t add_appointment(std::string_view title, LocalTime start,
                                 std::optional<LocalTime> end = std::nullopt,
                                 std::string_view notes = {}, std::string_view location = {});
    std::int64_t add_task(std::string_view title, std::optional<LocalTime> due = std::nullopt,
                          std::string_view repeat_rule = {});
    // The title of the open task the words name, now done; for a repeating task also its next
    // occurrence ("put the bins out. Next: Thu Dec 24 · 07:00 PM").
    std::optional<std::string> complete_task(std::string_view query,
                                             std::optional<LocalTime> now = std::nullopt);
    std::string list_tasks_text(int limit = 10);
    // The open tasks due on the day of `day`, by due time: "Open tasks for Thu Mar 12:" and a
    // line per task, or "You have no open tasks for Thu Mar 12.".
    std::string tasks_due_text(LocalTime day, int limit = 10);

  private:
    Store& store_;
};

}  // namespace tavrin
