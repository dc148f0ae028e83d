/*
 * Runs the reminder tick and the calendar synchronisation on one scheduler and keeps the outcome
 * of each job's latest run in the store. The scheduler reports a run through the callback given at
 * construction, which updates that job's single row. Readers load those rows and turn them into
 * status lines, so they need the store but no scheduler. A calendar run signals failure by
 * throwing. The callback and the jobs hold references, so the store and both services must stay
 * alive until the jobs have stopped.
 */
#include "app/background_jobs.hpp"

#include <stdexcept>

#include <fmt/format.h>

#include "calendar/calendar_service.hpp"
#include "calendar/calendar_tables.hpp"
#include "db/queries.hpp"
#include "db/store.hpp"
#include "services/reminders.hpp"
#include "services/time_format.hpp"
#include "util/log.hpp"
#include "util/scheduler.hpp"
#include "util/text.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace {

void keep_run(Store& store, const std::string& name, const Scheduler::JobStatus& status) {
    const std::string at = store.local_now();
    // Whole seconds only: a period under one second is kept as 0, which every_text shows as
    // "continually".
    const auto period = std::chrono::duration_cast<std::chrono::seconds>(status.period).count();
    // A failed run moves last_run_at but leaves last_success_at alone. After a success at 12:00
    // and a failure at 12:20 the row holds 12:20 and 12:00. A job whose first run fails starts
    // with an empty last_success_at.
    store.write([&] {
        store.connection()
            .prepare(
                "INSERT INTO background_jobs (name, period_seconds, last_run_at, last_error, "
                "last_success_at) VALUES (?1, ?2, ?3, ?4, CASE WHEN ?4 = '' THEN ?3 ELSE '' END) "
                "ON CONFLICT(name) DO UPDATE SET period_seconds = excluded.period_seconds, "
                "last_run_at = excluded.last_run_at, last_error = excluded.last_error, "
                "last_success_at = CASE WHEN excluded.last_error = '' THEN excluded.last_run_at "
                "ELSE background_jobs.last_success_at END")
            .bind_all(name, static_cast<std::int64_t>(period), at, status.last_error)
            .run();
    });
}

// Picks the largest unit that divides the period exactly, so nothing is rounded: 7200 gives "every
// 2 hours", 5400 "every 90 minutes" and 90 "every 90 seconds".
std::string every_text(std::chrono::seconds period) {
    const auto s = period.count();
    if (s <= 0) return "continually";
    if (s % 3600 == 0) return s == 3600 ? "every hour" : fmt::format("every {} hours", s / 3600);
    if (s % 60 == 0) return s == 60 ? "every minute" : fmt::format("every {} minutes", s / 60);
    return s == 1 ? "every second" : fmt::format("every {} seconds", s);
}

std::string job_name(const std::string& name) {
    if (name == REMINDERS_JOB) return "Reminders";
    if (name == CALENDAR_SYNC_JOB) return "Calendar sync";
    return name;
}

}  // namespace

std::string status_time(const std::string& stored) {
    if (trim(stored).empty()) return "never";
    if (auto local = parse_iso(stored)) return dated_time(*local);
    return stored;
}

std::string job_line(const JobRun& run) {
    std::string line = job_name(run.name) + " — " + every_text(run.period) + " · last run " +
                       status_time(run.last_run_at);
    // The last success is shown only after a failure, and reads "never" if the job has not
    // succeeded yet.
    if (run.last_error.empty()) return line + " · ok";
    return line + " · failed: " + run.last_error + " (last success: " +
           status_time(run.last_success_at) + ")";
}

std::vector<JobRun> last_job_runs(Store& store) {
    return store.read([&] {
        auto s = store.connection().prepare(
            "SELECT name, period_seconds, last_run_at, last_error, last_success_at "
            "FROM background_jobs ORDER BY name");
        // The column numbers follow the SELECT and the values follow JobRun's field order, so a
        // new column must be placed alike in all three.
        return collect<JobRun>(std::move(s), [](const Statement& row) {
            return JobRun{row.text(0), std::chrono::seconds(row.int64(1)), row.text(2),
                          row.text(3), row.text(4)};
        });
    });
}

BackgroundJobs::BackgroundJobs(Store& store)
    : scheduler_(std::make_unique<Scheduler>(
          "tavrin.jobs", [&store](const std::string& name, const Scheduler::JobStatus& status) {
              keep_run(store, name, status);
          })) {}

// Defined here, where Scheduler is a complete type, as the unique_ptr needs that to delete it.
// After an explicit stop() this stops the scheduler a second time.
BackgroundJobs::~BackgroundJobs() {
    stop();
}

void BackgroundJobs::add_reminders(ReminderService& reminders, std::chrono::milliseconds every) {
    // The period also serves as the first delay. The tick ignores the stop token, so one that has
    // begun runs to its end.
    scheduler_->add(REMINDERS_JOB, every, every,
                    [&reminders](std::stop_token) { reminders.tick(); });
}

void BackgroundJobs::add_calendar_sync(CalendarService& calendar, std::chrono::milliseconds first,
                                       std::chrono::milliseconds every) {
    scheduler_->add(CALENDAR_SYNC_JOB, first, every, [&calendar](std::stop_token stop) {
        // The token is checked only here; a stop requested during sync_all does not cut it short.
        if (stop.stop_requested()) return;
        const CalendarSyncResult result = calendar.sync_all();
        if (result.empty()) return;
        // Logged before the throw below, whose text names only the failed sources.
        get_logger("tavrin.jobs")->info("calendar background sync: {}", sync_result_text(result));
        // A source that failed fails the run, so that the run says which; the others are synced.
        std::vector<std::string> failed;
        for (const CalendarSource& source : result.failed)
            failed.push_back(source.label + " (" + source.kind + ")");
        if (!failed.empty())
            throw std::runtime_error("could not synchronise " + join(failed, ", ") +
                                     " (the log says why)");
    });
}

void BackgroundJobs::start() {
    scheduler_->start();
}

void BackgroundJobs::stop() {
    scheduler_->stop();
}

}  // namespace tavrin
