// The program's background jobs, all on one Scheduler: the reminder tick and the calendars'
// synchronisation (later the contacts' and the phone's). Each run's end is kept in the
// background_jobs table, so the tray's menu and `tavrin status` (another process) can say when
// each job last ran and how it went.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tavrin {

class CalendarService;
class ReminderService;
class Scheduler;
class Store;

inline constexpr std::chrono::seconds REMINDER_TICK_EVERY{20};
inline constexpr std::chrono::seconds CALENDAR_SYNC_FIRST{15};
inline constexpr std::chrono::seconds CALENDAR_SYNC_EVERY{1800};

inline constexpr const char* REMINDERS_JOB = "reminders";
inline constexpr const char* CALENDAR_SYNC_JOB = "calendar sync";

// The last run of a job as kept in the store. Stamps are local wall-clock text
// ("2026-03-11T14:37:00"), empty when it has not happened.
struct JobRun {
    std::string name;
    std::chrono::seconds period{0};
    std::string last_run_at;
    std::string last_error;  // empty: the last run succeeded
    std::string last_success_at;
};

// Every job that has run on this data folder, by name.
std::vector<JobRun> last_job_runs(Store& store);
// "Reminders — every 20 seconds · last run Fri Mar 13 · 12:00 PM · ok", or "· failed: {error}
// (last success: …)".
std::string job_line(const JobRun& run);
// A stored stamp or local time as the status lines show it ("Fri Mar 13 · 12:00 PM"), "never"
// when empty, or the text itself when it does not read as a time.
std::string status_time(const std::string& stored);

class BackgroundJobs {
  public:
    explicit BackgroundJobs(Store& store);
    ~BackgroundJobs();  // stops and joins
    BackgroundJobs(const BackgroundJobs&) = delete;
    BackgroundJobs& operator=(const BackgroundJobs&) = delete;

    // The reminder tick, the first after one period.
    void add_reminders(ReminderService& reminders,
                       std::chrono::milliseconds every = REMINDER_TICK_EVERY);
    // Every enabled calendar source synchronised, `first` after start and then `every`.
    void add_calendar_sync(CalendarService& calendar,
                           std::chrono::milliseconds first = CALENDAR_SYNC_FIRST,
                           std::chrono::milliseconds every = CALENDAR_SYNC_EVERY);

    // Starts the jobs added so far; later ones start as they are added.
    void start();
    // Waits for runs in progress and ends every job; they cannot start again.
    void stop();

  private:
    std::unique_ptr<Scheduler> scheduler_;
};

}  // namespace tavrin
