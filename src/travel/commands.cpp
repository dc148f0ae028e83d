#include "travel/commands.hpp"

#include "commands/command_registry.hpp"
#include "db/sqlite.hpp"
#include "travel/travel.hpp"
#include "util/text.hpp"

namespace tavrin {

void register_travel_commands(CommandRegistry& commands, TravelService* travel) {
    CommandSet set{.name = "travel"};
    set.steps.push_back(
        {{CommandStage::lookup, 60},
         [travel](const CommandRequest& request) -> std::optional<std::string> {
             if (!contains_any(request.lower, {"my trips", "list trips", "travel summary",
                                               "trip to ", "add trip"}))
                 return std::nullopt;
             if (!travel) return std::string("Travel service unavailable.");
             try {
                 if (contains_any(request.lower, {"my trips", "list trips", "travel summary"}))
                     return travel->summary();
                 // The calendar step joins in when a calendar service exists.
                 return travel->parse_and_add(request.text, request.reference);
             } catch (const StoreBusy&) {
                 throw;  // the transaction around the request runs again
             } catch (const std::exception& e) {
                 return std::string("Travel error: ") + e.what();
             }
         }});
    set.local_phrases = {"my trips", "list trips", "travel summary", "trip to ", "add trip"};
    set.local_patterns = {R"(^(my trips|list trips|travel summary|trip to |add trip)\b)"};
    set.help = {{help_line::workspace, 20, "trip to Chicago…"}};
    commands.add(std::move(set));
}

}  // namespace tavrin
