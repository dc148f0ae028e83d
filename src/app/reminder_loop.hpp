// The reminder loop: a tick every 20 seconds (the first after 20 seconds) until stopped, run as
// the one job of its own Scheduler.
#pragma once

#include <chrono>

#include "util/scheduler.hpp"

namespace tavrin {

class ReminderService;

inline constexpr std::chrono::seconds REMINDER_TICK_EVERY{20};

class ReminderLoop {
public:
    explicit ReminderLoop(ReminderService& reminders, std::chrono::milliseconds every = REMINDER_TICK_EVERY);
    ~ReminderLoop();  // stops and joins
    ReminderLoop(const ReminderLoop&) = delete;
    ReminderLoop& operator=(const ReminderLoop&) = delete;
    void stop();

private:
    Scheduler scheduler_;
};

}  // namespace tavrin
