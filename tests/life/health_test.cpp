/*
 * Runs everyday sentences through HealthService::parse_and_handle and compares the reply and the
 * rows left in four places: health log, medications, to-dos and calendar. Medications with a
 * schedule also lead to a reminder to-do, and appointments become events or follow-up to-dos; both
 * need an AgendaService, and one test shows what remains without it. Sentences are dated by the
 * kNow passed in, while log entries are stamped by the store's own clock, which the summary test
 * pins. Later tests cover repeated medications, doses, long titles and the limits of the summary.
 */
#include <gtest/gtest.h>

#include "calendar/calendar_tables.hpp"
#include "life/health.hpp"
#include "life/life_fixture.hpp"
#include "life/life_tables.hpp"
#include "services/agenda.hpp"
#include "services/task_table.hpp"
#include "util/text.hpp"

namespace tavrin {
namespace {

using namespace std::chrono;
using testing::kDisclaimer;
using testing::kNow;
using testing::LifeStoreTest;

// Builds the usual confirmation, with the disclaimer on a line of its own. The full stop is added
// here, so head must not end with one.
std::string recorded(const std::string& head) {
    return head + ".\n" + kDisclaimer;
}
// The water reply differs from the others: the disclaimer follows on the same line, and “(es)” is
// added to whatever the unit is, so “500.0 ml” reads “500.0 ml(es)”.
std::string water_reply(const std::string& amount_unit) {
    return "Logged water: " + amount_unit + "(es). " + kDisclaimer;
}

// What a sentence leaves in the store, as short texts.
struct Effects {
    // Amounts go through std::to_string, which prints six decimals: 2 glasses give
    // “water|Water|2.000000|glass”. A missing amount is “-”, so “gym” gives “workout|gym|-|” and
    // stays distinct from an amount of zero.
    std::vector<std::string> entries;      // "kind|title|amount|unit"
    std::vector<std::string> medications;  // "name|schedule"
    std::vector<std::string> tasks;        // "title @ due"
    std::vector<std::string> events;       // "title @ start–end"
};

// Flattens the store into strings so that a whole outcome can be written as one row of the table
// and a mismatch prints readably.
Effects effects_of(Store& store) {
    Effects e;
    for (const HealthEntry& h : list_health_entries(store, 30))
        e.entries.push_back(h.kind + "|" + h.title + "|" +
                            (h.amount ? std::to_string(*h.amount) : "-") + "|" + h.unit);
    for (const Medication& m : list_medications(store))
        e.medications.push_back(m.name + "|" + m.schedule);
    for (const Task& t : open_tasks(store))
        e.tasks.push_back(t.title + " @ " + t.due_at.value_or("-"));
    // The start bound lies decades before kNow, so it can't hide an event that was put on the
    // wrong day.
    for (const Event& ev : upcoming_events(store, "2000-01-01T00:00:00", 10))
        e.events.push_back(ev.title + " @ " + ev.starts_at + "–" + ev.ends_at.value_or("-"));
    return e;
}

// One sentence with its reply and everything it may write. The lists in after stand in the order
// entries, medications, tasks, events, and {} means that nothing at all is stored.
struct HealthCase {
    std::string said;
    std::optional<std::string> reply;
    Effects after;
};

class HealthSentences : public LifeStoreTest {};

// The first reminder falls on the day after kNow even if the hour is still ahead today: kNow is
// 14:37 on 11 March, yet “every night” gives 2026-03-12T20:00. Without a schedule, as with
// ibuprofen, there is no reminder.
TEST_F(HealthSentences, Table) {
    // Workout lengths are stored in minutes, so “2 hrs of yoga” becomes 120, while the title keeps
    // the words as typed. “ran 0 min” stores 0 but its reply drops the bracketed length. An
    // appointment with a time becomes a one-hour event, 15:00 to 16:00 for the dentist; without a
    // time it becomes a to-do with no due time.
    const HealthCase cases[] = {
        // Medications.
        {"add medication vitamin D morning",
         recorded("Saved medication: vitamin D (morning)"),
         {{}, {"vitamin D|morning"}, {"Take medication: vitamin D @ 2026-03-12T09:00:00"}, {}}},
        {"medication fish oil daily at 8am",
         recorded("Saved medication: fish oil daily (at 8am)"),
         {{},
          {"fish oil daily|at 8am"},
          {"Take medication: fish oil daily @ 2026-03-12T08:00:00"},
          {}}},
        {"Add Medication magnesium every night",
         recorded("Saved medication: magnesium (every night)"),
         {{}, {"magnesium|every night"}, {"Take medication: magnesium @ 2026-03-12T20:00:00"}, {}}},
        {"add medicine ibuprofen",
         recorded("Saved medication: ibuprofen"),
         {{}, {"ibuprofen|"}, {}, {}}},
        {"medication zinc", recorded("Saved medication: zinc"), {{}, {"zinc|"}, {}, {}}},
        {"add medication morning",
         "Which medication? e.g. “add medication vitamin D morning”.",
         {}},
        {"add medication", "Which medication? e.g. “add medication vitamin D morning”.", {}},
        // Water.
        {"drank 2 glasses of water",
         water_reply("2.0 glass"),
         {{"water|Water|2.000000|glass"}, {}, {}, {}}},
        {"log water", water_reply("1.0 glass"), {{"water|Water|1.000000|glass"}, {}, {}, {}}},
        {"drank 500 ml", water_reply("500.0 ml"), {{"water|Water|500.000000|ml"}, {}, {}, {}}},
        {"Drink 2.5 cups", water_reply("2.5 cup"), {{"water|Water|2.500000|cup"}, {}, {}, {}}},
        {"hydrate 12oz", water_reply("12.0 oz"), {{"water|Water|12.000000|oz"}, {}, {}, {}}},
        {"water 3", water_reply("3.0 glass"), {{"water|Water|3.000000|glass"}, {}, {}, {}}},
        // Water is logged when it is drunk; watering the plants is not.
        {"water the plants", std::nullopt, {}},
        // Workouts.
        {"log workout 1 hour run",
         recorded("Logged workout: 1 hour run (60 min)"),
         {{"workout|1 hour run|60.000000|min"}, {}, {}, {}}},
        {"walked 30 minutes",
         recorded("Logged workout: walked 30 minutes (30 min)"),
         {{"workout|walked 30 minutes|30.000000|min"}, {}, {}, {}}},
        {"gym", recorded("Logged workout: gym"), {{"workout|gym|-|"}, {}, {}, {}}},
        {"log workout", recorded("Logged workout: Workout"), {{"workout|Workout|-|"}, {}, {}, {}}},
        {"Exercise 2 hrs of yoga",
         recorded("Logged workout: 2 hrs of yoga (120 min)"),
         {{"workout|2 hrs of yoga|120.000000|min"}, {}, {}, {}}},
        {"ran 0 min",
         recorded("Logged workout: ran 0 min"),
         {{"workout|ran 0 min|0.000000|min"}, {}, {}, {}}},
        // Symptoms.
        {"i'm feeling tired", recorded("Logged: tired"), {{"symptom|tired|-|"}, {}, {}, {}}},
        {"I am feeling Dizzy", recorded("Logged: Dizzy"), {{"symptom|Dizzy|-|"}, {}, {}, {}}},
        {"I feel a headache after lunch",
         recorded("Logged: a headache after lunch"),
         {{"symptom|a headache after lunch|-|"}, {}, {}, {}}},
        {"log symptom sore throat",
         recorded("Logged: sore throat"),
         {{"symptom|sore throat|-|"}, {}, {}, {}}},
        {"log symptom", recorded("Logged: log symptom"), {{"symptom|log symptom|-|"}, {}, {}, {}}},
        // Appointments.
        {"schedule dentist appointment friday 3pm",
         "Scheduled: Dentist appointment — Fri Mar 13 · 03:00 PM.\n" + std::string(kDisclaimer),
         {{}, {}, {}, {"Dentist appointment @ 2026-03-13T15:00:00–2026-03-13T16:00:00"}}},
        {"remind me about my annual physical tomorrow at 10am",
         "Scheduled: Doctor appointment — Thu Mar 12 · 10:00 AM.\n" + std::string(kDisclaimer),
         {{}, {}, {}, {"Doctor appointment @ 2026-03-12T10:00:00–2026-03-12T11:00:00"}}},
        {"doctor appointment",
         "Added follow-up: Doctor appointment. Add a time for a calendar block.\n" +
             std::string(kDisclaimer),
         {{}, {}, {"Doctor appointment @ -"}, {}}},
        {"book a checkup appointment",
         "Added follow-up: Health appointment. Add a time for a calendar block.\n" +
             std::string(kDisclaimer),
         {{}, {}, {"Health appointment @ -"}, {}}},
        // Not health commands.
        {"dentist", std::nullopt, {}},
        {"add med zinc", std::nullopt, {}},
        {"my doctor said hello", std::nullopt, {}},
        {"hello", std::nullopt, {}},
        {"", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        // A new directory and database for each row, so that effects_of sees only what this one
        // sentence wrote. The directory comes first because it has to outlive the store.
        testing::TempDir dir;
        Store store(dir / "t.db");
        // Declared before the service that is given its address, so it is still alive when that
        // service is destroyed.
        AgendaService agenda(store);
        HealthService health(store, &agenda);
        EXPECT_EQ(health.parse_and_handle(c.said, kNow), c.reply) << c.said;
        Effects e = effects_of(store);
        // All four lists are compared for each row, so a sentence that writes to the wrong place
        // as well as the right one fails too.
        EXPECT_EQ(e.entries, c.after.entries) << c.said;
        EXPECT_EQ(e.medications, c.after.medications) << c.said;
        EXPECT_EQ(e.tasks, c.after.tasks) << c.said;
        EXPECT_EQ(e.events, c.after.events) << c.said;
    }
}

TEST_F(HealthSentences, AppointmentKeepsTheSentenceAsNotes) {
    AgendaService agenda(*store);
    HealthService health(*store, agenda);
    health.parse_and_handle("schedule dentist appointment friday 3pm", kNow);
    auto events = upcoming_events(*store, "2026-03-01T00:00:00");
    ASSERT_EQ(events.size(), 1u);
    // The title is only the generic “Dentist appointment”; the words the user typed survive in the
    // notes.
    EXPECT_EQ(events[0].notes, "schedule dentist appointment friday 3pm");
    EXPECT_EQ(events[0].source, "local");
}

// Medication names are matched without regard to case. Adding “Vitamin d” again finds the existing
// row, whose spelling and schedule stay as they were, while the reply repeats the new spelling.
TEST_F(HealthSentences, MedicationUpsertKeepsTheSchedule) {
    AgendaService agenda(*store);
    HealthService health(*store, &agenda);
    health.parse_and_handle("add medication vitamin D morning", kNow);
    EXPECT_EQ(health.parse_and_handle("add medication Vitamin d", kNow),
              recorded("Saved medication: Vitamin d"));
    auto meds = list_medications(*store);
    ASSERT_EQ(meds.size(), 1u);
    EXPECT_EQ(meds[0].name, "vitamin D");
    EXPECT_EQ(meds[0].schedule, "morning");
    EXPECT_EQ(open_tasks(*store).size(), 1u);  // only the first intake reminder
}

// A medicine taken before it is on file is named with how to add it, and nothing is written;
// words for other things taken are left alone. A dose closes that day's reminder to take it.
TEST_F(HealthSentences, DosesOfMedicinesNotOnFileAndTheDaysReminder) {
    AgendaService agenda(*store);
    HealthService health(*store, &agenda);
    // With no medication stored, the general word “pills” gets the general hint. The next sentence
    // names a medicine, so its reply quotes that name as typed.
    EXPECT_EQ(health.parse_and_handle("took my pills", kNow),
              "No medication is on file yet. Add one with “add medication vitamin D morning” (its "
              "name, then when you take it).");
    EXPECT_EQ(health.parse_and_handle("Took my Vitamin D", kNow),
              "No medication called “Vitamin D” is on file. Add it with “add medication Vitamin D "
              "morning” (its name, then when you take it); after that, “took my Vitamin D” logs "
              "each dose.");
    EXPECT_EQ(health.parse_and_handle("I took the bus", kNow), std::nullopt);
    EXPECT_EQ(health.parse_and_handle("had my lunch", kNow), std::nullopt);
    // Neither the two hints nor the two unrelated sentences may have logged a dose.
    EXPECT_TRUE(list_health_entries(*store, 10).empty());

    health.parse_and_handle("add medication vitamin D morning", kNow);  // its reminder: tomorrow
    // Adds a reminder for today at 20:00 beside the one for tomorrow at 09:00. The titles are the
    // same, so only the due day tells them apart.
    add_task(*store, "Take medication: vitamin D",
                                format_local(floor<days>(kNow) + 20h));
    // The sentence names no medicine, yet the log names the one on file. rfind with position 0
    // tests for a prefix, and value_or turns a missing reply into a failed check instead of an
    // exception.
    EXPECT_EQ(health.parse_and_handle("took my pills", kNow).value_or("").rfind("Logged: took vitamin D", 0), 0u);
    std::vector<std::string> open;
    for (const Task& t : open_tasks(*store)) open.push_back(t.title + " @ " + t.due_at.value_or("-"));
    ASSERT_EQ(open.size(), 1u) << "today's reminder is done, tomorrow's stays";
    // One reminder is left and it is not today's, so the dose closed the right one.
    EXPECT_NE(open[0], "Take medication: vitamin D @ " + format_local(floor<days>(kNow) + 20h));
    // With vitamin D on file, a different name must still be turned down rather than counted as a
    // dose of it.
    EXPECT_EQ(health.parse_and_handle("took my magnesium", kNow),
              "No medication called “magnesium” is on file. Add it with “add medication magnesium "
              "morning” (its name, then when you take it); after that, “took my magnesium” logs "
              "each dose.");
}

// Without an agenda an appointment sentence is left unanswered, since there is nowhere to put it.
// A medication is still saved with the usual reply, but no reminder is made.
TEST_F(HealthSentences, WithoutAnAgenda) {
    HealthService health(*store);
    EXPECT_EQ(health.parse_and_handle("schedule dentist appointment friday 3pm", kNow),
              std::nullopt);
    EXPECT_EQ(health.parse_and_handle("add medication vitamin D morning", kNow),
              recorded("Saved medication: vitamin D (morning)"));
    EXPECT_TRUE(open_tasks(*store).empty());
    EXPECT_EQ(list_medications(*store).size(), 1u);
}

// Replies repeat the full text; only the stored title is shortened, to 120 characters for a
// workout and 160 for a symptom.
TEST_F(HealthSentences, LongTitlesAreCutInTheLogOnly) {
    AgendaService agenda(*store);
    HealthService health(*store, &agenda);
    std::string workout = "log workout " + std::string(130, 'w');
    EXPECT_EQ(health.parse_and_handle(workout, kNow),
              recorded("Logged workout: " + std::string(130, 'w')));
    // The two-byte é shows that the cut counts characters, not bytes. 100 + 1 + 59 makes 160
    // characters; a cut at 160 bytes would keep only 58 of the b's.
    std::string symptom = "symptom " + std::string(100, 'a') + "é" + std::string(100, 'b');
    // substr(8) drops the leading “symptom ”, which is seven letters and a space.
    EXPECT_EQ(health.parse_and_handle(symptom, kNow), recorded("Logged: " + symptom.substr(8)));
    auto entries = list_health_entries(*store);
    ASSERT_EQ(entries.size(), 2u);
    // Entries come back newest first, so the symptom logged second is at index 0 and the workout
    // at index 1.
    EXPECT_EQ(utf8_length(entries[0].title), 160u);
    EXPECT_EQ(entries[0].title, std::string(100, 'a') + "é" + std::string(59, 'b'));
    EXPECT_EQ(entries[1].title, std::string(120, 'w'));
}

TEST_F(HealthSentences, Summary) {
    AgendaService agenda(*store);
    HealthService health(*store, &agenda);
    // Both forms of the summary start with this: the heading, the disclaimer and a blank line.
    const std::string head =
        std::string("Health snapshot (on this device):\n") + kDisclaimer + "\n\n";
    for (const char* said : {"show meds", "my health", "health summary please", "show health",
                             "health log", "my medications", "list medications", "list meds"})
        EXPECT_EQ(health.parse_and_handle(said, kNow),
                  head + "No medications on file. Try: “add medication vitamin D morning”.")
            << said;

    health.parse_and_handle("add medication vitamin D morning", kNow);
    // Added second but listed first below, because medications are sorted by name.
    health.parse_and_handle("add medicine aspirin", kNow);
    // The store's clock stamps the entries, not the kNow handed to parse_and_handle. Moving it a
    // minute before each entry gives every one its own known stamp and a definite order.
    pin_clock(*store, kNow + 1min);
    health.parse_and_handle("drank 2 glasses", kNow);
    pin_clock(*store, kNow + 2min);
    health.parse_and_handle("log workout 30 min", kNow);
    pin_clock(*store, kNow + 3min);
    health.parse_and_handle("log symptom cough", kNow);
    // kNow is local time while the summary prints UTC, so the expected stamps are converted before
    // they are formatted.
    const std::string stamp1 = utc_stamp(Clock::time_point(to_utc(kNow + 1min)));
    const std::string stamp2 = utc_stamp(Clock::time_point(to_utc(kNow + 2min)));
    const std::string stamp3 = utc_stamp(Clock::time_point(to_utc(kNow + 3min)));
    EXPECT_EQ(health.summary(), head +
                                    "Medications:\n"
                                    "• aspirin\n"
                                    "• vitamin D — morning\n\n"
                                    "Recent log:\n"
                                    "• [symptom] cough — " +
                                    stamp3 +
                                    "\n"
                                    "• [workout] 30 min (30.0min) — " +
                                    stamp2 +
                                    "\n"
                                    "• [water] Water (2.0glass) — " +
                                    stamp1);
}

// At most 12 medications and 8 log entries are shown. The 15 names run from “med a” to “med o”, so
// “med l” is the twelfth and last one listed and “med m” must be missing.
TEST_F(HealthSentences, SummaryLimits) {
    HealthService health(*store);
    for (int i = 0; i < 15; ++i)
        upsert_medication(*store, "med " + std::string(1, static_cast<char>('a' + i)));
    for (int i = 0; i < 10; ++i)
        add_health_entry(*store, "water", "Water", {}, 1.0, "glass");
    std::string text = health.summary();
    EXPECT_NE(text.find("• med l\n"), std::string::npos);
    EXPECT_EQ(text.find("• med m"), std::string::npos);
    // 25 line breaks: 3 in the head, 1 after “Medications:”, 12 after the medications, 1 for the
    // blank line, 1 after “Recent log:” and 7 between the 8 entries, as the last entry ends
    // without one.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3 + 12 + 2 + 8);
}

}  // namespace
}  // namespace tavrin
