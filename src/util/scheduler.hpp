// Named background jobs, each on a std::jthread of its own.
//
// A job runs first after its first delay, then again one period after each run ends.
// `run_now` wakes a job at once; requests that arrive while a run is pending or in progress
// fold into one further run, and one job never runs twice at the same time. `stop` wakes every
// job from its wait at once; a job in the middle of a run finishes that run (it receives a
// std::stop_token it may check to end early). A job that throws is logged under the scheduler's
// logger with its name and the error, and stays on its period. Each run's end, with its outcome,
// is told to the observer, when one is set.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace spdlog {
class logger;
}

namespace tavrin {

class Scheduler {
  public:
    using Job = std::function<void(std::stop_token)>;

    struct JobStatus {
        std::uint64_t runs = 0;      // runs finished, failed ones included
        std::uint64_t failures = 0;  // runs that ended in an exception
        bool running = false;        // a run is in progress
        bool pending = false;        // `run_now` asked for a run that has not started yet
        std::chrono::milliseconds period{0};
        // When the last run ended, and its error ("" when it succeeded).
        std::optional<std::chrono::system_clock::time_point> last_finished;
        std::string last_error;
    };
    // Told of each run's end on the job's thread, without the scheduler's lock held. What it
    // throws is logged and otherwise ignored.
    using Observer = std::function<void(const std::string& name, const JobStatus& status)>;

    explicit Scheduler(std::string_view logger_name = "tavrin.scheduler",
                       Observer observer = nullptr);
    ~Scheduler();  // stops and joins every job
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Registers a job; once the scheduler has started, the job's thread starts at once.
    // Throws std::invalid_argument for an empty or already used name, a negative first delay
    // or a period that is not positive, and std::logic_error once the scheduler has stopped.
    void add(std::string name, std::chrono::milliseconds first_delay,
             std::chrono::milliseconds period, Job job);

    // Starts the threads of the jobs added so far. Does nothing when already started or stopped.
    void start();

    // Asks for a run of `name` as soon as possible (after `start` when not started yet).
    // False when no job has that name.
    bool run_now(std::string_view name);

    // Wakes every job, waits for runs in progress to finish and joins the threads.
    // Safe to call more than once; the scheduler cannot be started again afterwards.
    // Must not be called from inside a job.
    void stop();

    std::optional<JobStatus> status(std::string_view name) const;

  private:
    struct JobState;

    void launch(JobState& job);
    void loop(JobState& job, std::stop_token stop);

    std::shared_ptr<spdlog::logger> log_;
    Observer observer_;
    std::mutex stop_mutex_;  // one stop at a time joins the threads
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<JobState>> jobs_;
    bool started_ = false;
    bool stopped_ = false;
};

}  // namespace tavrin
