/*
 * Checks the text an agenda service builds from stored events and tasks, and the rows it writes
 * back. Tests fill a store, pass in a fixed moment instead of reading the clock, and compare whole
 * strings, so wording, order and line breaks are all pinned. Sections contributed by other
 * subsystems are imitated by a small local type that can be told to fail. The expected texts are
 * English, which makes the display language shared state that has to be set before each test.
 */
#include <gtest/gtest.h>

#include "calendar/calendar_tables.hpp"
#include "commands/offers.hpp"
#include "db/store_fixture.hpp"
#include "i18n/locale.hpp"
#include "services/agenda.hpp"
#include "services/task_table.hpp"
#include "support/time_zone.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace {

using namespace std::chrono;

// Wednesday 11 March 2026, 14:37.
const local_seconds kNow = local_days{2026y / March / 11} + 14h + 37min;

class AgendaTest : public testing::StoreTest {
protected:
    void SetUp() override { set_locale("en"); }
    AgendaService agenda{*store};
};

TEST_F(AgendaTest, EmptyStore) {
    EXPECT_EQ(agenda.whats_next(kNow), "Your day looks clear — no upcoming meetings or open tasks.");
    EXPECT_EQ(agenda.assistant_context(kNow),
              "Your day looks clear — no upcoming meetings or open tasks.\nMeeting prep:\n"
              "No upcoming meetings on your Tavrin calendar.");
    EXPECT_EQ(agenda.list_tasks_text(), "You have no open tasks.");
}

TEST_F(AgendaTest, WhatsNextListsThreeEventsAndThreeTasks) {
    // Six meetings one day apart, the first an hour after kNow: i = 0 gives Wednesday 15:37 and i
    // = 1 gives Thursday 15:37. Only the first three may be listed.
    for (int i = 0; i < 6; ++i)
        add_event(*store, "Meeting " + std::to_string(i), format_local(kNow + hours{1 + i * 24}));
    add_event(*store, "Yesterday", "2026-03-10T09:00:00");
    add_event(*store, "Odd", "next tuesday");  // sorts after every ISO date
    add_task(*store, "Send proposal", "2026-03-12T15:00:00");
    add_task(*store, "Undated");
    // The two views differ on purpose: this one prints a due time exactly as stored, while
    // list_tasks_text turns it into a weekday and clock time.
    EXPECT_EQ(agenda.whats_next(kNow),
              "Here's what's next:\n"
              "• Wed 03:37 PM — Meeting 0\n"
              "• Thu 03:37 PM — Meeting 1\n"
              "• Fri 03:37 PM — Meeting 2\n"
              "Open tasks:\n"
              "• Send proposal(due 2026-03-12T15:00:00)\n"
              "• Undated");
    EXPECT_EQ(agenda.list_tasks_text(), "Open tasks:\n• Send proposal — due Thu 03:00 PM\n• Undated");
}

TEST_F(AgendaTest, UnreadableTimesAreShownAsStored) {
    add_event(*store, "Odd", "sometime soon");
    add_task(*store, "Odd task", "later");
    EXPECT_EQ(agenda.whats_next(kNow), "Here's what's next:\n• sometime soon — Odd\nOpen tasks:\n• Odd task(due later)");
    EXPECT_EQ(agenda.list_tasks_text(), "Open tasks:\n• Odd task — due later");
    // The first two lines take 38 characters, so the cut at 40 shows that "Prep" follows directly,
    // with no "(in …)" remark after a time that cannot be read.
    EXPECT_EQ(agenda.next_meeting_brief(kNow).substr(0, 40), "Next meeting: Odd\nWhen: sometime soon\nPr");
}

TEST_F(AgendaTest, MeetingBriefRemarks) {
    // The wording changes at one hour: 45 minutes is given in minutes, 60 becomes "1h 0m", and 135
    // becomes "2h 15m". A meeting that starts exactly now still counts as the next one.
    struct Case {
        minutes until;
        std::string when_line;
    } cases[] = {
        {135min, "When: Wednesday 04:52 PM (in 2h 15m)"},
        {45min, "When: Wednesday 03:22 PM (in 45 minutes)"},
        {60min, "When: Wednesday 03:37 PM (in 1h 0m)"},
        {0min, "When: Wednesday 02:37 PM (in 0 minutes)"},
    };
    for (const auto& c : cases) {
        // Each case gets its own store, since an earlier case's meeting would otherwise compete to
        // be the next one.
        testing::TempDir dir;
        Store s(dir / "t.db");
        add_event(s, "Review", format_local(kNow + c.until));
        AgendaService a(s);
        auto brief = a.next_meeting_brief(kNow);
        // The surrounding newlines make this match a complete line, not just part of one.
        EXPECT_NE(brief.find("\n" + c.when_line + "\n"), std::string::npos) << brief;
    }
}

// Other subsystems add sections to the meeting brief and parts to the day's context, in the
// order given; one that fails is left out and the rest stay.
TEST_F(AgendaTest, BriefAndContextCarryTheSectionsOthersAdd) {
    // Stands in for both kinds of section. An empty list makes it throw, and the event it was
    // handed is recorded before that.
    struct Lines : BriefSection, DayContextSection {
        std::vector<std::string> lines;
        BriefEvent seen;
        explicit Lines(std::vector<std::string> l) : lines(std::move(l)) {}
        std::vector<std::string> brief_lines(const BriefEvent& event) override {
            seen = event;
            if (lines.empty()) throw std::runtime_error("unreadable");
            return lines;
        }
        std::vector<std::string> context_lines() override {
            if (lines.empty()) throw std::runtime_error("unreadable");
            return lines;
        }
    };
    add_event(*store, "Sync with jordan", "2026-03-11T16:00:00", std::nullopt, "local", "", "Room 4",
              "Bring the Acme numbers");
    // The failing section sits between two working ones, so the brief must carry on past it and
    // not merely keep what came before.
    Lines people({"Related contacts:", "• Jordan Lee"}), broken({}), docs({"Related docs:", "• notes.txt"});
    EXPECT_EQ(agenda.next_meeting_brief(kNow, {&people, &broken, &docs}),
              "Next meeting: Sync with jordan\n"
              "When: Wednesday 04:00 PM (in 1h 23m)\n"
              "Location: Room 4\n"
              "Notes: Bring the Acme numbers\n"
              "Related contacts:\n"
              "• Jordan Lee\n"
              "Related docs:\n"
              "• notes.txt\n"
              "Prep tips: review goals, open related docs, and jot 2–3 talking points before you join.");
    EXPECT_EQ(people.seen.title, "Sync with jordan");
    EXPECT_EQ(people.seen.notes, "Bring the Acme numbers");
    EXPECT_EQ(people.seen.location, "Room 4");
    Lines trips({"Trips on file:", "- Lisbon (dates TBD)"});
    // The first list is for the meeting brief and the second for the day's context; here only the
    // latter has entries, with the failing one first.
    const std::string context = agenda.assistant_context(kNow, {}, {&broken, &trips});
    EXPECT_EQ(context.substr(context.find("Prep tips")),
              "Prep tips: review goals, open related docs, and jot 2–3 talking points before you "
              "join.\nTrips on file:\n- Lisbon (dates TBD)");
}

TEST_F(AgendaTest, Writes) {
    // No end time is given, so the stored end is one hour after the start: 14:37:30 becomes
    // 15:37:30. Reminders get their default as well.
    auto id = agenda.add_appointment("Lunch with Sam", kNow + 30s, std::nullopt, "", "Cafe");
    auto e = get_event(*store, id);
    EXPECT_EQ(e->starts_at, "2026-03-11T14:37:30");
    EXPECT_EQ(e->ends_at, "2026-03-11T15:37:30");
    EXPECT_EQ(e->source, "local");
    EXPECT_EQ(e->remind_minutes, "[15,5]");

    auto task = agenda.add_task("Call Jordan", kNow);
    EXPECT_EQ(get_task(*store, task)->due_at, "2026-03-11T14:37:00");
    // The request is longer than the title and in lower case, yet it matches, and the stored title
    // is returned. Repeating it finds nothing because the task is no longer open.
    EXPECT_EQ(agenda.complete_task("call jordan about it"), "Call Jordan");
    EXPECT_EQ(agenda.complete_task("call jordan"), std::nullopt);
}

TEST_F(AgendaTest, HeadingsFollowTheDisplayLanguage) {
    set_locale("de");
    // Only a difference from the English text is required, so changes to the translation do not
    // break this test.
    EXPECT_NE(agenda.whats_next(kNow), "Your day looks clear — no upcoming meetings or open tasks.");
    // Puts English back for tests in the same process that do not go through this fixture.
    set_locale("en");
}

}  // namespace
}  // namespace tavrin
