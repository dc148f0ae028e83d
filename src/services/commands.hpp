// The day's command sets: the agenda look-ups, tasks and reminders, scheduling, cancelling and
// moving what was created here, and snoozing a reminder that just fired.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace tavrin {

class AgendaService;
class CommandRegistry;
class ReminderService;

// "agenda" (what's next, the meeting brief, the task list, a day's calendar), "tasks",
// "reminders", "schedule" and "agenda_changes" (cancelling and moving events created here and
// reminders, asking which one when the words name several). The agenda is the models' first
// context part. Scheduling puts the event on the EventBook some subsystem offers (a connected
// calendar, else this machine), and without one on the agenda.
void register_agenda_commands(CommandRegistry& commands, AgendaService& agenda);
// "snooze": "snooze that for an hour", "remind me again in 20 minutes" after a reminder.
void register_reminder_commands(CommandRegistry& commands, ReminderService& reminders);

// A clock time as said: "2", "2pm", "2:30", "14:00", "noon", "midnight" (24:00), as minutes
// after midnight. An hour from 1 to 7 without am or pm is an afternoon hour; with `after` (a
// clock already read), a bare hour that would not come later reads twelve hours on.
std::optional<std::chrono::minutes> spoken_clock(std::string_view said,
                                                 std::optional<std::chrono::minutes> after = {});

}  // namespace tavrin
