#include "ui/workers.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QMetaObject>

#include "util/log.hpp"

namespace tavrin {

namespace detail {

struct WorkersState {
    struct Entry {
        std::uint64_t id;
        std::thread thread;
    };

    mutable std::mutex mutex;
    std::condition_variable changed;
    bool open = true;
    std::size_t running = 0;
    std::uint64_t next_id = 1;
    std::vector<Entry> threads;           // started and not yet joined or left behind
    std::vector<std::uint64_t> finished;  // ids whose job is done; their thread is ending

    bool is_finished(std::uint64_t id) const {
        return std::find(finished.begin(), finished.end(), id) != finished.end();
    }
    bool listed_all_finished() const {
        return std::all_of(threads.begin(), threads.end(),
                           [&](const Entry& e) { return is_finished(e.id); });
    }
};

}  // namespace detail

namespace {

// Runs on the worker thread. The job (and everything it captured) is destroyed before the
// worker reports itself finished, so a finished worker holds nothing of its caller any more.
void run_job(const std::shared_ptr<detail::WorkersState>& state, std::uint64_t id, Workers::Job job,
             const WorkerLink& link) {
    try {
        job(link);
    } catch (const std::exception& e) {
        get_logger("tavrin.ui")->warn("a request worker failed: {}", e.what());
    } catch (...) {
        get_logger("tavrin.ui")->warn("a request worker failed");
    }
    job = nullptr;
    std::lock_guard lock(state->mutex);
    --state->running;
    state->finished.push_back(id);
    state->changed.notify_all();
}

}  // namespace

bool WorkerLink::post(std::function<void()> fn) const {
    // The lock spans the check and the queueing, so close() (under the same lock) cannot slip in
    // between: once it returns, no worker reaches the application object again.
    std::lock_guard lock(state_->mutex);
    if (!state_->open) return false;
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return false;
    return QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

bool WorkerLink::closed() const {
    std::lock_guard lock(state_->mutex);
    return !state_->open;
}

Workers::Workers() : state_(std::make_shared<detail::WorkersState>()) {}

Workers::~Workers() {
    close(std::chrono::milliseconds::max());
}

bool Workers::start(Job job) {
    reap_finished();
    std::lock_guard lock(state_->mutex);
    if (!state_->open) return false;
    const std::uint64_t id = state_->next_id++;
    ++state_->running;
    try {
        state_->threads.push_back(
            {id, std::thread(run_job, state_, id, std::move(job), WorkerLink(state_))});
    } catch (...) {
        --state_->running;
        throw;
    }
    return true;
}

std::size_t Workers::close(std::chrono::milliseconds wait) {
    std::vector<detail::WorkersState::Entry> threads;
    std::vector<std::uint64_t> finished;
    {
        std::unique_lock lock(state_->mutex);
        state_->open = false;
        // Only the workers still listed are waited for; ones left behind earlier stay so.
        const auto all_done = [&] { return state_->listed_all_finished(); };
        if (wait == std::chrono::milliseconds::max()) {
            state_->changed.wait(lock, all_done);
        } else {
            state_->changed.wait_for(lock, wait, all_done);
        }
        threads = std::move(state_->threads);
        state_->threads.clear();
        finished = std::move(state_->finished);
        state_->finished.clear();
    }
    std::size_t left = 0;
    for (auto& entry : threads) {
        if (std::find(finished.begin(), finished.end(), entry.id) != finished.end()) {
            entry.thread.join();
        } else {
            entry.thread.detach();
            ++left;
        }
    }
    if (left > 0) get_logger("tavrin.ui")->info("{} request(s) still running; not waiting", left);
    return left;
}

void Workers::reap_finished() {
    std::vector<std::thread> done;
    {
        std::lock_guard lock(state_->mutex);
        for (std::uint64_t id : state_->finished) {
            for (auto it = state_->threads.begin(); it != state_->threads.end(); ++it) {
                if (it->id == id) {
                    done.push_back(std::move(it->thread));
                    state_->threads.erase(it);
                    break;
                }
            }
        }
        state_->finished.clear();
    }
    for (auto& thread : done)
        thread.join();
}

std::size_t Workers::running() const {
    std::lock_guard lock(state_->mutex);
    return state_->running;
}

bool Workers::is_closed() const {
    std::lock_guard lock(state_->mutex);
    return !state_->open;
}

}  // namespace tavrin
