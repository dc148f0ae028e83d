// The owner of the desktop program's request workers: each long request (a model call, a mail
// send, the voice warm-up) runs on a thread of its own, and its result is handed back to the GUI
// thread through the owner. Quitting closes the owner first: it takes no new work, drops every
// result from then on, waits a short while for running workers and leaves the rest to finish on
// their own. A worker holds everything it uses by value or by shared ownership, so one that
// outlives its window (or the whole desktop) touches nothing that has been destroyed.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>

#include <QPointer>

namespace tavrin {

namespace detail {
struct WorkersState;
}

// A worker's way back to the GUI thread. Copyable, callable from any thread.
class WorkerLink {
  public:
    // Queues `fn()` on the GUI thread unless the owner has closed (then nothing happens).
    // Returns whether it was queued.
    bool post(std::function<void()> fn) const;

    // Queues `fn(*target)` on the GUI thread; when it runs and the target has been destroyed in
    // the meantime (its window closed), nothing happens. The call is queued on the application
    // object, never on the target, so a worker never touches a window that may be going away.
    template <typename Target, typename Fn>
    bool post_to(QPointer<Target> target, Fn&& fn) const {
        return post([target = std::move(target), fn = std::forward<Fn>(fn)]() mutable {
            if (Target* alive = target.data()) fn(*alive);
        });
    }

    // True once the owner has closed: a result would be dropped.
    bool closed() const;

  private:
    friend class Workers;
    explicit WorkerLink(std::shared_ptr<detail::WorkersState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::WorkersState> state_;
};

class Workers {
  public:
    using Job = std::function<void(const WorkerLink& link)>;

    Workers();
    // Closes, then waits for every worker that close() did not leave behind.
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // Runs `job` on a new thread, unless closed. Returns whether it started. An exception that
    // escapes the job is logged. GUI thread.
    bool start(Job job);

    // Stops taking work and drops every later result; waits up to `wait` for the running workers
    // and leaves the ones still running to finish on their own (they keep what they hold alive).
    // Returns how many were left running. Idempotent. Call it before the application object
    // goes. GUI thread.
    std::size_t close(std::chrono::milliseconds wait);

    // A way back to the GUI thread for code that is not a worker: a service's callback that
    // arrives on a thread of its own. Callable from any thread.
    WorkerLink link() const { return WorkerLink(state_); }

    // Workers whose job has not finished yet (including those close() left behind).
    std::size_t running() const;
    bool is_closed() const;

  private:
    void reap_finished();

    std::shared_ptr<detail::WorkersState> state_;
};

}  // namespace tavrin
