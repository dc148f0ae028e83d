/*
 * Sends plain sentences to an Engine built on a throwaway store and checks both the answer text
 * and the rows that the sentence left behind. The shared fixture pins the locale, the reference
 * time and an unreachable model, so replies there come from commands, templates or the help text.
 * Tests that need another set-up build a second engine over the same store: one with a calendar,
 * one with contacts, or one whose model is a FakeServer. Expected dates are all worked out from
 * kNow, so an engine whose dated answers are checked must be given that time before it is asked.
 */
#include <gtest/gtest.h>

#include "brain/engine_fixture.hpp"
#include "brain/local_llm.hpp"
#include "calendar/calendar_service.hpp"
#include "calendar/calendar_tables.hpp"
#include "contacts/contact_table.hpp"
#include "contacts/contacts_service.hpp"
#include "db/store_fixture.hpp"
#include "documents/document_table.hpp"
#include "i18n/locale.hpp"
#include "life/bills.hpp"
#include "life/health.hpp"
#include "life/life_tables.hpp"
#include "life/list_table.hpp"
#include "life/lists.hpp"
#include "mail/drafts.hpp"
#include "services/agenda.hpp"
#include "services/task_table.hpp"
#include "support/fake_server.hpp"
#include "support/time_zone.hpp"
#include "travel/travel.hpp"
#include "travel/trip_table.hpp"

namespace tavrin {
namespace {

using namespace std::chrono;
using testing::FakeServer;
using testing::reply_json;

// Wednesday 11 March 2026, 14:37.
const local_seconds kNow = local_days{2026y / March / 11} + 14h + 37min;

// Points the model at a port with no listener, the same address form that ends in not_ready in the
// LocalLLM tests. The engine then has no model to ask, and the replies stay the same on a machine
// that runs a real one.
std::shared_ptr<LocalLLM> model_down() {
    return std::make_shared<LocalLLM>("http://127.0.0.1:" + std::to_string(testing::closed_port()));
}

// Member order matters here. The initialisers dereference store, so the base class must have
// created it by the time it is constructed, not in its SetUp. The services come before the engine
// that receives their addresses, and as destruction runs in reverse, the engine goes first and its
// pointers stay valid to the end.
class LocalBrainTest : public testing::StoreTest {
protected:
    // The expected answers are English text, and words such as "friday" are resolved against the
    // engine's time source, so both are fixed before any sentence is sent.
    void SetUp() override {
        set_locale("en");
        brain.set_time_source([] { return kNow; });
    }
    AgendaService agenda{*store};
    LifeListsService lists{*store};
    BillsService bills{*store};
    // Takes the agenda by reference as well as the store, so it has to stay below agenda.
    HealthService health{*store, agenda};
    TravelService travel{*store};
    // Parts that are not named here keep their defaults. That is why sentences about mail,
    // contacts and documents get an "unavailable" answer from this engine instead of falling
    // through to the help text.
    EngineParts parts{.agenda = &agenda, .lists = &lists, .bills = &bills, .health = &health, .travel = &travel};
    Engine brain{model_down(), parts};
};

// The cases run in table order on one engine and one store, so an earlier sentence can affect a
// later answer. "list tasks", for example, expects no open tasks although milk has already been
// added, which holds only if the milk went to the grocery list.
TEST_F(LocalBrainTest, CascadeOrder) {
    struct Case {
        const char* utterance;
        const char* starts_with;
    } cases[] = {
        // Life lists come first, before the task-list intent.
        {"add milk to the grocery list", ""},
        {"what's next", "Your day looks clear — no upcoming meetings or open tasks."},
        {"my daycare pickup", "Your day looks clear"},
        {"brief me", "No upcoming meetings on your Tavrin calendar."},
        {"list tasks", "You have no open tasks."},
        {"triage inbox", "Mail service unavailable."},
        {"check my email and send email later", "Mail service unavailable."},  // the send command answers
        {"who is Jordan", "Contacts service unavailable."},
        {"find documents proposal", "Documents service unavailable."},
        {"send email to bob subject hi body yo", "Mail service unavailable."},
        {"remind me to send email to Bob", "Mail service unavailable."},
        {"tell me a joke", "I'm Tavrin — your full-life assistant for work and home (phones later). Try:"},
    };
    for (const auto& c : cases) {
        std::string reply = brain.reply(c.utterance);
        EXPECT_FALSE(reply.empty()) << c.utterance;
        // Searching backwards from position 0 can match only at the very start, so the result is 0
        // for a prefix and npos otherwise. An empty starts_with matches any reply; the grocery
        // case therefore relies on the non-empty check above and on the item count below.
        EXPECT_EQ(reply.rfind(c.starts_with, 0), 0u) << c.utterance << " → " << reply;
    }
    // Together with the empty task list on the next line, this shows which handler took the
    // sentence, which the reply text of that case does not pin down.
    EXPECT_EQ(list_open_items(*store, "grocery").size(), 1u);
    EXPECT_TRUE(open_tasks(*store).empty());  // "remind me to send email" stored nothing
}

// Counting from Wednesday the 11th, friday is two days on (the 13th) and sunday four days on (the
// 15th). The sentence gives no hour, and both dates come out at 09:00.
TEST_F(LocalBrainTest, TripDatesFollowTheReferenceTime) {
    // Friday and Sunday of the reference week (Wednesday 11 March 2026), whatever the clock says.
    EXPECT_EQ(brain.reply("trip to Chicago leaving friday returning sunday"),
              "Logged trip #1: Trip to Chicago (departs 2026-03-13T09:00:00, returns "
              "2026-03-15T09:00:00).");
    // Reads the trip back through the service, because a correct reply alone would not show that
    // the date was stored in the same form.
    auto trips = travel.list_trips(false);
    ASSERT_EQ(trips.size(), 1u);
    EXPECT_EQ(trips[0].departs_at, "2026-03-13T09:00:00");
}

// Input made of spaces matches no command and ends at the help text. The whole text is spelled out
// here, so a change to any command set's help entry, or to the order of the lines, has to be made
// in this test too.
TEST_F(LocalBrainTest, HelpTextIsTheLastResort) {
    EXPECT_EQ(brain.reply("   "), brain.help_text());
    EXPECT_EQ(brain.help_text(),
              "I'm Tavrin — your full-life assistant for work and home (phones later). Try:\n"
              "• what's next / brief me for my next meeting\n"
              "• schedule lunch with Sam Friday at 12pm\n"
              "• triage inbox / send email… / slack recent / send slack to #general …\n"
              "• whatsapp +15551212 hello / open whatsapp to +1555… about follow up\n"
              "• add milk and eggs to the grocery list / show grocery list\n"
              "• bill Netflix $15.99 due on the 15th / show bills / paid Netflix\n"
              "• log water / log workout 30 min / add medication vitamin D morning\n"
              "• sync contacts / trip to Chicago… / find document proposal");
}

// A service that arrives later registers one set under its name: it takes the place of the set
// that said it was unavailable, at the same place in the cascade and the help text.
TEST_F(LocalBrainTest, AServiceArrivesWithOneRegistration) {
    // Taken before the new set is registered, so that the last check can compare the text from
    // before and after the replacement.
    const std::string help = brain.help_text();
    CommandSet documents{.name = "documents"};
    // A step either returns an answer, which ends the search, or nullopt, which hands the sentence
    // on to the next step. The stage and the number 70 give its place in the cascade.
    documents.steps.push_back({{CommandStage::lookup, 70}, [](const CommandRequest& r) -> std::optional<std::string> {
                                   if (r.lower.rfind("find document", 0) != 0) return std::nullopt;
                                   // "find document" is 13 characters and the space after it makes
                                   // 14, so "find document proposal" leaves "proposal". The test
                                   // above reads r.lower, while the answer is cut from r.text as
                                   // it was typed.
                                   return "Found: " + r.text.substr(14);
                               }});
    documents.local_phrases = {"find document"};
    // Accepts both spellings, "summarise" and "summarize", but only as the first word. The pattern
    // is in lower case and yet has to match "Summarize the notes" below, so the lookup must
    // disregard case.
    documents.local_patterns = {R"(^summari[sz]e\b)"};
    // Line and position must equal those of the entry being replaced; otherwise the phrase would
    // move within the help text and the comparison at the end would fail.
    documents.help = {{help_line::workspace, 30, "find document proposal"}};
    // The set is moved into the registry, so the local variable must not be used after this.
    brain.commands().add(std::move(documents));

    EXPECT_EQ(brain.reply("find document proposal"), "Found: proposal");
    EXPECT_EQ(brain.reply("what's next and find document x").rfind("Your day looks clear", 0), 0u);  // agenda first
    EXPECT_TRUE(brain.commands().prefers_local("Summarize the notes"));
    // The phrase belonged to the set that was replaced. Registering under an existing name swaps
    // the whole set and does not merge phrases, so a new set has to bring every phrase it wants to
    // keep.
    EXPECT_FALSE(brain.commands().prefers_local("index docs"));  // left with the old set
    EXPECT_EQ(brain.help_text(), help);
}

// The steps build on each other: four tasks are added one by one, and the closing "list tasks"
// shows them all.
TEST_F(LocalBrainTest, RemindersAndTasks) {
    // From Wednesday 11 March, "tomorrow at 3pm" is Thursday the 12th at 15:00. The time words are
    // cut out of the title, leaving "send the proposal".
    EXPECT_EQ(brain.reply("remind me tomorrow at 3pm to send the proposal"),
              "I’ll follow up: send the proposal — Thu 03:00 PM.");
    auto tasks = open_tasks(*store);
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].title, "send the proposal");
    EXPECT_EQ(tasks[0].due_at, "2026-03-12T15:00:00");

    // With no time in the sentence the task is still stored, without a due time, and the reply
    // adds a hint on how to give one. "add task" without a time, further down, gets no such hint.
    EXPECT_EQ(brain.reply("remind me to call the landlord"),
              "Got it — I added the follow-up: call the landlord. Add a time next time (e.g. “remind me tomorrow "
              "at 3pm to send the proposal”).");
    EXPECT_EQ(brain.reply("add task file taxes friday at 9am"),
              "Task added: file taxes — due Fri 09:00 AM. I’ll nudge you then.");
    EXPECT_EQ(brain.reply("add task call the bank"), "Got it — I added the task: call the bank");
    // The list is not in the order of entry: tasks with a due time come first, the earliest on
    // top, and those without one follow. So "file taxes", added third, stands above "call the
    // landlord", added second.
    EXPECT_EQ(brain.reply("list tasks"),
              "Open tasks:\n• send the proposal — due Thu 03:00 PM\n• file taxes — due Fri 09:00 AM\n"
              "• call the landlord\n• call the bank");
}

// Each completion removes a candidate for the next sentence, so the order of the checks matters.
// "report" is ambiguous at first, and after "Finish the report" is done the same word in capitals
// finds just "report expenses".
TEST_F(LocalBrainTest, CompleteTask) {
    add_task(*store, "Finish the report");
    add_task(*store, "report expenses");
    // Holds "report" only as part of a longer word, and so is left out of the question below
    // although a plain substring search would have found it.
    add_task(*store, "reports");
    // Two tasks that answer equally well are asked about; the one named exactly wins.
    EXPECT_EQ(brain.reply("done with report."), "Which task: Finish the report or report expenses?");
    EXPECT_EQ(brain.reply("done with finish the report"), "Marked done: Finish the report");
    EXPECT_EQ(brain.reply("complete nonexistent thing"),
              "I couldn't find an open task matching “nonexistent thing”. Say “list tasks” to see them.");
    EXPECT_EQ(brain.reply("check off REPORT"), "Marked done: report expenses");
    // "finish" is read as the command here, and "reports" matches its task exactly.
    EXPECT_EQ(brain.reply("finish reports"), "Marked done: reports");
}

// Without a calendar service the engine writes the event straight to the store and says "Scheduled
// locally". The numbers in the replies are the event ids, which count up from 1 in the fresh
// store.
TEST_F(LocalBrainTest, ScheduleLocally) {
    EXPECT_EQ(brain.reply("schedule lunch with Sam Friday at 12pm"),
              "Scheduled locally: lunch with Sam — Fri Mar 13 · 12:00 PM (#1).");
    auto e = get_event(*store, 1);
    EXPECT_EQ(e->starts_at, "2026-03-13T12:00:00");
    // The sentence gives no length, so the event ends one hour after it starts: 12:00 to 13:00.
    EXPECT_EQ(e->ends_at, "2026-03-13T13:00:00");
    // No title gives "Meeting", and no day gives the reference day: 3pm is still ahead of 14:37,
    // so it lands on Wednesday the 11th.
    EXPECT_EQ(brain.reply("schedule at 3pm"), "Scheduled locally: Meeting — Wed Mar 11 · 03:00 PM (#2).");
    // The words "a meeting with" are dropped from the title, which leaves only the name.
    EXPECT_EQ(brain.reply("book a meeting with Jordan tomorrow at 10am"),
              "Scheduled locally: Jordan — Thu Mar 12 · 10:00 AM (#3).");
    // Without a time the engine asks instead of guessing one, and puts the title into the example
    // sentence so that it can be sent back as it is.
    EXPECT_EQ(brain.reply("schedule sync with Jordan"),
              "I can schedule that — when? Try: “schedule sync with Jordan tomorrow at 2pm”.");
}

// With a calendar service, scheduling and a logged trip's departure go through it: with no
// provider connected, both land on this machine with the calendar's fallback text.
class LocalBrainWithCalendarTest : public LocalBrainTest {
  protected:
    // The calendar service has a clock of its own, which must agree with the engine's.
    CalendarService calendar{*store, [] { return kNow; }};
    // A second engine over the same services as the fixture's, differing only in the calendar. The
    // base class members already exist when their addresses are taken here, and calendar has to be
    // declared above this line for the same reason.
    Engine with_calendar{model_down(), {.agenda = &agenda, .lists = &lists, .bills = &bills, .health = &health,
                                        .travel = &travel, .calendar = &calendar}};
    // The base version sets the time on its own engine only, so this one needs the same time
    // source, or "Friday" would depend on the day the test runs.
    void SetUp() override {
        LocalBrainTest::SetUp();
        with_calendar.set_time_source([] { return kNow; });
    }
};

// The same sentence as in ScheduleLocally gives the same start and end but another text, which is
// how the two routes can be told apart.
TEST_F(LocalBrainWithCalendarTest, ScheduleGoesThroughTheCalendar) {
    EXPECT_EQ(with_calendar.reply("schedule lunch with Sam Friday at 12pm"),
              "Scheduled: lunch with Sam. Saved locally #1 (no cloud calendar connected). Connect "
              "Google/Outlook to write remotely.");
    auto e = get_event(*store, 1);
    EXPECT_EQ(e->source, "local");
    EXPECT_EQ(e->starts_at, "2026-03-13T12:00:00");
    EXPECT_EQ(e->ends_at, "2026-03-13T13:00:00");
    EXPECT_EQ(with_calendar.reply("schedule sync with Jordan"),
              "I can schedule that — when? Try: “schedule sync with Jordan tomorrow at 2pm”.");
}

// The reply has two parts, the trip's own confirmation and then a line starting with "Calendar:".
// They are checked separately, so the first part can change its wording after the title without
// breaking this test.
TEST_F(LocalBrainWithCalendarTest, ALoggedTripGoesIntoTheCalendar) {
    const std::string reply = with_calendar.reply("trip to Chicago leaving friday returning sunday");
    EXPECT_EQ(reply.rfind("Logged trip #1: Trip to Chicago", 0), 0u) << reply;
    EXPECT_NE(reply.find("\nCalendar: Saved locally #1 (no cloud calendar connected). Connect Google/Outlook to "
                         "write remotely."),
              std::string::npos)
        << reply;
    auto e = get_event(*store, 1);
    EXPECT_EQ(e->title, "Trip to Chicago");
    // The event starts at the departure time, Friday at the default 09:00, and takes the
    // destination as its location.
    EXPECT_EQ(e->starts_at, "2026-03-13T09:00:00");
    EXPECT_EQ(e->location, "Chicago");
    // A trip without a departure time writes no event.
    const std::string undated = with_calendar.reply("trip to Denver");
    EXPECT_EQ(undated.find("Calendar:"), std::string::npos) << undated;
    // The Chicago event has id 1, so a second one would have been stored as 2.
    EXPECT_FALSE(get_event(*store, 2).has_value());
}

// The meeting brief names the contacts and indexed documents the meeting mentions, and the
// models' context the trips on file: each added by its own subsystem.
TEST_F(LocalBrainTest, BriefAndContextNameRelatedContactsDocumentsAndTrips) {
    // The store's time source gives system time and the engine's gives local time. In UTC both
    // stand for the same 14:37; in another zone they would drift apart by its offset.
    testing::ScopedTimeZone tz("UTC");
    store->set_time_source([] { return sys_days{2026y / March / 11} + 14h + 37min; });
    ContactsService contacts(*store, Settings{}, ContactsProviders{});
    Engine with_all{model_down(), {.store = store.get(), .agenda = &agenda, .travel = &travel,
                                   .contacts = &contacts}};
    with_all.set_time_source([] { return kNow; });
    // The words that relate things to this meeting are planted here: "jordan" in the title and
    // "Acme" in the notes. The start, 16:00, is 1h 23m after 14:37, as the brief must say.
    add_event(*store, "Sync with jordan", "2026-03-11T16:00:00", std::nullopt, "local", "", "Room 4",
              "Bring the Acme numbers");
    // Matched through the first name, although the title spells it in lower case.
    upsert_contact(*store, "local", "", {"Jordan Lee", "jordan@acme.com", "", "", "", "Prefers mornings"});
    upsert_contact(*store, "local", "", {"Al", "al@x.com"});  // too short to relate
    upsert_contact(*store, "local", "", {"Acme Support"});     // first word "acme" occurs in the notes
    upsert_contact(*store, "local", "", {"Sam Unrelated"});
    replace_document_index(*store, {{"/d/sync.txt", "Sync with Jordan notes.txt", ".txt", 10, 5.0,
                                     "Agenda for the sync with jordan"}});
    // Acme Support stands above Jordan Lee although it was stored later, so the contacts are not
    // in order of entry. "Al" and "Sam Unrelated" must not appear at all, which the exact
    // comparison covers.
    const std::string brief =
        "Next meeting: Sync with jordan\n"
        "When: Wednesday 04:00 PM (in 1h 23m)\n"
        "Location: Room 4\n"
        "Notes: Bring the Acme numbers\n"
        "Related contacts:\n"
        "• Acme Support\n"
        "• Jordan Lee — jordan@acme.com · Prefers mornings\n"
        "Related docs:\n"
        "• Sync with Jordan notes.txt\n"
        "  Agenda for the sync with jordan\n"
        "Prep tips: review goals, open related docs, and jot 2–3 talking points before you join.";
    EXPECT_EQ(with_all.reply("brief me"), brief);

    // Lisbon is added first, without title or dates, yet is expected last: the dated trip comes
    // first, and an untitled one is shown by its destination with "dates TBD".
    add_trip(*store, "", "Lisbon");
    add_trip(*store, "Berlin offsite", "Berlin", "2026-03-20T08:00:00");
    const std::string context = with_all.workspace_context(ContextAudience::every_model);
    // The brief is searched for as one piece with the trips right behind it, so a new section
    // placed between the two would break this check.
    EXPECT_NE(context.find("Meeting prep:\n" + brief + "\nTrips on file:\n- Berlin offsite "
                           "(2026-03-20T08:00:00)\n- Lisbon (dates TBD)"),
              std::string::npos)
        << context;
}

// Covers how the template fills its gaps. The topic sets the subject line ("rescheduling" gives
// "Meeting update") and is put into the body with a capital first letter; the recipient's name
// goes into the greeting.
TEST_F(LocalBrainTest, EmailDraftTemplate) {
    auto draft = brain.reply("draft email to Jordan about rescheduling");
    EXPECT_EQ(draft,
              "Here's a professional draft — opening Compose so you can edit and send:\n\n"
              "Subject: Meeting update\n\n"
              "Hi Jordan,\n\nI hope you're doing well. Rescheduling\n\n"
              "Please let me know if you have any questions.\n\nBest regards.");
    // There is no "to" and no "about" here, so the whole remainder serves as the topic, the
    // greeting has no name, and the thanks decide the subject.
    auto thanks = brain.reply("write email thank the team for a great offsite");
    EXPECT_NE(thanks.find("Subject: Thank you\n\nHi,\n\nI hope you're doing well. Thank the team"), std::string::npos)
        << thanks;
    // A full address is where the draft goes; the greeting stays plain.
    EXPECT_EQ(brain.reply("draft email to jordan@example.com about the budget"),
              "Here's a professional draft — opening Compose so you can edit and send:\n\n"
              "Subject: Following up\n\n"
              "Hi,\n\nI hope you're doing well. The budget\n\n"
              "Please let me know if you have any questions.\n\nBest regards.\n\n"
              "To send via Tavrin: send email to jordan@example.com subject Following up body Hi,\n\nI hope "
              "you're doing well. The budget\n\nPlease let me know if you have any questions.\n\nBest regards.");
    // With neither recipient nor topic, a stock sentence fills the body so that the draft is not
    // left blank.
    auto empty = brain.reply("compose email");
    EXPECT_NE(empty.find("Following up on our conversation"), std::string::npos) << empty;
}

// The rules shown by the table: the subject is trimmed and gets a capital, also for a non-ASCII
// letter, and an empty one becomes "Following up". In the body a lone "i" and missing apostrophes
// are mended, double spaces shrink to one, and a full stop is added unless the text already ends
// in "!" or "?". The body's first letter is left alone, as "we" and "is" show.
TEST(LocalBrainPolish, PolishEmail) {
    struct Case {
        const char* subject;
        const char* body;
        const char* out_subject;
        const char* out_body;
    } cases[] = {
        {"  quick note ", "i think its fine", "Quick note", "I think it's fine."},
        {"", "im sure thats right!", "Following up", "I'm sure that's right!"},
        {"re: plan", "we  dont know if i can", "Re: plan", "we don't know if I can."},
        {"ünïcode", "is it done?", "Ünïcode", "is it done?"},
    };
    for (const auto& c : cases) {
        auto out = polish_email(c.subject, c.body);
        EXPECT_EQ(out.subject, c.out_subject);
        EXPECT_EQ(out.body, c.out_body);
    }
}

TEST_F(LocalBrainTest, ModelStageAnswersWithContext) {
    FakeServer ollama;
    // Lists the very model that LocalLLM asks for by default, so the readiness check passes
    // without a pull.
    ollama.reply("GET", "/api/tags", {{"models", {{{"name", "llama3.2:latest"}}}}});
    ollama.post("/api/chat", [](const httplib::Request&, httplib::Response& res) {
        reply_json(res, {{"message", {{"role", "assistant"}, {"content", "Sure thing."}}}});
    });
    ollama.start();
    // Stored only so that its name can be looked for in the context sent to the model.
    add_list_item(*store, "grocery", "milk");
    Engine with_model(std::make_shared<LocalLLM>(ollama.url()), parts);
    // The same sentence gets the help text in CascadeOrder; with a model that answers, the help
    // text is not reached.
    EXPECT_EQ(with_model.reply("tell me a joke"), "Sure thing.");
    auto sent = ollama.last("/api/chat").json();
    // An ASSERT, because the lines below index into the three messages: the system prompt, the
    // workspace context, and the user's sentence as typed.
    ASSERT_EQ(sent["messages"].size(), 3u);
    EXPECT_EQ(sent["messages"][0]["content"], LocalBrain::SYSTEM);
    std::string context = sent["messages"][1]["content"];
    EXPECT_EQ(context.rfind("Workspace context:\n", 0), 0u);
    EXPECT_NE(context.find("milk"), std::string::npos) << context;
    EXPECT_EQ(sent["messages"][2]["content"], "tell me a joke");
}

// A life handler that took the sentence and then failed says why, instead of the help text.
TEST_F(LocalBrainTest, FailingHandlerSaysWhy) {
    {
        // The raw connection is used under the store's lock, and the inner block gives the lock
        // back before the engine starts to work with the store.
        auto lock = store->lock();
        // Makes SQLite refuse each insert into medications with this message, which gives the
        // handler a failure in the middle of its work, after it has accepted the sentence.
        store->connection().exec(
            "CREATE TRIGGER refuse_meds BEFORE INSERT ON medications "
            "BEGIN SELECT RAISE(ABORT, 'the medication list is read-only'); END");
    }
    const std::string reply = brain.reply("add medication vitamin D");
    EXPECT_EQ(reply.rfind("Sorry — I couldn't do that: ", 0), 0u) << reply;
    EXPECT_NE(reply.find("the medication list is read-only"), std::string::npos) << reply;
    EXPECT_TRUE(list_medications(*store).empty());
}

// A chat request that ends in a 500 counts as no answer: the engine goes on to its later steps and
// does not show the error. An open question then ends at the help text, and "email to Sam" at the
// draft template.
TEST_F(LocalBrainTest, FailingModelFallsThroughToTheDraftAndHelp) {
    FakeServer ollama;
    ollama.reply("GET", "/api/tags", {{"models", {{{"name", "llama3.2:latest"}}}}});
    ollama.reply("POST", "/api/chat", {{"error", "boom"}}, 500);
    ollama.start();
    Engine with_model(std::make_shared<LocalLLM>(ollama.url()), {.agenda = &agenda});
    EXPECT_EQ(with_model.reply("what is the meaning of life"), with_model.help_text());
    EXPECT_EQ(with_model.reply("email to Sam").rfind("Here's a professional draft", 0), 0u);
}

}  // namespace
}  // namespace tavrin
