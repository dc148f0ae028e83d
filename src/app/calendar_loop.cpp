/*
 * Runs the calendar synchronisation as a repeated job on a Scheduler that belongs to the loop. The
 * job holds the calendar service by reference, so the service must outlive the loop.
 */
#include "app/calendar_loop.hpp"

#include "calendar/calendar_service.hpp"
#include "util/log.hpp"

namespace tavrin {

CalendarLoop::CalendarLoop(CalendarService& calendar, std::chrono::milliseconds first_delay,
                           std::chrono::milliseconds every)
    : scheduler_("tavrin.tray") {
    scheduler_.add("calendars", first_delay, every, [&calendar](std::stop_token stop) {
        // The stop request is looked at only here; sync_all does not receive the token.
        if (stop.stop_requested()) return;
        try {
            const CalendarSyncResult result = calendar.sync_all();
            if (!result.empty())
                get_logger("tavrin.tray")
                    ->info("calendar background sync: {}", sync_result_text(result));
        } catch (const std::exception& e) {
            get_logger("tavrin.tray")->warn("calendar background sync failed: {}", e.what());
        }
    });
    scheduler_.start();
}

CalendarLoop::~CalendarLoop() {
    stop();
}

void CalendarLoop::stop() {
    scheduler_.stop();
}

}  // namespace tavrin
