// The user's day as short texts: what's next, the brief for the next meeting, the open tasks,
// and the context block that every language-model request carries. Also the task and
// appointment writes the commands use.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

class Store;
struct Task;
class BriefSection;
class DayContextSection;

// Completes a task. A repeating one stays open and moves to its first occurrence after both its
// due time and now, which is returned; absent when the task is done (or its rule has ended).
std::optional<std::chrono::local_seconds> finish_task(Store& store, const Task& task,
                                                      std::chrono::local_seconds now);

// An event or an open task as the change commands find it.
struct AgendaEntry {
    enum class Kind { event, task } kind = Kind::event;
    std::int64_t id = 0;
    std::string title;
    std::optional<std::string> when;     // the event's start or the task's due time, as stored
    std::optional<std::string> ends_at;  // events only
    std::string source;                  // events: "local" for those created here
};

class AgendaService {
  public:
    using LocalTime = std::chrono::local_seconds;

    explicit AgendaService(Store& store);

    std::string whats_next(std::optional<LocalTime> now = std::nullopt);
    // The next meeting, with the sections other subsystems add about it (related contacts and
    // documents) between its notes and the prep tips.
    std::string next_meeting_brief(std::optional<LocalTime> now = std::nullopt,
                                   const std::vector<BriefSection*>& sections = {});
    // What's next, the meeting brief and the parts of the day other subsystems add (trips on
    // file). A section that fails is left out.
    std::string assistant_context(std::optional<LocalTime> now = std::nullopt,
                                  const std::vector<BriefSection*>& sections = {},
                                  const std::vector<DayContextSection*>& day_sections = {});

    std::int64_t add_appointment(std::string_view title, LocalTime start,
                                 std::optional<LocalTime> end = std::nullopt,
                                 std::string_view notes = {}, std::string_view location = {});
    std::int64_t add_task(std::string_view title, std::optional<LocalTime> due = std::nullopt,
                          std::string_view repeat_rule = {});
    // The title of the open task the words name, now done; for a repeating task also its next
    // occurrence ("put the bins out. Next: Thu Dec 24 · 07:00 PM").
    // "Which task: A or B?" when the words answer two different open tasks equally well, else
    // nothing.
    std::optional<std::string> which_task(std::string_view query);
    std::optional<std::string> complete_task(std::string_view query,
                                             std::optional<LocalTime> now = std::nullopt);
    // Marks done the open task with this title (case aside) that is due on the day of `day`;
    // whether there was one.
    bool complete_task_due_on(std::string_view title, LocalTime day);
    // Marks every open task done (a repeating one moves to its next occurrence), in one
    // transaction; their titles.
    std::vector<std::string> complete_all_tasks(std::optional<LocalTime> now = std::nullopt);
    std::string list_tasks_text(int limit = 10);
    // The open tasks due on the day of `day`, by due time: "Open tasks for Thu Mar 12:" and a
    // line per task, or "You have no open tasks for Thu Mar 12.".
    std::string tasks_due_text(LocalTime day, int limit = 10);
    // The events created here whose reminders are still to come, within a week of `now` or on
    // the day of `day`: "Event reminders:" and a line per event ("• Dentist — Wed 03:00 PM (15
    // and 5 minutes before)"), or empty when there are none.
    std::string event_reminders_text(LocalTime now, std::optional<LocalTime> day = std::nullopt, int limit = 10);
    // The events starting from `from` until before `until`, and the open tasks due then, under
    // "On your calendar for {label}:" (events as "• Thu 03:00 PM — Title", tasks under "Open
    // tasks:" as "• Title — due Thu 03:00 PM"), or "Nothing on your calendar for {label}.". With
    // whole days, events stored with a date alone count too.
    std::string calendar_text(LocalTime from, LocalTime until, std::string_view label,
                              bool whole_days = false);
    // The next event from `now` whose title, notes or location contains `query` (without regard
    // to case): "{title} — Fri Mar 13 · 12:00 PM.", or "Nothing coming up on your calendar
    // matching “{query}”.".
    std::string next_matching_text(std::string_view query,
                                   std::optional<LocalTime> now = std::nullopt);

    // The upcoming events (from `now`) and the open tasks whose title contains `query` (without
    // regard to case), events first by start, then tasks by due time.
    // The name of the calendar source an event's source tag ("ics:3", "google:2") points to,
    // empty when it names none.
    std::string source_label(std::string_view source);

    std::vector<AgendaEntry> entries_matching(std::string_view query,
                                              std::optional<LocalTime> now = std::nullopt);
    // Deletes the event or the task; false when it is gone already.
    bool cancel(const AgendaEntry& entry);
    // Moves an event (keeping its length) or gives a task a new due time.
    bool move(const AgendaEntry& entry, LocalTime to);

  private:
    Store& store_;
};

}  // namespace tavrin
