/*
 * Follows an utterance through BrainRouter: the local engine keeps it, or it goes to a chat model
 * along with workspace context, search results and earlier turns, and the exchange is then stored
 * in the chat history. The tests read the outcome from three places: the reply text, the requests
 * a fake HTTP server recorded, and the rows in the store. The later fixtures build on the earlier
 * ones, adding first a fake cloud and then a commit counter with a second database connection.
 * Settings come first in each setup, then the cloud and search clients, then the router that takes
 * them.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstring>
#include <mutex>

#include "brain/chat_history.hpp"
#include "brain/cloud_brain.hpp"
#include "brain/engine_fixture.hpp"
#include "brain/local_llm.hpp"
#include "brain/router.hpp"
#include "brain/web_search.hpp"
#include "calendar/calendar_service.hpp"
#include "calendar/calendar_tables.hpp"
#include "contacts/contacts_service.hpp"
#include "db/store_fixture.hpp"
#include "i18n/locale.hpp"
#include "life/bills.hpp"
#include "life/lists.hpp"
#include "services/agenda.hpp"
#include "support/fake_server.hpp"
#include "support/log_capture.hpp"
#include "support/sync_counter.hpp"
#include "support/temp_dir.hpp"
#include "travel/travel.hpp"

namespace tavrin {
namespace {

using testing::FakeServer;
using testing::reply_json;

// The router of an engine with every standard command set registered.
class RouterDecisions : public testing::StoreTest {
protected:
    // Members are constructed in declaration order and each initialiser uses earlier ones: the
    // engine takes the address of agenda, cloud and search take settings, and the router takes
    // them all. Reordering them would hand out objects that do not exist yet.
    AgendaService agenda{*store};
    // Nothing listens on a closed port, so no local model can answer and the engine has to rely on
    // its own commands.
    Engine local{std::make_shared<LocalLLM>("http://127.0.0.1:" + std::to_string(testing::closed_port())),
                 {.agenda = &agenda}};
    Settings settings;
    CloudBrain cloud{settings};
    WebSearch search{settings};
    BrainRouter router{*store, local, cloud, search};
};

// A phrase has to match as a word, not just as leading letters: "please schedule lunch tomorrow"
// is local, while "scheduled maintenance windows explained" and "bookkeeping tips" are not. Outer
// spaces and the question mark in "  What's next?  " do not prevent a match.
TEST_F(RouterDecisions, PreferLocalCommand) {
    struct Case {
        const char* text;
        bool local;
    } cases[] = {
        {"who is the president of France", true},  // contains "who is "
        {"I paid the invoice", true},
        {"please schedule lunch tomorrow", true},
        {"  What's next?  ", true},
        {"add oat milk and bread to my shopping list", true},
        {"show errand list", true},
        {"buy flowers", true},
        {"remind me to call mom", true},
        {"whats the capital of Peru", false},
        {"what's the latest news on the election", false},
        {"tell me a joke", false},
        {"scheduled maintenance windows explained", false},
        {"bookkeeping tips", false},
    };
    // A failed EXPECT does not stop the loop, so the text is streamed to tell which row failed.
    for (const auto& c : cases) EXPECT_EQ(router.prefer_local_command(c.text), c.local) << c.text;
}

// Which utterances stay with the local engine: one sentence for every phrase and pattern the
// local commands claim, and sentences that only look like them.
TEST_F(RouterDecisions, LocalPreferenceOverEveryCommandPhrase) {
    // Many false rows sit one step from a true one: "my day" is local but "my daycare pickup" is
    // not, and "agenda" is but "agendas in politics" is not. Some phrases need something after
    // them, so a bare "remind me" or "add task" is refused while a bare "schedule" is accepted.
    // Word ends are not treated alike for all phrases: "prepaid cards" is local, "blocked drains
    // fix" is not. Letter case is ignored, as "WHATSAPP me" shows.
    struct Case {
        const char* text;
        bool local;
    } cases[] = {
        {"triage inbox please", true},
        {"can you check inbox", true},
        {"check my email", true},
        {"check email now", true},
        {"show inbox", true},
        {"inbox triage", true},
        {"any unread mail?", true},
        {"send email to bob", true},
        {"email send later", true},
        {"draft email to Sam", true},
        {"write email to the team", true},
        {"compose email", true},
        {"please reply to Jordan", true},
        {"draft a reply", true},
        {"slack recent", true},
        {"check slack", true},
        {"send slack to #general hi", true},
        {"whatsapp +15551212 hello", true},
        {"open whatsapp to +1555", true},
        {"slack hello there", true},
        {"sync contacts", true},
        {"crm summary", true},
        {"list contacts", true},
        {"find contact Dana", true},
        {"search contact Dana", true},
        {"who is Jordan", true},
        {"note for Sam: likes tea", true},
        {"note on Sam likes tea", true},
        {"my trips", true},
        {"list trips", true},
        {"travel summary", true},
        {"trip to Chicago friday", true},
        {"add trip to Rome", true},
        {"index documents", true},
        {"index docs", true},
        {"find document proposal", true},
        {"find doc budget", true},
        {"search documents for budget", true},
        {"search docs budget", true},
        {"show grocery list", true},
        {"my shopping list", true},
        {"errands list", true},
        {"packing list", true},
        {"add milk and eggs", true},
        {"we need bread", true},
        {"pick up the kids", true},
        {"add bread to the grocery", true},
        {"add bread to my grocery", true},
        {"show bills", true},
        {"list bills", true},
        {"my bills", true},
        {"add bill rent", true},
        {"bill netflix 15.99", true},
        {"I paid the invoice", true},
        {"log water", true},
        {"log workout 30 min", true},
        {"log symptom headache", true},
        {"add medication vitamin D", true},
        {"my health", true},
        {"health summary", true},
        {"show meds", true},
        {"What's next?", true},
        {"whats next", true},
        {"what is next", true},
        {"brief me", true},
        {"meeting prep", true},
        {"put on my calendar lunch", true},
        {"agenda", true},
        {"my day", true},
        {"agenda for tomorrow", true},
        {"my daycare pickup", false},
        {"add task call the bank", true},
        {"remind me to call mom", true},
        {"schedule lunch tomorrow", true},
        {"book a table", true},
        {"add an appointment friday", true},
        {"add appointment friday", true},
        {"put on calendar dentist", true},
        {"block 2pm", true},
        {"can you schedule lunch", true},
        {"could you book a flight", true},
        {"please schedule lunch tomorrow", true},
        {"done with report", true},
        {"complete the report", true},
        {"finish the slides", true},
        {"mark done taxes", true},
        {"check off milk", true},
        {"list tasks", true},
        {"show tasks", true},
        {"my tasks", true},
        {"open tasks", true},
        {"todo list", true},
        {"to-do list", true},
        {"prep me", true},
        {"prepare me for the call", true},
        {"prep for my meeting", true},
        {"email to Sam", true},
        {"add apples to the errand list", true},
        {"add apples to my chores list", true},
        {"add apples to shopping list", true},
        {"read my packing list", true},
        {"show errand list", true},
        {"need to buy stamps", true},
        {"need to get milk", true},
        {"need to pick up dry cleaning", true},
        {"buy flowers", true},
        {"add oat milk and bread to my shopping list", true},
        {"who is the president of France", true},
        {"whats the capital of Peru", false},
        {"what's the latest news on the election", false},
        {"tell me a joke", false},
        {"scheduled maintenance windows explained", false},
        {"bookkeeping tips", false},
        {"blocked drains fix", false},
        {"finishing touches for a cake", false},
        {"completely random question", false},
        {"agendas in politics", false},
        {"today's weather", false},
        {"what is the meaning of life", false},
        {"write a haiku about spring", false},
        {"the grocery store hours", false},
        {"remind me", false},
        {"add task", false},
        {"prepaid cards", true},
        {"remindme later", false},
        {"WHATSAPP me", true},
        {"  SCHEDULE lunch  ", true},
        {"Trip To Paris", true},
        {"Ünïcode who is", false},
        {"day planner ideas", false},
        {"book club ideas", true},
        {"booking", false},
        {"schedule", true},
        {"emailing tips", false},
        {"how to buy a house", false},
        {"buying a car", false},
        {"the milk is spoiled", false},
    };
    for (const auto& c : cases) EXPECT_EQ(router.prefer_local_command(c.text), c.local) << c.text;
}

// The check is static and looks at the text alone, so no router, keys or store are needed. The
// capitals in "LATEST" show that case does not matter, and "deep research" counts as needing the
// web without any word about news or weather.
TEST(RouterWeb, NeedsWeb) {
    EXPECT_TRUE(BrainRouter::needs_web("What's the LATEST on the launch"));
    EXPECT_TRUE(BrainRouter::needs_web("weather in Oslo"));
    EXPECT_TRUE(BrainRouter::needs_web("do some deep research on solar panels"));
    EXPECT_FALSE(BrainRouter::needs_web("write a haiku about spring"));
}

// A fake cloud: an OpenAI-compatible vendor at /openai/v1 and Brave search at /brave.
struct FakeCloud {
    FakeServer server;
    // The search handler reads this on each request, so a test can change it after the server has
    // started. That handler captures this object's address, so a FakeCloud must stay where it was
    // constructed.
    int search_status = 200;
    FakeCloud() {
        // The reply repeats the model name from the request body, which lets a test tell from the
        // reply text alone which model the router picked: "cloud says hi to sonar-pro" means that
        // sonar-pro was asked.
        server.post("/openai/v1/chat/completions", [](const httplib::Request& req, httplib::Response& res) {
            auto body = nlohmann::json::parse(req.body);
            reply_json(res, {{"choices", {{{"message", {{"role", "assistant"},
                                                        {"content", "cloud says hi to " +
                                                                        body["model"].get<std::string>()}}}}}}});
        });
        server.get("/brave/res/v1/web/search", [this](const httplib::Request&, httplib::Response& res) {
            // A status other than 200 is sent with an error body that has no "web" key, so there
            // are no results to read from it.
            if (search_status != 200) return reply_json(res, {{"error", "x"}}, search_status);
            // One result with one-letter fields, short enough for a test to compare the formatted
            // search message exactly.
            reply_json(res, {{"web", {{"results", {{{"title", "T"}, {"description", "D"}, {"url", "U"}}}}}}});
        });
        // Started after both routes are registered and before settings() asks for the server's
        // url.
        server.start();
    }
    // Without keys the base URLs still point at this server, so a request sent by mistake would be
    // recorded there and a test that expects no requests would fail.
    Settings settings(bool with_key) {
        Settings s;
        if (with_key) {
            s.openai_api_key = "sk-test";
            s.perplexity_api_key = "pplx-test";
            s.brave_search_api_key = "brave-test";
        }
        // Both chat vendors share one route. The model name in the request body is what tells them
        // apart.
        s.openai_base_url = server.url() + "/openai/v1";
        s.perplexity_base_url = server.url() + "/openai/v1";  // any OpenAI-compatible peer
        s.brave_search_base_url = server.url() + "/brave";
        return s;
    }
};

class RouterTest : public testing::StoreTest {
protected:
    // Expected replies are compared as English text, so the locale is set before each test.
    void SetUp() override { set_locale("en"); }
    FakeCloud cloud_peer;
    AgendaService agenda{*store};
    TravelService travel{*store};
    // This engine is given no contacts service, which is why a contacts question gets "Contacts
    // service unavailable." from it.
    Engine local{std::make_shared<LocalLLM>("http://127.0.0.1:" + std::to_string(testing::closed_port())),
                 {.agenda = &agenda, .travel = &travel}};

    // Turns come oldest first, so after a single request index 0 is the user's turn and index 1
    // the reply. The limit of 50 is well above what these tests store.
    std::vector<ChatMessage> history() { return recent_chat(*store, 50); }
};

// The keys are set, so the cloud could have been asked. The phrase "who is " claims the sentence
// for the local engine even though the engine cannot answer it, and the router does not go on to
// the cloud after that reply.
TEST_F(RouterTest, WorkspaceCommandsStayLocal) {
    Settings s = cloud_peer.settings(true);
    CloudBrain cloud(s);
    WebSearch search(s);
    BrainRouter router(*store, local, cloud, search);
    EXPECT_EQ(router.ask("who is the president of France"), "Contacts service unavailable.");
    EXPECT_TRUE(cloud_peer.server.requests().empty());
    auto turns = history();
    ASSERT_EQ(turns.size(), 2u);
    EXPECT_EQ(turns[1].model, "local");
}

// Checks the whole message list sent for a question about current events, then the choice of model
// for two other requests.
TEST_F(RouterTest, CurrentQuestionsGoToResearchWithSearchResultsThird) {
    Settings s = cloud_peer.settings(true);
    CloudBrain cloud(s);
    WebSearch search(s);
    BrainRouter router(*store, local, cloud, search);
    add_chat(*store, "user", "earlier question");
    // Longer than the router sends for an earlier turn: of these 2500 characters 2000 arrive, as
    // checked below.
    add_chat(*store, "assistant", std::string(2500, 'x'), "gpt-4.1");
    EXPECT_EQ(router.ask("what's the latest news on the election"), "cloud says hi to sonar-pro");
    auto sent = cloud_peer.server.last("/openai/v1/chat/completions").json();
    const auto& messages = sent["messages"];
    // Six messages: the system prompt, the workspace context, the search results, the two earlier
    // turns and the question. The question is stored before the call, so it is already in the
    // history when the list is built and a separate append would make it seven.
    ASSERT_EQ(messages.size(), 6u);
    EXPECT_EQ(messages[0]["content"], BrainRouter::SYSTEM);
    // rfind with position 0 can match only at the start, so a result of 0 means the text begins
    // with this heading. The same idiom is used for reply prefixes further down.
    EXPECT_EQ(messages[1]["content"].get<std::string>().rfind("Workspace context:\n", 0), 0u);
    EXPECT_EQ(messages[2]["content"], "Web search results:\n1. T\nD\nU");
    EXPECT_EQ(messages[3]["content"], "earlier question");
    EXPECT_EQ(messages[4]["content"].get<std::string>().size(), 2000u);
    EXPECT_EQ(messages[5]["content"], "what's the latest news on the election");  // once only
    // The reply is stored under the name of the model that gave it, not under "local".
    EXPECT_EQ(history().back().model, "sonar-pro");

    // "deep research" selects a different model from the one used for the news question, although
    // both go to the web. The next request passes a model name as the second argument and is
    // answered by that model.
    EXPECT_EQ(router.ask("do some deep research on solar panels"), "cloud says hi to sonar-deep-research");
    EXPECT_EQ(router.ask("tell me a joke", "gpt-4.1"), "cloud says hi to gpt-4.1");
}

// The cloud model is told the contact list's summary, after the agenda and before the trips.
TEST_F(RouterTest, TheCloudIsToldTheCrmSummary) {
    Settings s = cloud_peer.settings(true);
    ContactsService contacts(*store, s, {});
    contacts.upsert_local("Jordan Lee", "jordan@example.com", "", "Acme");
    // The fixture's engine has no contacts, so this test builds its own with the same agenda and
    // travel services plus the contacts.
    Engine with_contacts(
        std::make_shared<LocalLLM>("http://127.0.0.1:" + std::to_string(testing::closed_port())),
        {.agenda = &agenda, .travel = &travel, .contacts = &contacts});
    CloudBrain cloud(s);
    WebSearch search(s);
    BrainRouter router(*store, with_contacts, cloud, search);
    EXPECT_EQ(router.ask("tell me a joke", "gpt-4.1"), "cloud says hi to gpt-4.1");
    // Message 1 is the workspace context, placed directly after the system prompt.
    const std::string context =
        cloud_peer.server.last("/openai/v1/chat/completions").json()["messages"][1]["content"];
    // The leading blank line is part of the expected text, so the summary has to stand as a
    // section of its own. The single contact makes the count 1.
    const auto crm = context.find(
        "\n\nCRM summary — 1 contact(s) shown:\n• Jordan Lee — Acme — jordan@example.com");
    EXPECT_NE(crm, std::string::npos) << context;
    // The trips section of an empty travel log reads "No trips logged yet."; a smaller offset for
    // the summary means that it comes first.
    EXPECT_LT(crm, context.find("No trips logged yet.")) << context;
}

// A failing search must not cost the user the answer: the question still goes to the web-capable
// model, only without search results.
TEST_F(RouterTest, SearchFailureIsIgnored) {
    cloud_peer.search_status = 500;
    Settings s = cloud_peer.settings(true);
    CloudBrain cloud(s);
    WebSearch search(s);
    BrainRouter router(*store, local, cloud, search);
    EXPECT_EQ(router.ask("weather in Oslo"), "cloud says hi to sonar-pro");
    auto sent = cloud_peer.server.last("/openai/v1/chat/completions").json();
    // System prompt, workspace context and question. With no earlier turns stored, a search
    // results message would make it four.
    EXPECT_EQ(sent["messages"].size(), 3u);
}

TEST_F(RouterTest, WithoutKeysNothingIsSentAndNoVendorIsMentioned) {
    Settings s = cloud_peer.settings(false);
    s.brave_search_api_key = "brave-test";  // a search key alone sends nothing either
    CloudBrain cloud(s);
    WebSearch search(s);
    BrainRouter router(*store, local, cloud, search);
    // Created before the requests so that it covers both of them. It has to stay empty: with no
    // chat key there is no failed call to warn about.
    testing::LogCapture warnings("tavrin.router");
    // No command takes the sentence and the local model's port is closed, so what remains is the
    // engine's help text, without a note about a cloud failure.
    EXPECT_EQ(router.ask("tell me a joke"), local.help_text());
    EXPECT_EQ(router.ask("what's the latest news"), local.help_text());
    EXPECT_EQ(warnings.text(), "");
    EXPECT_TRUE(cloud_peer.server.requests().empty());
    auto turns = history();
    // Two requests, each storing a user turn and a reply.
    ASSERT_EQ(turns.size(), 4u);
    EXPECT_EQ(turns[0].role, "user");
    EXPECT_EQ(turns[1].model, "local");
}

TEST_F(RouterTest, CommandsAndContextUseTheEngineReferenceTime) {
    using namespace std::chrono;
    // Wednesday 11 March 2026, 14:37: long past by the clock of any run of this test.
    local.set_time_source([] { return local_days{2026y / March / 11} + 14h + 37min; });
    // 83 minutes after the reference time of 14:37, so this is the next meeting only if the
    // context is built from the engine's time source and not from the system clock.
    add_event(*store, "Budget review", "2026-03-11T16:00:00");
    Settings s = cloud_peer.settings(true);
    CloudBrain cloud(s);
    WebSearch search(s);
    BrainRouter router(*store, local, cloud, search);

    // The reference day is Wednesday the 11th, so "friday" becomes the 13th. The sentence names no
    // hour and the trip gets 09:00; it names no return, so that stays unspecified.
    EXPECT_EQ(
        router.ask("trip to Chicago leaving friday"),
        "Logged trip #1: Trip to Chicago (departs 2026-03-13T09:00:00, returns unspecified).");
    // With no model argument and no need for the web, the request goes to gpt-4.1.
    EXPECT_EQ(router.ask("tell me a joke"), "cloud says hi to gpt-4.1");
    auto sent = cloud_peer.server.last("/openai/v1/chat/completions").json();
    const std::string context = sent["messages"][1]["content"];
    EXPECT_NE(context.find("Next meeting: Budget review"), std::string::npos) << context;
}

// Here a key is set, so the call is really attempted and refused by the closed port. The local
// engine then answers and the note is added, unlike the case without keys, where no call is made.
TEST_F(RouterTest, UnreachableCloudFallsBack) {
    Settings s;
    s.openai_api_key = "sk-test";
    s.openai_base_url = "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/v1";
    CloudBrain cloud(s);
    WebSearch search(s);
    BrainRouter router(*store, local, cloud, search);
    std::string reply = router.ask("what is a good name for a cat");
    EXPECT_NE(reply.find(BrainRouter::FALLBACK_NOTE), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// How a request is committed: a locally answered one is one transaction; a model request commits
// its user turn before the call and its reply after it.

class RouterCommitTest : public RouterTest {
  protected:
    // The hook holds a pointer to the counter member. The store belongs to a base class and
    // outlives the members of this fixture, so the hook is removed here, before a later commit
    // could reach a destroyed counter.
    void TearDown() override {
        auto lock = store->lock();
        sqlite3_commit_hook(store->connection().handle(), nullptr, nullptr);
    }

    // Counts, from now on, the store's commits that save something.
    void count_commits() {
        auto lock = store->lock();
        // The change total at this moment is the starting point, so rows written earlier do not
        // make the next commit count.
        counter = {store->connection().handle(),
                   sqlite3_total_changes64(store->connection().handle()), &commits};
        // SQLite keeps one commit hook per connection, so calling this again replaces the earlier
        // hook rather than counting twice. The hook is a plain C callback, which is why the lambda
        // captures nothing and gets its state through the data pointer.
        sqlite3_commit_hook(
            store->connection().handle(),
            [](void* data) {
                auto& c = *static_cast<Counter*>(data);
                const sqlite3_int64 changes = sqlite3_total_changes64(c.db);
                // The total grows with each row inserted, updated or deleted. If it stood at 10
                // and a commit arrives at 12, the commit counts and 12 becomes the new mark;
                // another commit at 12 saved nothing and is skipped.
                if (changes != c.changes) ++*c.count;
                c.changes = changes;
                // Zero lets the commit proceed; any other value would make SQLite turn it into a
                // rollback.
                return 0;
            },
            &counter);
    }
    // Kept as a plain aggregate so that count_commits() can fill it with one braced assignment.
    // The count pointer leads to the fixture's commits member, which the tests reset and read.
    struct Counter {
        sqlite3* db = nullptr;
        sqlite3_int64 changes = 0;
        int* count = nullptr;
    };
    Counter counter;

    // Rows matching `where` in `table`, as another connection (another process) sees them.
    int committed_rows(const std::string& table, const std::string& where) {
        // A new connection sees committed rows and not the pending ones of the store's own
        // connection, so the count shows what would be left if the program stopped now.
        Connection other;
        other.open(dir / "tavrin.db");
        // Table and condition are pasted into the SQL as they are, so a value within them must not
        // contain a single quote. A condition of "1" matches all rows.
        auto s = other.prepare("SELECT count(*) FROM " + table + " WHERE " + where);
        return s.step() ? static_cast<int>(s.int64(0)) : -1;
    }
    // Adds up the tables that a list or task request and its chat turns write to, so 0 means that
    // neither the action nor the conversation left a row.
    int exchange_rows() {
        return committed_rows("chat_messages", "1") + committed_rows("life_list_items", "1") +
               committed_rows("tasks", "1");
    }

    int commits = 0;
    LifeListsService lists{*store};
    BillsService bills{*store};
    // Stands beside the inherited engine and adds lists and bills, so that requests which write
    // such records can be handled.
    Engine engine{
        std::make_shared<LocalLLM>("http://127.0.0.1:" + std::to_string(testing::closed_port())),
        {.agenda = &agenda, .lists = &lists, .bills = &bills, .travel = &travel}};
};

TEST_F(RouterCommitTest, ALocallyAnsweredRequestIsOneCommit) {
    struct Case {
        const char* utterance;
        const char* reply_start;
        const char* table;
        const char* action_row;
    } cases[] = {
        {"add milk and eggs to the grocery list", "Added to your grocery list: milk, eggs.",
         "life_list_items", "body IN ('milk', 'eggs')"},
        {"remind me tomorrow at 3pm to call Sam", "I’ll follow up: call Sam — ", "tasks",
         "title = 'call Sam'"},
        {"add task file the report", "Got it — I added the task: file the report", "tasks",
         "title = 'file the report'"},
    };
    // Matches the cases by index: the grocery request adds two rows, milk and eggs, while the
    // others add one task each. Both arrays have to grow together.
    const int expected_action_rows[] = {2, 1, 1};
    Settings s = cloud_peer.settings(true);
    CloudBrain cloud(s);
    WebSearch search(s);
    BrainRouter router(*store, engine, cloud, search);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.utterance);
        // The count runs on over the cases, so it is reset before each request, and
        // count_commits() then takes a new change mark.
        commits = 0;
        count_commits();
        const std::string reply = router.ask(c.utterance);
        // Only the start is compared because the reminder's reply goes on after the dash with more
        // text.
        EXPECT_EQ(reply.rfind(c.reply_start, 0), 0u) << reply;
        // The user turn, the action's rows and the reply share this one commit. Saving any of them
        // separately would raise the count.
        EXPECT_EQ(commits, 1);
        EXPECT_EQ(committed_rows("chat_messages",
                                 "role = 'user' AND content = '" + std::string(c.utterance) + "'"),
                  1);
        EXPECT_EQ(committed_rows(c.table, c.action_row), expected_action_rows[i]);
        auto turns = history();
        ASSERT_FALSE(turns.empty());
        EXPECT_EQ(turns.back().role, "assistant");
        EXPECT_EQ(turns.back().content, reply);
        EXPECT_EQ(turns.back().model, "local");
    }
    EXPECT_TRUE(cloud_peer.server.requests().empty());
}

// In all three cases the caller gets a StoreError and the database keeps neither chat turns nor
// list items from the request.
TEST_F(RouterCommitTest, AFailingRequestLeavesNothingOfIt) {
    struct Case {
        const char* name;
        // RAISE(ABORT) undoes just the failing statement and leaves the transaction open, so the
        // code that began it has to undo the rest. RAISE(ROLLBACK) ends the transaction inside
        // SQLite, so anything written afterwards would be saved separately.
        const char* trigger;  // makes one write of the exchange fail
    } cases[] = {
        {"the reply cannot be saved",
         "CREATE TRIGGER fail BEFORE INSERT ON chat_messages WHEN NEW.role = 'assistant' "
         "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END"},
        // The engine itself rolls the whole transaction back; the list handler turns the error into
        // a reply, which must not then be saved on its own.
        {"the engine rolls the transaction back",
         "CREATE TRIGGER fail BEFORE INSERT ON life_list_items WHEN NEW.body = 'eggs' "
         "BEGIN SELECT RAISE(ROLLBACK, 'disk trouble'); END"},
        {"the user turn cannot be saved",
         "CREATE TRIGGER fail BEFORE INSERT ON chat_messages WHEN NEW.role = 'user' "
         "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END"},
    };
    Settings s = cloud_peer.settings(true);
    CloudBrain cloud(s);
    WebSearch search(s);
    BrainRouter router(*store, engine, cloud, search);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The inner scope gives the store's lock back before the router is asked.
            auto lock = store->lock();
            store->connection().exec(c.trigger);
        }
        try {
            router.ask("add milk and eggs to the grocery list");
            // Records the failure without throwing, so the checks below and the remaining cases
            // still run.
            ADD_FAILURE() << "the request succeeded";
        } catch (const StoreError& e) {
            const std::string what = e.what();
            // The error may carry the trigger's own message or say that the transaction was rolled
            // back, depending on which write failed and how.
            EXPECT_TRUE(what.find("disk trouble") != std::string::npos ||
                        what.find("was rolled back") != std::string::npos)
                << what;
        }
        // Milk comes before eggs in the request, so in the second case the rollback has to take
        // back an item that was already inserted.
        EXPECT_EQ(exchange_rows(), 0);
        // The store goes on working.
        {
            auto lock = store->lock();
            // All three triggers share the name fail, so this one has to go before the next case
            // can create its own. It would also make the follow-up request fail wherever that
            // writes the same kind of row.
            store->connection().exec("DROP TRIGGER fail");
        }
        EXPECT_EQ(router.ask("add tea to the grocery list"), "Added to your grocery list: tea.");
        EXPECT_EQ(committed_rows("life_list_items", "body = 'tea'"), 1);
        // The user turn and reply of the tea request alone; a turn left over from the failed
        // request would make it more.
        EXPECT_EQ(committed_rows("chat_messages", "1"), 2);
        auto lock = store->lock();
        // Empties both tables so that the next case can again expect a total of 0 rows.
        store->connection().exec("DELETE FROM chat_messages; DELETE FROM life_list_items");
    }
}

// The same utterance as in the failing cases, but ABORT leaves the surrounding transaction usable.
// The handler's error therefore becomes an ordinary reply, and that reply is saved with the user
// turn.
TEST_F(RouterCommitTest, AHandlerFailureIsTheReplyAndTakesBackItsWholeWrite) {
    {
        auto lock = store->lock();
        store->connection().exec(
            "CREATE TRIGGER fail BEFORE INSERT ON life_list_items WHEN NEW.body = 'eggs' "
            "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");
    }
    Settings s = cloud_peer.settings(true);
    CloudBrain cloud(s);
    WebSearch search(s);
    BrainRouter router(*store, engine, cloud, search);
    count_commits();
    const std::string reply = router.ask("add milk and eggs to the grocery list");
    EXPECT_EQ(reply.rfind("Sorry — I couldn't do that: ", 0), 0u) << reply;
    EXPECT_NE(reply.find("disk trouble"), std::string::npos) << reply;
    // The two chat turns are what this commit saves. A separate commit for the milk row would show
    // up here as a second one.
    EXPECT_EQ(commits, 1);
    // The exchange is saved whole; of the failed add, not even the first item.
    EXPECT_EQ(committed_rows("life_list_items", "1"), 0);
    auto turns = history();
    ASSERT_EQ(turns.size(), 2u);
    EXPECT_EQ(turns[0].content, "add milk and eggs to the grocery list");
    EXPECT_EQ(turns[1].content, reply);
}

// A calendar provider that notes whether the store had a transaction open when it was asked.
class WatchingProvider : public CalendarProvider {
  public:
    explicit WatchingProvider(Store& s) : store(s) {}
    Store& store;
    int creates = 0;
    // Once set it stays set, so one call made inside a transaction is remembered whatever later
    // calls do.
    bool in_transaction = false;

    std::vector<CalendarKind> kinds() const override { return {{"google", "Watched", 1}}; }
    // The local id becomes part of the text, so the router's final reply shows that the value
    // returned by create_event() came all the way back.
    std::string created_text(std::string_view, const CreatedCalendarEvent& created) const override {
        return "Watched #" + std::to_string(created.local_id);
    }
    std::int64_t connect(std::string_view) override { return 0; }
    int sync_source(std::int64_t) override { return 0; }
    CreatedCalendarEvent create_event(std::string_view, const NewCalendarEvent& event) override {
        ++creates;
        // Asked before the event is stored, so that a transaction belonging to that write cannot
        // be mistaken for one the caller held.
        in_transaction = in_transaction || store.transaction_open_on_this_thread();
        // Stores the event with the requested title but a fixed start time, and returns its row
        // id. In an empty store this is 1, which gives "Watched #1" in the reply.
        const auto id = add_event(store, event.title, "2026-03-12T13:00:00", std::nullopt, "google:1",
                                        "remote-event-id-1");
        return {"remote-event-id-1", id};
    }
};

TEST_F(RouterCommitTest, ACommandThatCallsACalendarProviderDoesSoOnceAndOutsideTheTransaction) {
    CalendarService calendar(*store);
    WatchingProvider google(*store);
    calendar.register_provider(google);
    // The source's provider name is the one that WatchingProvider lists among its kinds, which
    // ties the two together. As the first source in the store it gets id 1, the id used further
    // down to switch it off.
    add_calendar_source(*store, "google", "Google Calendar", {{"calendar_id", "primary"}});
    Engine with_calendar(std::make_shared<LocalLLM>("http://127.0.0.1:" + std::to_string(testing::closed_port())),
                         {.agenda = &agenda, .calendar = &calendar});
    Settings s = cloud_peer.settings(true);
    CloudBrain cloud(s);
    WebSearch search(s);
    BrainRouter router(*store, with_calendar, cloud, search);

    const std::string reply = router.ask("schedule lunch with Sam tomorrow at 1pm");
    EXPECT_EQ(reply, "Scheduled: lunch with Sam. Watched #1");
    // A remote event cannot be taken back by a database rollback, so the provider must be asked
    // exactly once and with no transaction open. A repeated attempt at the command would create a
    // second event.
    EXPECT_EQ(google.creates, 1);
    EXPECT_FALSE(google.in_transaction);
    auto turns = history();
    ASSERT_EQ(turns.size(), 2u);
    EXPECT_EQ(turns[0].content, "schedule lunch with Sam tomorrow at 1pm");
    EXPECT_EQ(turns[1].content, reply);
    // Without a remote calendar the local fallback stays inside the one commit.
    update_calendar_source(*store, 1, std::nullopt, std::nullopt, false);
    commits = 0;
    count_commits();
    EXPECT_EQ(router.ask("schedule dentist tomorrow at 3pm").rfind("Scheduled: dentist. Saved locally #", 0), 0u);
    EXPECT_EQ(commits, 1);
    // Still the one call from the first request: with its source switched off, the provider is not
    // asked again.
    EXPECT_EQ(google.creates, 1);
}

// A fake Ollama that looks at the database while it is asked, the way another process would.
struct WatchingOllama {
    FakeServer server;
    // Handlers run on the server's threads, so overlapping chat requests take turns in calling
    // on_chat.
    std::mutex mutex;
    // Runs before the answer is sent, while the router is still waiting for it, so it sees the
    // database as it is in the middle of a request.
    std::function<void()> on_chat;
    WatchingOllama() {
        // Lists the client's default model as installed, so that the chat request which follows
        // has a model to name.
        server.get("/api/tags", [](const httplib::Request&, httplib::Response& res) {
            reply_json(res, {{"models", {{{"name", LocalLLM::DEFAULT_MODEL}}}}});
        });
        server.post("/api/chat", [this](const httplib::Request&, httplib::Response& res) {
            {
                std::lock_guard lock(mutex);
                if (on_chat) on_chat();
            }
            reply_json(res, {{"message", {{"role", "assistant"}, {"content", "model answer"}}}});
        });
        server.start();
    }
};

TEST_F(RouterCommitTest, ModelRequestsCommitTheUserTurnFirstAndHoldNoLockWhileAsked) {
    WatchingOllama ollama;
    Engine with_model{std::make_shared<LocalLLM>(ollama.server.url()),
                      {.agenda = &agenda, .lists = &lists, .bills = &bills, .travel = &travel}};
    Settings s = cloud_peer.settings(false);
    CloudBrain cloud(s);
    WebSearch search(s);
    BrainRouter router(*store, with_model, cloud, search);

    struct Seen {
        // Stays at -1 if the model was not asked at all, which the check for 1 below also catches.
        int user_turns = -1;
        bool writable = false;
        std::string error;
    };
    Seen seen;
    std::string utterance;
    // This runs on a server thread, where an exception could not reach the test. It is kept as
    // text and printed if the write check fails.
    ollama.on_chat = [&] {
        try {
            seen.user_turns =
                committed_rows("chat_messages", "role = 'user' AND content = '" + utterance + "'");
            Connection other;
            other.open(dir / "tavrin.db");
            other.exec("BEGIN IMMEDIATE");  // fails at once while the store holds a write
            // The transaction was opened just to see whether the write lock was free, so it is
            // ended without changing anything.
            other.exec("ROLLBACK");
            seen.writable = true;
        } catch (const std::exception& e) {
            seen.error = e.what();
        }
    };

    // A command phrase that no command takes (the local model answers), and a question for a
    // cloud model that cannot be reached (without keys the local engine answers with the note).
    for (const char* text : {"draft email to Sam about the budget", "tell me a joke"}) {
        SCOPED_TRACE(text);
        utterance = text;
        // Clears what the previous round saw; otherwise a round in which the model was not asked
        // could pass on old values.
        seen = {};
        commits = 0;
        count_commits();
        std::string reply = router.ask(text);
        EXPECT_EQ(reply.rfind("model answer", 0), 0u) << reply;
        // The second connection already finds the user turn while the model is being asked, so the
        // question would survive a failure during the call.
        EXPECT_EQ(seen.user_turns, 1);
        EXPECT_TRUE(seen.writable) << seen.error;
        // One commit for the user turn before the model is asked, one for the reply afterwards.
        EXPECT_EQ(commits, 2);
        auto turns = history();
        // The second round adds to the turns of the first, so the checks count from the end of the
        // history.
        ASSERT_GE(turns.size(), 2u);
        EXPECT_EQ(turns[turns.size() - 2].content, text);
        EXPECT_EQ(turns.back().content, reply);
    }
}

// The first attempt goes to a closed port, after the user turn has been committed. The fallback
// then runs the bills command, and the command's records share a commit with the reply.
TEST_F(RouterCommitTest, TheFallbackSavesACommandAndItsReplyTogether) {
    Settings s;
    s.openai_api_key = "sk-test";
    s.openai_base_url = "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/v1";
    CloudBrain cloud(s);
    WebSearch search(s);
    BrainRouter router(*store, engine, cloud, search);
    // Not a workspace phrase, so it goes to the cloud first; the bills command then takes it.
    count_commits();
    std::string reply = router.ask("bill Spotify $9.99 due on the 15th");
    EXPECT_EQ(reply.rfind("Tracked bill #1: Spotify — $9.99 — due ", 0), 0u) << reply;
    // The 2 stands for the blank line before the note: for a note of 40 bytes the last 42 bytes of
    // the reply are compared. Nothing may follow the note.
    EXPECT_EQ(reply.substr(reply.size() - std::strlen(BrainRouter::FALLBACK_NOTE) - 2),
              std::string("\n\n") + BrainRouter::FALLBACK_NOTE);
    // The user turn before the cloud request, then the command and its reply.
    EXPECT_EQ(commits, 2);
    EXPECT_EQ(committed_rows("bills", "name = 'Spotify'"), 1);
    // Tracking a bill also creates a task to pay it, and that row belongs to the same second
    // commit.
    EXPECT_EQ(committed_rows("tasks", "title LIKE 'Pay bill: Spotify%'"), 1);
    auto turns = history();
    // The fallback continues the exchange that was already begun, so the user turn is not stored a
    // second time.
    ASSERT_EQ(turns.size(), 2u);
    EXPECT_EQ(turns[1].content, reply);
}

// A request that only reads commits its chat turns without waiting for the disk; one that
// changes a record waits for it as always. Both keep their turns.
TEST(RouterDurability, OnlyChangesToRecordsWaitForTheDisk) {
    // Declared before the store so that it is in place when the database file is opened. take()
    // returns the syncs since the last take and starts again from zero.
    testing::SyncCounter syncs;
    // Declared before the store, so it is destroyed after it and the database is closed before its
    // directory goes.
    testing::TempDir dir;
    Store store(dir / "tavrin.db");
    AgendaService agenda{store};
    Engine local{std::make_shared<LocalLLM>("http://127.0.0.1:" + std::to_string(testing::closed_port())),
                 {.agenda = &agenda}};
    Settings settings;
    CloudBrain cloud{settings};
    WebSearch search{settings};
    BrainRouter router{store, local, cloud, search};
    // The first write to a new log syncs its header, whatever the request.
    EXPECT_NE(router.ask("what's next").find("clear"), std::string::npos);
    // Drops the count of the first request, so that the checks below start from zero.
    syncs.take();

    EXPECT_NE(router.ask("what's next").find("clear"), std::string::npos);
    // This request still saved two chat turns, as the total at the end confirms; they were just
    // committed without a sync.
    EXPECT_EQ(syncs.take(), 0);
    EXPECT_NE(router.ask("remind me tomorrow at 3pm to send the proposal").find("send the proposal"), std::string::npos);
    EXPECT_GE(syncs.take(), 1);
    // The reply names the new task, so the reminder was really stored, and this request again
    // needs no sync although it comes right after one that did.
    EXPECT_NE(router.ask("what's next").find("send the proposal"), std::string::npos);
    EXPECT_EQ(syncs.take(), 0);
    store.set_setting("tts_voice", "calm");  // the level is back for every other commit
    EXPECT_GE(syncs.take(), 1);
    // Four requests with two turns each. The limit of 10 leaves room for extra turns to show up.
    EXPECT_EQ(recent_chat(store, 10).size(), 8u);
}

}  // namespace
}  // namespace tavrin
