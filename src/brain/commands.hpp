// The local engine's own command sets: the agenda look-ups, the action commands (tasks,
// reminders, scheduling, the e-mail draft template) and, for the services this build does not
// connect yet (mail, chat, contacts, documents), the sets that say they are unavailable. A
// service that arrives registers a set under the same name and takes that set's place.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace tavrin {

class AgendaService;
class ChangeJournal;
class CalendarService;
class CommandRegistry;
class ContactsService;
class MailService;
class ReminderService;

// "agenda": what's next, the meeting brief, the task list.
void register_agenda_commands(CommandRegistry& commands, AgendaService& agenda);
// "tasks", "reminders", "schedule" and "email_drafts". With a calendar, scheduling creates the
// event through it (a connected calendar, else this machine); without one, on the agenda. With
// contacts, a draft's recipient is looked up there for a full name and an address to send to.
void register_action_commands(CommandRegistry& commands, AgendaService& agenda,
                              CalendarService* calendar = nullptr,
                              ContactsService* contacts = nullptr);
// "snooze": "snooze that for an hour", "remind me again in 20 minutes" after a reminder.
void register_reminder_commands(CommandRegistry& commands, ReminderService& reminders);
// "mail_replies": "reply to …" finds the recent message meant and drafts an answer to it.
void register_reply_commands(CommandRegistry& commands, MailService& mail,
                             ContactsService* contacts = nullptr);
// "agenda_changes": cancelling and moving events created here and reminders, asking which one
// when the words name several.
void register_change_commands(CommandRegistry& commands, AgendaService& agenda);
// "undo": reverts the last change a command made.
void register_undo_command(CommandRegistry& commands, ChangeJournal& journal);

// A clock time as said: "2", "2pm", "2:30", "14:00", "noon", "midnight" (24:00), as minutes
// after midnight. An hour from 1 to 7 without am or pm is an afternoon hour; with `after` (a
// clock already read), a bare hour that would not come later reads twelve hours on.
std::optional<std::chrono::minutes> spoken_clock(std::string_view said,
                                                 std::optional<std::chrono::minutes> after = {});

// "mail", "messaging", "contacts" and "documents".
void register_unconnected_service_commands(CommandRegistry& commands);

}  // namespace tavrin
