/*
 * Runs the reminder tick and the calendar synchronisation as named jobs on one scheduler and keeps
 * the latest outcome of each in the background_jobs table. The callback handed to the scheduler
 * passes a job's status to keep_run, and last_job_runs reads the rows back by name, so they
 * outlast the process. Store and services are captured by reference, so they must outlive the
 * scheduler's work, which stop() or the destructor ends.
 */
#include "app/background_jobs.hpp"

#include "calendar/calendar_service.hpp"
#include "db/store.hpp"
#include "services/reminders.hpp"
#include "util/log.hpp"
#include "util/scheduler.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace {

// One row per name: a first run inserts it, later runs overwrite it. An empty last_error counts as
// success and moves last_success_at along; a failure leaves the earlier value. Success at 09:00
// and failure at 09:15 leave last_run_at 09:15 and last_success_at 09:00. A job that has only
// failed holds '' there.
void keep_run(Store& store, const std::string& name, const Scheduler::JobStatus& status) {
    const std::string at = store.local_now();
    // The cast drops fractions: a period of 1500 ms is stored as 1.
    const auto period = std::chrono::duration_cast<std::chrono::seconds>(status.period).count();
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

}  // namespace

std::vector<JobRun> last_job_runs(Store& store) {
    return store.read([&] {
        auto s = store.connection().prepare(
            "SELECT name, period_seconds, last_run_at, last_error, last_success_at "
            "FROM background_jobs ORDER BY name");
        std::vector<JobRun> runs;
        while (s.step())
            runs.push_back({s.text(0), std::chrono::seconds(s.int64(1)), s.text(2), s.text(3),
                            s.text(4)});
        return runs;
    });
}

BackgroundJobs::BackgroundJobs(Store& store)
    : scheduler_(std::make_unique<Scheduler>(
          "tavrin.jobs", [&store](const std::string& name, const Scheduler::JobStatus& status) {
              keep_run(store, name, status);
          })) {}

BackgroundJobs::~BackgroundJobs() {
    stop();
}

void BackgroundJobs::add_reminders(ReminderService& reminders, std::chrono::milliseconds every) {
    scheduler_->add(REMINDERS_JOB, every, every,
                    [&reminders](std::stop_token) { reminders.tick(); });
}

void BackgroundJobs::add_calendar_sync(CalendarService& calendar, std::chrono::milliseconds first,
                                       std::chrono::milliseconds every) {
    scheduler_->add(CALENDAR_SYNC_JOB, first, every, [&calendar](std::stop_token stop) {
        if (stop.stop_requested()) return;
        const CalendarSyncResult result = calendar.sync_all();
        if (result.empty()) return;
        // A source that failed fails the run, so that its error is shown; the others synchronised.
        const std::string text = sync_result_text(result);
        // Logged before the throw below, so that a partly failed run still leaves its result in
        // the log.
        get_logger("tavrin.jobs")->info("calendar background sync: {}", text);
        if (!sync_errors(result).empty()) throw std::runtime_error(sync_errors(result));
    });
}

void BackgroundJobs::start() {
    scheduler_->start();
}

void BackgroundJobs::stop() {
    scheduler_->stop();
}

bool BackgroundJobs::run_now(const std::string& name) {
    return scheduler_->run_now(name);
}

}  // namespace tavrin
