// Reminders: once per tick, the event reminders and task follow-ups that are due, each fired
// exactly once (the store's reminder logs remember), silent during quiet hours.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/store.hpp"
#include "services/task_table.hpp"

namespace tavrin {


struct ReminderFire {
    std::int64_t event_id = 0;  // the task's id for a task firing
    std::string title;
    std::chrono::local_seconds starts_at{};  // event start, or task due time
    int lead_minutes = 0;                    // 0 for tasks
    bool speak = true;                       // false during quiet hours
    bool toast = true;
    std::string kind = "event";              // "event", "task", "bill", "medication" or "missed"
    bool snoozed = false;                    // a snoozed reminder firing again
};

// What a reminder toast offers, by key: "snooze" (ten minutes) on every reminder but the missed
// list, "done" for a task, "paid" for a bill, "taken" for a medication dose.
struct ReminderAction {
    std::string key;
    std::string label;
};
std::vector<ReminderAction> reminder_actions(const ReminderFire& fire);
inline constexpr std::chrono::minutes TOAST_SNOOZE{10};


// Firings of one occurrence are recorded by its minute on the local clock (minutes since 1970),
// which no two occurrences share.
int reminder_minute_key(std::chrono::local_seconds when);

// Reminders of another library's records (bills, medication doses): each tick asks every source
// for what came due, and a toast action on one of its firings goes back to it.
class ReminderSource {
  public:
    // Records the firing under (kind, its id, lead) and announces it, unless it was recorded
    // already (another process showed it).
    using Deliver = std::function<void(ReminderKind kind, int lead, ReminderFire fire)>;
    virtual ~ReminderSource() = default;
    // What came due in (since, now]; `quiet` during quiet hours (the firing then does not speak).
    virtual void tick(std::chrono::local_seconds now, std::chrono::local_seconds since, bool quiet,
                      const Deliver& deliver) = 0;
    // Carries out a toast action ("paid", "taken") on one of its firings and says what it did;
    // absent when the firing is not its own.
    virtual std::optional<std::string> act(const ReminderFire& fire, std::string_view action,
                                           std::chrono::local_seconds now) = 0;
};

// The text a reminder shows: "Reminder: {title}" for a snoozed one firing again,
// "Follow-up due: {title}" for tasks, "In {minutes} minutes: {title}"
// (from the catalog) for events, "While Tavrin was off: {title}" for the list of missed
// reminders, whose title lists them, "Time to take {title}" for a medication dose, and for bills "Bill due in 3 days: {title}", "… tomorrow",
// "… today" or "Bill overdue by 2 days: {title}", the title holding the name and the amount.
std::string reminder_message(const ReminderFire& fire);

// Quiet hours from the store's settings. A start or end that is not a time of day between
// 00:00 and 23:59 (H:MM or HH:MM) makes the window empty: reminders then speak as usual,
// so a typing slip in the preferences can never silence or stop them.
class QuietHours {
public:
    explicit QuietHours(Store& store);
    bool is_quiet(std::optional<std::chrono::local_seconds> at = std::nullopt);

    // Minutes after midnight of an "H:MM" / "HH:MM" text, or absent.
    static std::optional<int> parse_time_of_day(const std::string& text);

private:
    Store& store_;
};

class ReminderService {
public:
    using Callback = std::function<void(const ReminderFire&)>;

    // Without a callback, firings are logged ("reminder: {message} (toast=… speak=…)").
    ReminderService(Store& store, QuietHours& quiet, Callback on_fire = {});

    // The firings of this tick (events first, then tasks, then bills). The default time is now, with
    // seconds set to zero.
    //
    // A tick covers the time since the one before it, so a reminder whose minute went by unseen
    // (the computer slept, the clock jumped) is not lost: the first tick after it fires the
    // reminder when its event is still ahead (saying how many minutes are left), and lists it
    // in one "missed" firing when the event has begun. The first tick of a run looks back 24
    // hours the same way, which is how the reminders of a time when the program was not running
    // show up once at the next start. A reminder is only owed from the time its event existed,
    // and every one is recorded, so none shows twice.
    //
    // Then each source added with add_source fires what came due (the life library's: bills
    // near their due day, medication doses; life/life_reminders.hpp).
    //
    // A repeating task reminds at each occurrence of its rule (at most one reminder per tick,
    // with the same 24-hour catch-up): when an occurrence comes, the task's due time moves to
    // it. A snooze fires once at its time.
    std::vector<ReminderFire> tick(std::optional<std::chrono::local_seconds> now = std::nullopt);

    // The reminder fired last, if that was no longer than `within` ago ("snooze that").
    std::optional<ReminderFire> recent(std::optional<std::chrono::local_seconds> now = std::nullopt,
                                       std::chrono::minutes within = std::chrono::minutes{60});
    // Makes the reminder fire once more at `until`: "Snoozed: Standup — I’ll remind you again
    // Thu 10:20 AM."
    std::string snooze(const ReminderFire& fire, std::chrono::local_seconds until);
    // Carries out a toast action (the keys of reminder_actions) and says what it did. Throws
    // std::invalid_argument for a key the firing does not offer.
    std::string act(const ReminderFire& fire, std::string_view action,
                    std::optional<std::chrono::local_seconds> now = std::nullopt);
    // The user closed the toast: a repeating task moves on to its next occurrence.
    void dismissed(const ReminderFire& fire, std::optional<std::chrono::local_seconds> now = std::nullopt);

    // Adds reminders of another library's records; the tick asks the sources in this order,
    // after the events and tasks. Add them at start, before the first tick.
    void add_source(std::shared_ptr<ReminderSource> source);

private:
    // Records the firing under (kind, its id, lead), calls the callback and adds it to `fired`.
    void deliver(ReminderKind kind, int lead, ReminderFire fire, std::vector<ReminderFire>& fired);
    // A task of the reminder queue once the tick has looked at it: `seen` is its queue time as
    // the tick left it, `next` the time to look again (absent: off the queue), `stale` a
    // reminder to record without a notification, under `lead`.
    struct Settled {
        std::int64_t id = 0;
        std::string seen;
        std::optional<std::string> next;
        bool stale = false;
        int lead = 0;
    };
    // A repeating task's latest occurrence up to now, reminded of once.
    Settled repeating_task(const Task& task, const std::string& queued_at, std::chrono::local_seconds due,
                           std::chrono::local_seconds now, bool quiet, std::vector<ReminderFire>& fired);
    // The snoozes whose time has come, each once.
    void snoozes(std::chrono::local_seconds now, bool quiet, std::vector<ReminderFire>& fired);
    // Keeps the firing for recent(), calls the callback and adds it to `fired`.
    void announce(ReminderFire fire, std::vector<ReminderFire>& fired);
    // Keeps the firing for recent().
    void remember(const ReminderFire& fire);

    Store& store_;
    QuietHours& quiet_;
    Callback on_fire_;
    std::vector<std::shared_ptr<ReminderSource>> sources_;
    // The time of the last tick, the start of the next one's range.
    std::optional<std::chrono::local_seconds> last_tick_;
};

}  // namespace tavrin
