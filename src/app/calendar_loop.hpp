// The calendars' background synchronisation: sync_all of the calendar service 15 seconds after
// start, then every CALENDAR_SYNC_EVERY_S, as the one job of its own Scheduler.
#pragma once

#include <chrono>

#include "util/scheduler.hpp"

namespace tavrin {

class CalendarService;

inline constexpr std::chrono::seconds CALENDAR_SYNC_FIRST{15};
inline constexpr std::chrono::seconds CALENDAR_SYNC_EVERY_S{1800};

class CalendarLoop {
  public:
    explicit CalendarLoop(CalendarService& calendar,
                          std::chrono::milliseconds first_delay = CALENDAR_SYNC_FIRST,
                          std::chrono::milliseconds every = CALENDAR_SYNC_EVERY_S);
    ~CalendarLoop();  // stops and joins
    CalendarLoop(const CalendarLoop&) = delete;
    CalendarLoop& operator=(const CalendarLoop&) = delete;
    void stop();

  private:
    Scheduler scheduler_;
};

}  // namespace tavrin
