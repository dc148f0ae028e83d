/*
 * Ticks the reminder service from a scheduler job that starts with the object and ends with stop
 * or destruction.
 */
#include "app/reminder_loop.hpp"

#include "services/reminders.hpp"
#include "util/log.hpp"

namespace tavrin {

ReminderLoop::ReminderLoop(ReminderService& reminders, std::chrono::milliseconds every) : scheduler_("tavrin.tray") {
    // The job holds `reminders` by reference, so the service must outlive this loop.
    scheduler_.add("reminders", every, every, [&reminders](std::stop_token) {
        try {
            reminders.tick();
        } catch (const std::exception& e) {
            get_logger("tavrin.tray")->warn("reminder tick failed: {}", e.what());
        }
    });
    scheduler_.start();
}

ReminderLoop::~ReminderLoop() { stop(); }

void ReminderLoop::stop() { scheduler_.stop(); }

}  // namespace tavrin
