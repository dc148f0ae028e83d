/*
 * Checks how a registry merges the command sets that subsystems add into one cascade of steps, one
 * test for utterances to keep local, one help text and one model context. A set is added whole
 * under its name, and adding the name again swaps out everything the earlier set brought. The
 * registry does the ordering itself, so the tests register things out of order on purpose. Steps
 * either answer or return nullopt to pass the utterance on. Services offered by interface are
 * looked up separately from the sets.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "commands/command_registry.hpp"
#include "commands/offers.hpp"
#include "commands/sentence_template.hpp"
#include "util/rerun.hpp"

namespace tavrin {
namespace {

// A step that answers with its label when the lower-cased utterance contains `word`.
CommandStep answering(CommandStage stage, int priority, std::string word, std::string label) {
    // The word and label are captured by value, because the step lives on in the registry after
    // the arguments are gone.
    return {{stage, priority},
            [word, label](const CommandRequest& r) -> std::optional<std::string> {
                if (r.lower.find(word) == std::string::npos) return std::nullopt;
                return label;
            }};
}

// The labels of the steps that answer "word", in cascade order.
std::vector<std::string> answers(const CommandRegistry& registry, const std::string& word) {
    // The same text serves as the original and the lower-cased utterance, so callers must pass
    // lower case.
    const std::string text = word;
    const CommandRequest request{text, text, std::nullopt};
    std::vector<std::string> out;
    // Calls the steps directly instead of through run(), which would stop at the first reply; that
    // way the whole order becomes visible.
    for (const auto& entry : registry.steps())
        if (auto answer = entry.step->handle(request)) out.push_back(*entry.owner + ":" + *answer);
    return out;
}

// The stage outranks the priority: "life" comes first even with 99, ahead of a lookup step with
// 10. Steps "b" and "c" tie at lookup 20, and "b" wins because its set was added earlier.
TEST(CommandRegistry, StepsRunByStageThenPriorityThenRegistration) {
    CommandRegistry registry;
    CommandSet late{.name = "late"};
    late.steps = {answering(CommandStage::drafting, 0, "x", "draft"),
                  answering(CommandStage::lookup, 20, "x", "b")};
    registry.add(std::move(late));
    CommandSet early{.name = "early"};
    early.steps = {answering(CommandStage::lookup, 20, "x", "c"),
                   answering(CommandStage::life, 99, "x", "life"),
                   answering(CommandStage::lookup, 10, "x", "a")};
    registry.add(std::move(early));
    EXPECT_EQ(answers(registry, "x"), (std::vector<std::string>{"early:life", "early:a", "late:b",
                                                                "early:c", "late:draft"}));
}

// A placeholder set that answers "unavailable" gives way to the real one. Its step, its local
// phrase and its help example must all go, or the old reply would still come up beside the new
// one.
TEST(CommandRegistry, ASetWithATakenNameTakesItsPlace) {
    CommandRegistry registry;
    CommandSet absent{.name = "documents"};
    absent.steps = {answering(CommandStage::lookup, 70, "find document", "unavailable")};
    absent.local_phrases = {"find document"};
    absent.help = {{help_line::workspace, 30, "find document proposal"}};
    registry.add(std::move(absent));
    CommandSet other{.name = "travel"};
    other.help = {{help_line::workspace, 20, "trip to Chicago…"}};
    registry.add(std::move(other));

    CommandSet real{.name = "documents"};
    real.steps = {answering(CommandStage::lookup, 70, "find document", "found")};
    real.local_patterns = {R"(^summari[sz]e\b)"};
    real.help = {{help_line::workspace, 30, "summarize proposal.pdf"}};
    registry.add(std::move(real));

    EXPECT_TRUE(registry.has("documents"));
    EXPECT_EQ(answers(registry, "find document proposal"),
              (std::vector<std::string>{"documents:found"}));
    EXPECT_FALSE(
        registry.prefers_local("find document proposal"));  // the old phrase left with its set
    EXPECT_TRUE(registry.prefers_local("Summarize the notes"));
    // The examples share a line in the order of their positions, 20 before 30.
    EXPECT_EQ(registry.help_text("Try:"), "Try:\n• trip to Chicago… / summarize proposal.pdf");
}

TEST(CommandRegistry, LocalPreferenceReadsTheTrimmedLowerCasedUtterance) {
    CommandRegistry registry;
    CommandSet set{.name = "lists"};
    set.local_phrases = {"grocery list"};
    set.local_patterns = {R"(^(buy|need) )", R"(\bpäckchen\b)"};
    registry.add(std::move(set));
    CommandSet more{.name = "agenda"};
    more.local_patterns = {R"(^(what'?s next)\b)"};
    // A set's template sentences keep their utterances local as well.
    more.local_sentences = {[](const std::string& lower) {
        // Static, so the template is parsed on the first call and reused. It has to match the
        // whole sentence: "tell me my reminders are wrong" has words left over and is not local.
        static const SentenceTemplate asked("(tell me|what are) my (reminders|tasks) [for {day}]");
        return asked.match(lower).has_value();
    }};
    registry.add(std::move(more));
    struct Case {
        const char* text;
        bool local;
    } cases[] = {
        {"  Show my GROCERY LIST ", true},
        {"   BUY bread", true},
        {"I need milk", false},
        {"ein PÄCKCHEN holen", true},
        {"whats next?", true},
        {"so what's next", false},
        {"", false},
        {"buyer's guide", false},
        {"Tell me my REMINDERS", true},
        {"what are my tasks for friday", true},
        {"tell me my reminders are wrong", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(registry.prefers_local(c.text), c.local) << c.text;
}

// Lines follow the order of help_line, not of registration, and examples within a line follow
// their positions, even when they come from different sets. An empty registry gives the heading
// alone.
TEST(CommandRegistry, HelpLinesJoinTheirExamplesInPositionOrder) {
    CommandRegistry registry;
    EXPECT_EQ(registry.help_text("Try:"), "Try:");
    CommandSet chat{.name = "chat"};
    chat.help = {{help_line::mail_and_chat, 20, "slack recent"},
                 {help_line::whatsapp, 10, "whatsapp hi"}};
    registry.add(std::move(chat));
    CommandSet mail{.name = "mail"};
    mail.help = {{help_line::mail_and_chat, 10, "triage inbox"}};
    registry.add(std::move(mail));
    CommandSet day{.name = "day"};
    day.help = {{help_line::day, 10, "what's next"}};
    registry.add(std::move(day));
    EXPECT_EQ(registry.help_text("Try:"),
              "Try:\n• what's next\n• triage inbox / slack recent\n• whatsapp hi");
}

// add() must check a set before it removes the one it replaces. The broken set is also named
// "good", so an early removal would lose the phrase "hello" and its help line, which the last
// checks look for.
TEST(CommandRegistry, ABadRegistrationIsRefusedAndChangesNothing) {
    CommandRegistry registry;
    CommandSet good{.name = "good"};
    good.local_phrases = {"hello"};
    good.help = {{help_line::day, 10, "hello"}};
    registry.add(std::move(good));

    CommandSet broken{.name = "good"};
    broken.local_patterns = {"(unclosed"};
    EXPECT_THROW(registry.add(std::move(broken)), std::invalid_argument);
    // A set without a name is refused as well.
    EXPECT_THROW(registry.add(CommandSet{}), std::invalid_argument);
    // Two sets that name a group alike cannot share one alternation; a look-behind names none.
    CommandSet first{.name = "first"};
    // Both patterns open with "(?<", but only the first names a group; taking the look-behind for
    // a name would refuse a valid set.
    first.local_patterns = {R"(^(?<item>milk)\b)", R"((?<=buy )eggs)"};
    registry.add(std::move(first));
    CommandSet second{.name = "second"};
    second.local_patterns = {R"(^(?<item>bread)\b)"};
    EXPECT_THROW(registry.add(std::move(second)), std::invalid_argument);
    EXPECT_FALSE(registry.has("second"));
    EXPECT_TRUE(registry.prefers_local("milk please"));
    registry.add(CommandSet{.name = "first"});  // replaced by a set without patterns

    EXPECT_TRUE(registry.prefers_local("hello there"));
    EXPECT_EQ(registry.help_text("Try:"), "Try:\n• hello");
    EXPECT_EQ(registry.steps().size(), 0u);
}

// A handler that took the utterance and failed answers with its failure reply, or lets the
// failure through when it has none; a failure that reruns the whole request always passes.
TEST(CommandRegistry, RunEndsAtTheFirstReplyAndTreatsFailuresByKind) {
    // Carries the RerunsRequest marker beside its message, and that marker is what lets it pass a
    // step's failure reply.
    struct Rerun : std::runtime_error, RerunsRequest {
        using std::runtime_error::runtime_error;
    };
    CommandRegistry registry;
    CommandSet set{.name = "records"};
    // The error is taken by auto because throw uses the static type: as a std::runtime_error
    // parameter, Rerun would be sliced and lose its marker.
    auto failing = [](std::string word, auto error) {
        return [word, error](const CommandRequest& r) -> std::optional<std::string> {
            if (r.lower.find(word) != std::string::npos) throw error;
            return std::nullopt;
        };
    };
    // The steps differ in how they fail: an ordinary error with a reply, a rerun with a reply, and
    // an ordinary error without one.
    set.steps = {{{CommandStage::life, 10}, failing("broken", std::runtime_error("disk full")),
                  reply_failure_with("Sorry: ")},
                 {{CommandStage::life, 20}, failing("busy", Rerun("busy")), reply_failure_with("Sorry: ")},
                 {{CommandStage::lookup, 10}, failing("bare", std::runtime_error("no reply"))},
                 answering(CommandStage::lookup, 20, "x", "looked up"),
                 answering(CommandStage::model, 10, "x", "model")};
    registry.add(std::move(set));
    auto run = [&](const std::string& text, CommandStage until) {
        return registry.run(CommandRequest{text, text, std::nullopt}, CommandStage::life, until);
    };
    EXPECT_EQ(run("broken x", CommandStage::model), "Sorry: disk full");
    EXPECT_THROW(run("busy x", CommandStage::model), Rerun);
    // The failure ends the cascade even though the next lookup step would have answered "x".
    EXPECT_THROW(run("bare x", CommandStage::model), std::runtime_error);
    EXPECT_EQ(run("x", CommandStage::model), "looked up");
    EXPECT_EQ(run("y", CommandStage::model), std::nullopt);
    // The range starts at the model stage, so the lookup step that answers the same "x" above is
    // never asked.
    EXPECT_EQ(registry.run(CommandRequest{"x", "x", std::nullopt}, CommandStage::model,
                           CommandStage::drafting),
              "model");
}

// The models' context: parts in their order whatever the order of registration, the local
// model's own parts left out for a cloud model, a failing part left out unless required.
TEST(CommandRegistry, ContextPartsByOrderAndAudience) {
    CommandRegistry registry;
    // Builds a part whose text is also its behaviour: "fails" throws when the context is gathered,
    // not when the set is added.
    auto part = [](int order, ContextAudience audience, std::string text, bool required = false) {
        return ContextPart{order, audience,
                           [text](std::optional<std::chrono::local_seconds>) -> std::string {
                               if (text == "fails") throw std::runtime_error("unreadable");
                               return text;
                           },
                           required};
    };
    CommandSet lists{.name = "lists"};
    lists.context = {part(40, ContextAudience::local_model, "groceries"),
                     part(45, ContextAudience::every_model, "fails")};
    registry.add(std::move(lists));
    CommandSet day{.name = "day"};
    day.context = {part(10, ContextAudience::every_model, "agenda", true)};
    registry.add(std::move(day));
    CommandSet contacts{.name = "contacts"};
    contacts.context = {part(20, ContextAudience::every_model, "crm")};
    registry.add(std::move(contacts));

    // The failing part at 45 is optional and leaves no gap or error text; the others come at 10,
    // 20 and 40.
    EXPECT_EQ(registry.context(ContextAudience::local_model, std::nullopt),
              (std::vector<std::string>{"agenda", "crm", "groceries"}));
    // Asking for every_model leaves out the parts marked local_model, so the groceries do not
    // reach a cloud model.
    EXPECT_EQ(registry.context(ContextAudience::every_model, std::nullopt),
              (std::vector<std::string>{"agenda", "crm"}));
    // Replaces the "day" set, whose part is required. A failure there must reach the caller, since
    // a context without it would look complete.
    CommandSet broken_day{.name = "day"};
    broken_day.context = {part(10, ContextAudience::every_model, "fails", true)};
    registry.add(std::move(broken_day));
    EXPECT_THROW(registry.context(ContextAudience::every_model, std::nullopt), std::runtime_error);
}

// A subsystem offers a narrow service the others find through the registry; the last one
// provided is the one found, and none is found before any is provided.
TEST(CommandRegistry, OffersAreFoundByTheirInterface) {
    // The name in the reply tells which of the two books was found.
    struct Book : EventBook {
        std::string name;
        explicit Book(std::string n) : name(std::move(n)) {}
        std::string create_event(const NewEvent& event) override { return name + ":" + event.title; }
    };
    CommandRegistry registry;
    EXPECT_EQ(registry.find<EventBook>(), nullptr);
    EXPECT_EQ(registry.find<AddressBook>(), nullptr);
    registry.provide<EventBook>(std::make_shared<Book>("local"));
    registry.provide<EventBook>(std::make_shared<Book>("calendar"));
    ASSERT_NE(registry.find<EventBook>(), nullptr);
    EXPECT_EQ(registry.find<EventBook>()->create_event({"lunch", {}}), "calendar:lunch");
    // Providing one interface must not make another one findable.
    EXPECT_EQ(registry.find<AddressBook>(), nullptr);
}

}  // namespace
}  // namespace tavrin
