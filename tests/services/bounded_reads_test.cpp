// The reads that run on every reminder tick and every "what's next" cost what they show or fire,
// not what is stored: the same requests on a household with years of tasks and events and on a
// small one must make SQLite do the same work.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "calendar/calendar_tables.hpp"
#include "db/store.hpp"
#include "i18n/locale.hpp"
#include "services/agenda.hpp"
#include "services/reminders.hpp"
#include "services/task_table.hpp"
#include "support/statement_steps.hpp"
#include "support/temp_dir.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace {

using namespace std::chrono;

const local_seconds kNow = local_days{2026y / March / 11} + 14h + 37min;
const local_seconds kTomorrow = floor<days>(kNow) + days{1};

// `n` each of: overdue open tasks (spread over the past years), finished tasks, tasks without a
// due time, tasks and events from two months ahead, past events. The same few things tomorrow
// in every household, so that what the requests show is the same.
struct Household {
    testing::TempDir dir;
    std::unique_ptr<Store> store = std::make_unique<Store>(dir / "tavrin.db");
    QuietHours quiet{*store};
    int fired = 0;
    ReminderService reminders{*store, quiet, [this](const ReminderFire&) { ++fired; }};
    AgendaService agenda{*store};

    explicit Household(int n) {
        {
            auto lock = store->lock();
            store->connection().exec("BEGIN");
            for (int i = 0; i < n; ++i) {
                add_task(*store, fmt::format("overdue {}", i), format_local(kNow - minutes{37 * (i + 1) + 1440 * 3}));
                complete_task(*store, add_task(*store, fmt::format("done {}", i), format_local(kNow - hours{i})));
                add_task(*store, fmt::format("someday {}", i));
                add_task(*store, fmt::format("later {}", i), format_local(kNow + days{60} + hours{i}));
                add_event(*store, fmt::format("past {}", i), format_local(kNow - hours{1 + i}));
                add_event(*store, fmt::format("ahead {}", i), format_local(kNow + days{60} + hours{i}));
            }
            for (int i = 0; i < 3; ++i) {
                add_task(*store, fmt::format("tomorrow's task {}", i), format_local(kTomorrow + hours{9 + i}));
                add_event(*store, fmt::format("tomorrow's event {}", i), format_local(kTomorrow + hours{10 + i}));
            }
            store->connection().exec("COMMIT");
        }
        reminders.tick(kNow);  // the first tick of the run settles every overdue task once
    }

    // SQLite's steps for one request.
    std::int64_t steps(const std::function<void()>& request) {
        testing::StatementSteps counter(store->connection());
        request();
        return counter.take();
    }
};

TEST(BoundedReads, TickAndAgendaCostTheSameWithYearsOfRecords) {
    set_locale("en");
    Household small(20), large(4000);
    EXPECT_EQ(small.fired, large.fired);

    struct Request {
        const char* name;
        std::function<void(Household&)> run;
    };
    const Request requests[] = {
        {"a reminder tick", [](Household& h) { h.reminders.tick(kNow + minutes{1}); }},
        {"what's next", [](Household& h) { h.agenda.whats_next(kNow); }},
        {"list tasks", [](Household& h) { h.agenda.list_tasks_text(10); }},
        {"tasks for tomorrow", [](Household& h) { h.agenda.tasks_due_text(kTomorrow); }},
        {"tomorrow's calendar",
         [](Household& h) { h.agenda.calendar_text(kTomorrow, kTomorrow + days{1}, "tomorrow", true); }},
    };
    for (const Request& request : requests) {
        const std::int64_t few = small.steps([&] { request.run(small); });
        const std::int64_t many = large.steps([&] { request.run(large); });
        EXPECT_GT(few, 0) << request.name;
        EXPECT_LE(many, few + few / 10) << request.name << ": " << few << " steps with 20 of each record, "
                                        << many << " with 4000";
    }
    // And they show what they should.
    EXPECT_NE(large.agenda.tasks_due_text(kTomorrow).find("tomorrow's task 2"), std::string::npos);
    EXPECT_NE(large.agenda.calendar_text(kTomorrow, kTomorrow + days{1}, "tomorrow", true).find("tomorrow's task 0"),
              std::string::npos);
}

}  // namespace
}  // namespace tavrin
