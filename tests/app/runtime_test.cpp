#include <gtest/gtest.h>

#include "app/runtime_internals.hpp"
#include "brain/local_llm.hpp"
#include "calendar/calendar_tables.hpp"
#include "db/store.hpp"
#include "i18n/locale.hpp"
#include "mail/mail_service.hpp"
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
    EXPECT_EQ(runtime.locale(), "de");
    EXPECT_EQ(get_locale(), "de");
    EXPECT_EQ(RuntimeInternals::local_llm(runtime).model(), "qwen2.5:0.5b");  // the settings row wins
    set_locale("en");
    runtime.close();
}

// The runtime hands its one calendar service to the local engine: scheduling goes through it.
TEST(Runtime, SchedulingGoesThroughTheCalendarService) {
    TempDir dir;
    Runtime runtime(settings_in(dir));
    const std::string reply = runtime.terminal().ask("schedule lunch with Sam tomorrow at 12pm");
    EXPECT_EQ(reply, "Scheduled: lunch with Sam. Saved locally #1 (no cloud calendar connected). Connect "
                     "Google/Outlook to write remotely.");
    EXPECT_EQ(get_event(RuntimeInternals::store(runtime), 1)->source, "local");
    runtime.close();
}

// The mail service takes the place of the commands that said it was unavailable; with nothing
// connected the inbox says so, and sending names each provider's reason.
TEST(Runtime, MailCommandsReachTheMailService) {
    TempDir dir;
    Runtime runtime(settings_in(dir));
    const TerminalBackend terminal = runtime.terminal();
    EXPECT_EQ(terminal.ask("check inbox"), MAIL_NOT_CONNECTED);
    EXPECT_EQ(terminal.ask("send email to sam@example.com subject Hi body Hello"),
              "Send failed: Could not send email — Gmail: not connected; Outlook Graph: not connected");
    runtime.close();
}

TEST(Runtime, ReminderFiringsReachTheListenersWithTheirMessage) {
    TempDir dir;
    Runtime runtime(settings_in(dir));
    set_locale("en");
    std::vector<std::string> messages;
    const TerminalBackend terminal = runtime.terminal();
    terminal.add_reminder_listener([&](const ReminderFire&, const std::string& m) { messages.push_back(m); });
    terminal.add_reminder_listener([](const ReminderFire&, const std::string&) { throw std::runtime_error("no bus"); });

    add_task(RuntimeInternals::store(runtime), "Send proposal", "2026-03-11T14:00:00");
    add_event(RuntimeInternals::store(runtime), "Standup", "2026-03-11T14:15:00", std::nullopt, "local", "", "", "", std::vector<int>{15});
    auto fired = RuntimeInternals::reminders(runtime).tick(local_days{2026y / March / 11} + 14h);
    EXPECT_EQ(fired.size(), 2u);
    EXPECT_EQ(messages, (std::vector<std::string>{"In 15 minutes: Standup", "Follow-up due: Send proposal"}));
    runtime.close();
}

}  // namespace
}  // namespace tavrin
