/*
 * Connects the list, bill and health services to the command registry, giving each a set with a
 * step, recognising phrases, a help line and model context. A request reaches a service through
 * life_step, which hands over the text and reference time and returns the service's reply. Any of
 * the three pointers may be null: that set is still added with its phrases and help, but its step
 * gives no reply and its context is left out. The closures keep the raw pointers, so the services
 * must outlive the registry's use of them.
 */
#include "life/commands.hpp"

#include "commands/command_registry.hpp"
#include "life/bills.hpp"
#include "life/health.hpp"
#include "life/life_tables.hpp"
#include "life/list_table.hpp"
#include "life/lists.hpp"

namespace tavrin {
namespace {

// A step that hands the sentence to the service's own reader; an empty reply is no reply.
template <typename Service>
CommandStep life_step(int priority, Service* service) {
    return {
        {CommandStage::life, priority},
        [service](const CommandRequest& request) -> std::optional<std::string> {
            // Testing for null here, when a request arrives, lets a set be registered without its
            // service.
            if (!service) return std::nullopt;
            auto answer = service->parse_and_handle(request.text, request.reference);
            if (answer && answer->empty()) return std::nullopt;
            return answer;
        },
        // A handler that took the sentence and then failed says so; the help text would hide it.
        reply_failure_with("Sorry — I couldn't do that: ")};
}

}  // namespace

void register_life_commands(CommandRegistry& commands, LifeListsService* lists, BillsService* bills,
                            HealthService* health) {
    // The tables are contributed whether or not a service was passed. Elements of an initializer
    // list are const, so the loop takes a copy by value, which can then be moved into shared
    // ownership.
    for (RecordTable table : {list_items_record_table(), bills_record_table(),
                              health_record_table(), medications_record_table()})
        commands.contribute<RecordTable>(std::make_shared<RecordTable>(std::move(table)));
    CommandSet list_set{.name = "life_lists"};
    list_set.steps.push_back(life_step(10, lists));
    list_set.local_phrases = {"grocery list", "shopping list",  "errands list",
                              "packing list", "add milk",       "we need ",
                              "pick up ",     "to the grocery", "to my grocery"};
    // The first pattern needs one of the named lists at its end: "add eggs to the packing list"
    // fits, "add eggs to the calendar" does not.
    list_set.local_patterns = {
        R"(^(add .+ to (the |my )?(grocery|shopping|errands?|packing|chores?) list)\b)",
        R"(^(show |read )?(my )?(grocery|shopping|errands?|packing) list\b)",
        R"(^(we need |need to (get|buy|pick up) |pick up |buy )\b)",
    };
    // takes_sentence is static, so this check works even when lists is null.
    list_set.local_sentences = {
        [](const std::string& lower) { return LifeListsService::takes_sentence(lower); }};
    list_set.help = {
        {help_line::lists, 10, "add milk and eggs to the grocery list / show grocery list"}};
    // Personal records reach the local model's context only, never a cloud vendor.
    if (lists)
        list_set.context = {
            {40, ContextAudience::local_model, [lists](std::optional<std::chrono::local_seconds>) {
                 return lists->show("grocery");
             }}};
    commands.add(std::move(list_set));

    CommandSet bill_set{.name = "bills"};
    bill_set.steps.push_back(life_step(20, bills));
    bill_set.local_phrases = {"show bills", "list bills",   "my bills",
                              "add bill",   "bill netflix", "paid "};
    bill_set.local_sentences = {
        [](const std::string& lower) { return BillsService::takes_sentence(lower); }};
    bill_set.help = {
        {help_line::bills, 10, "bill Netflix $15.99 due on the 15th / show bills / paid Netflix"}};
    // The closure dereferences bills with no test of its own, so it may only be installed when the
    // service exists.
    if (bills)
        bill_set.context = {
            {50, ContextAudience::local_model,
             [bills](std::optional<std::chrono::local_seconds>) { return bills->summary(); }}};
    commands.add(std::move(bill_set));

    CommandSet health_set{.name = "health"};
    health_set.steps.push_back(life_step(30, health));
    health_set.local_phrases = {"log water", "log workout",    "log symptom", "add medication",
                                "my health", "health summary", "show meds"};
    // "took my vitamin D", whether or not it names a medication on file.
    if (health != nullptr)
        health_set.local_sentences = {[health](const std::string& lower) {
            // Unlike the static checks of lists and bills, this one reads the medications on file,
            // so it needs a live service. The second call covers medicines that were never added.
            return health->taken_medication(lower).has_value() ||
                   health->unknown_medication(lower).has_value();
        }};
    health_set.help = {{help_line::health, 10,
                        "log water / log workout 30 min / add medication vitamin D morning"}};
    if (health)
        health_set.context = {
            {60, ContextAudience::local_model,
             [health](std::optional<std::chrono::local_seconds>) { return health->summary(); }}};
    commands.add(std::move(health_set));
}

}  // namespace tavrin
