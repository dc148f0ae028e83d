// The reminder loop: a tick every 20 seconds (the first after 20 seconds) until stopped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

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
    void run(std::stop_token stop);

    ReminderService& reminders_;
    std::chrono::milliseconds every_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::jthread thread_;
};

}  // namespace tavrin
