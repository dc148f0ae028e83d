#include <gtest/gtest.h>

#include "app/runtime.hpp"
#include "brain/local_brain.hpp"
#include "brain/local_llm.hpp"
#include "brain/router.hpp"
#include "calendar/calendar_service.hpp"
#include "calendar/calendar_tables.hpp"
#include "db/store.hpp"
#include "i18n/locale.hpp"
#include "services/reminders.hpp"
#include "services/task_table.hpp"
#include "support/temp_dir.hpp"

namespace tavrin {
namespace {

using namespace std::chrono;
using testing::TempDir;

Settings settings_in(const TempDir& dir) {
    Settings s;
    s.data_dir = dir / "data";
    s.ensure_dirs();
    return s;
}

TEST(Runtime, BuildsTheServicesAndAppliesTheStoredLanguage) {
    TempDir dir;
    {
        Store seed(settings_in(dir).db_path());
        seed.set_setting("ui_locale", "de");
        seed.set_setting("local_llm_model", "qwen2.5:0.5b");
    }
    Runtime runtime(settings_in(dir));
    EXPECT_EQ(runtime.locale, "de");
    EXPECT_EQ(get_locale(), "de");
    EXPECT_EQ(runtime.local_llm->model(), "qwen2.5:0.5b");  // the settings row wins
    set_locale("en");
    runtime.close();
}

// The runtime hands its one calendar service to the local engine: scheduling goes through it.
TEST(Runtime, SchedulingGoesThroughTheCalendarService) {
    TempDir dir;
    Runtime runtime(settings_in(dir));
    ASSERT_NE(runtime.calendar, nullptr);
    const std::string reply = runtime.local_brain->reply("schedule lunch with Sam tomorrow at 12pm");
    EXPECT_EQ(reply, "Scheduled: lunch with Sam. Saved locally #1 (no cloud calendar connected). Connect "
                     "Google/Outlook to write remotely.");
    EXPECT_EQ(get_event(*runtime.store, 1)->source, "local");
    runtime.close();
}

// The mail service takes the place of the commands that said it was unavailable; with nothing
// connected the inbox says so, and sending names each provider's reason.
TEST(Runtime, MailCommandsReachTheMailService) {
    TempDir dir;
    Runtime runtime(settings_in(dir));
    ASSERT_NE(runtime.mail, nullptr);
    EXPECT_EQ(runtime.brain->ask("check inbox"),
              "No connected mail sources returned messages.\n"
              "Open Workspace → Connect Google or Outlook 365 / desktop, then try again.\n"
              "(Google needs a fresh Connect for Gmail scopes.)");
    EXPECT_EQ(runtime.brain->ask("send email to sam@example.com subject Hi body Hello"),
              "Send failed: Could not send email — Gmail: not connected; Outlook Graph: not connected; "
              "outlook_com: COM automation support is required for Outlook desktop mail.");
    runtime.close();
}

TEST(Runtime, ReminderFiringsReachTheListenersWithTheirMessage) {
    TempDir dir;
    Runtime runtime(settings_in(dir));
    set_locale("en");
    std::vector<std::string> messages;
    runtime.add_reminder_listener([&](const ReminderFire&, const std::string& m) { messages.push_back(m); });
    runtime.add_reminder_listener([](const ReminderFire&, const std::string&) { throw std::runtime_error("no bus"); });

    add_task(*runtime.store, "Send proposal", "2026-03-11T14:00:00");
    add_event(*runtime.store, "Standup", "2026-03-11T14:15:00", std::nullopt, "local", "", "", "", std::vector<int>{15});
    auto fired = runtime.reminders->tick(local_days{2026y / March / 11} + 14h);
    EXPECT_EQ(fired.size(), 2u);
    EXPECT_EQ(messages, (std::vector<std::string>{"In 15 minutes: Standup", "Follow-up due: Send proposal"}));
    runtime.close();
}

}  // namespace
}  // namespace tavrin
