#include "app/reminder_loop.hpp"

#include "services/reminders.hpp"
#include "util/log.hpp"

namespace tavrin {

ReminderLoop::ReminderLoop(ReminderService& reminders, std::chrono::milliseconds every)
    : reminders_(reminders), every_(every), thread_([this](std::stop_token stop) { run(stop); }) {}

ReminderLoop::~ReminderLoop() { stop(); }

void ReminderLoop::stop() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
}

void ReminderLoop::run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        if (wake_.wait_for(lock, stop, every_, [] { return false; }) || stop.stop_requested()) break;
        lock.unlock();
        try {
            reminders_.tick();
        } catch (const std::exception& e) {
            get_logger("tavrin.tray")->warn("reminder tick failed: {}", e.what());
        }
        lock.lock();
    }
}

}  // namespace tavrin
