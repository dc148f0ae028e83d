/*
 * Gives each job a thread that waits, runs the job, records the outcome, tells the observer and
 * waits again. One mutex guards the job list, the start and stop flags and every job's status; it
 * is released while a job or the observer runs, so status and run_now stay usable meanwhile. Jobs
 * added before start wait for it to launch them, later ones launch from add, and stop is final.
 */
#include "util/scheduler.hpp"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

#include "util/log.hpp"

namespace tavrin {
namespace {

using Clock = std::chrono::steady_clock;

// `from + delay`, held at the clock's end instead of overflowing for very long periods.
Clock::time_point after(Clock::time_point from, std::chrono::milliseconds delay) {
    // The remaining room is worked out first and compared in milliseconds, because converting a
    // huge delay to the clock's finer ticks could itself overflow.
    auto room =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - from);
    if (delay >= room) return Clock::time_point::max();
    return from + delay;
}

}  // namespace

struct Scheduler::JobState {
    std::string name;
    std::chrono::milliseconds first_delay;
    Job fn;
    JobStatus status;
    // The _any variant is needed for its wait that takes a stop token, which lets request_stop end
    // the wait without a separate notify.
    std::condition_variable_any wake;
    std::jthread thread;  // last: joined before the rest of the state goes away
};

Scheduler::Scheduler(std::string_view logger_name, Observer observer)
    : log_(get_logger(logger_name)), observer_(std::move(observer)) {}

Scheduler::~Scheduler() {
    stop();
}

void Scheduler::add(std::string name, std::chrono::milliseconds first_delay,
                    std::chrono::milliseconds period, Job job) {
    if (name.empty()) throw std::invalid_argument("A background job needs a name");
    if (first_delay.count() < 0)
        throw std::invalid_argument("The first delay of job " + name + " is negative");
    if (period.count() <= 0)
        throw std::invalid_argument("The period of job " + name + " must be positive");
    if (!job) throw std::invalid_argument("Job " + name + " has nothing to run");

    std::lock_guard lock(mutex_);
    if (stopped_)
        throw std::logic_error("The scheduler has stopped; job " + name + " was not added");
    bool taken =
        std::any_of(jobs_.begin(), jobs_.end(), [&](const auto& j) { return j->name == name; });
    if (taken) throw std::invalid_argument("A background job named " + name + " already exists");

    // Held by pointer so that its address stays the same when jobs_ grows; the job's thread keeps
    // a reference to it.
    auto state = std::make_unique<JobState>();
    state->name = std::move(name);
    state->first_delay = first_delay;
    state->status.period = period;
    state->fn = std::move(job);
    jobs_.reserve(jobs_.size() + 1);  // the push below cannot fail once the thread runs
    // The new thread blocks on mutex_, held here, until the job is in the list.
    if (started_) launch(*state);
    jobs_.push_back(std::move(state));
}

void Scheduler::start() {
    std::lock_guard lock(mutex_);
    if (started_ || stopped_) return;
    started_ = true;
    for (auto& job : jobs_)
        launch(*job);
}

bool Scheduler::run_now(std::string_view name) {
    std::lock_guard lock(mutex_);
    for (auto& job : jobs_) {
        if (job->name != name) continue;
        // The flag stays set until the loop takes it, so a request made before start is kept, and
        // several requests become one run.
        job->status.pending = true;
        job->wake.notify_all();
        return true;
    }
    return false;
}

void Scheduler::stop() {
    // A second caller waits here until the first has joined the threads, then finds nothing left
    // to join.
    std::lock_guard stopping(stop_mutex_);
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        // Every job is asked to stop before any is joined, so runs in progress wind down side by
        // side.
        for (auto& job : jobs_)
            job->thread.request_stop();
    }
    // No job is added once stopped_ is set, so the list is stable without the lock, which the
    // jobs need to finish.
    for (auto& job : jobs_) {
        // Skips jobs that were never launched or are already joined, and the calling thread
        // itself, which cannot join itself.
        if (job->thread.joinable() && job->thread.get_id() != std::this_thread::get_id())
            job->thread.join();
    }
}

std::optional<Scheduler::JobStatus> Scheduler::status(std::string_view name) const {
    std::lock_guard lock(mutex_);
    for (const auto& job : jobs_) {
        if (job->name == name) return job->status;
    }
    return std::nullopt;
}

void Scheduler::launch(JobState& job) {
    job.thread = std::jthread([this, &job](std::stop_token stop) { loop(job, std::move(stop)); });
}

void Scheduler::loop(JobState& job, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    auto due = after(Clock::now(), job.first_delay);
    for (;;) {
        // Returns when asked to run, when stopping, or when the job is due.
        job.wake.wait_until(lock, stop, due, [&] { return job.status.pending; });
        // Checked before the run starts, so stopping drops a run that is pending or due.
        if (stop.stop_requested()) return;
        // Cleared before the run, not after it, so a request that arrives during the run survives
        // and starts another one straight after.
        job.status.pending = false;
        job.status.running = true;
        lock.unlock();

        std::string error;
        try {
            job.fn(stop);
        } catch (const std::exception& e) {
            // An empty message is replaced because an empty error counts as success further down.
            error = *e.what() ? e.what() : "unknown error";
            log_->error("Background job {} failed: {}", job.name, e.what());
        } catch (...) {
            error = "unknown error";
            log_->error("Background job {} failed with an unknown error", job.name);
        }

        lock.lock();
        job.status.running = false;
        ++job.status.runs;
        if (!error.empty()) ++job.status.failures;
        job.status.last_finished = std::chrono::system_clock::now();
        job.status.last_error = std::move(error);
        // Counted from the end of the run but before the observer is called: a run ending at
        // second 5 with a 60-second period is due at second 65, even if the observer takes 10
        // seconds.
        due = after(Clock::now(), job.status.period);
        if (observer_) {
            // Copied under the lock, since run_now may change the status while the observer reads
            // it.
            const JobStatus ended = job.status;
            lock.unlock();
            try {
                observer_(job.name, ended);
            } catch (const std::exception& e) {
                log_->warn("Could not keep the last run of background job {}: {}", job.name,
                           e.what());
            } catch (...) {
                log_->warn("Could not keep the last run of background job {}", job.name);
            }
            // The next wait, and the status changes after it, need the lock held again.
            lock.lock();
        }
    }
}

}  // namespace tavrin
