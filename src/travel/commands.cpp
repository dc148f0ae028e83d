/*
 * Answers and logs trips said in plain words. The single lookup step tries the question templates
 * first, then the summary phrases, then the logging templates, and declines a sentence that fits
 * none of them. Questions and summaries read from TravelService, while a trip to log goes through
 * parse_and_add, after which the newest row is read back and offered to the calendar. The service
 * pointer may be null: trip sentences are then still recognised but answered as unavailable, and
 * the two context contributions are left out.
 */
#include "travel/commands.hpp"

#include "commands/command_registry.hpp"
#include "commands/offers.hpp"
#include "commands/sentence_template.hpp"
#include "travel/travel.hpp"
#include "travel/trip_table.hpp"
#include "util/log.hpp"
#include "util/rerun.hpp"
#include "util/text.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace {

// The newest trip into the calendar when it has a departure time: the calendar's line to add to
// the reply, or nothing. A failure here never spoils the trip that was logged.
std::optional<std::string> trip_calendar_line(TravelService& travel, EventBook& calendar) {
    try {
        const auto trips = travel.list_trips(false);
        // With `false` the trips come highest id first, so the front one is the row parse_and_add
        // has just stored. The call therefore belongs directly after a successful logging.
        if (trips.empty() || !trips.front().departs_at) return std::nullopt;
        const Trip& trip = trips.front();
        // departs_at is stored text and add_trip also accepts free wording for it, so a value that
        // does not read as a date-time ends here without an event.
        const auto departs = read_local_datetime(*trip.departs_at);
        if (!departs) return std::nullopt;
        // The event lasts the trip when its return is known.
        std::optional<std::chrono::local_seconds> returns;
        if (trip.returns_at) returns = read_local_datetime(*trip.returns_at);
        // A return at or before the departure is dropped, so the event is never given an end that
        // precedes or equals its start. Departing 2026-03-21T09:00:00 and returning at that same
        // time gives an event with a start alone.
        if (returns && *returns <= *departs) returns.reset();
        return "Calendar: " +
               calendar.create_event({trip.title.empty() ? std::string("Trip") : trip.title,
                                      *departs, returns, trip.destination, trip.notes});
    } catch (const RerunsRequest&) {
        throw;  // the request runs again
    } catch (const std::exception& e) {
        get_logger("tavrin.travel")->debug("trip calendar event failed: {}", e.what());
        return std::nullopt;
    }
}

// The template table needs an intent type; logs_trip asks just whether a row matched and does not
// read the value.
enum class TravelIntent { log_trip };

// Telling the assistant about a trip. A sentence that only mentions one ("do I need shots for a
// trip to Vietnam") is not a trip to log.
const TemplateTable<TravelIntent>& travel_sentences() {
    // Built on the first call and shared by later ones.
    static const TemplateTable<TravelIntent> table{
        {TravelIntent::log_trip,
         "[add|log|new|plan|book|record|save|create|note] [a|an|my|the|our|new|upcoming] "
         "[business|work|weekend|family|ski|road|day|camping|beach|holiday|vacation|school|"
         "fishing|hiking|shopping|overnight] (trip|travel|journey) to {rest}"},
        {TravelIntent::log_trip,
         "(i'm|im|i am|we're|we are|i'll be|we'll be) (taking|going on|planning|making) [a|an] "
         "(business|work|weekend|family|ski|road|day|camping|beach|holiday|vacation|school|"
         "fishing|hiking|overnight) (trip|journey) to {rest}"},
        {TravelIntent::log_trip, "add [a|my|the|new] trip [{rest}]"},
        {TravelIntent::log_trip,
         "(i'm|im|i am|we're|we are|i'll be|we'll be) (taking|going on|planning|making) [a|an] "
         "(trip|journey) to {rest}"},
        {TravelIntent::log_trip, "(i|we) (have|booked|planned) [a|an] (trip|journey) to {rest}"},
    };
    return table;
}

// to_place is answered by trip_to_text with the captured place, all by the summary.
enum class TripRead { to_place, all };

// Asking about trips already on file: "when is my trip to Denver", "when do I fly to Lisbon",
// "what trips do I have".
const TemplateTable<TripRead>& trip_questions() {
    // Each to_place row has to capture {place}, because the lookup step reads that slot by name
    // for this intent. A new row that needs no place belongs under all.
    static const TemplateTable<TripRead> table{
        {TripRead::to_place,
         "(when's|whens|when is|what day is|what date is) [my|the|our] [next] (trip|flight|journey|"
         "vacation|holiday) (to|for) {place}"},
        {TripRead::to_place,
         "when (do|will|am|are) (i|we) (fly|flying|leave|leaving|go|going|travel|traveling|"
         "travelling|head|heading|depart|departing) [off] (to|for) {place}"},
        {TripRead::to_place,
         "when (do|does|is) [my|our|the] (flight|plane|train) (to|for) {place} (leave|depart|go)"},
        {TripRead::all,
         "(which|what) (trips|travel|travels|flights) (do|have) (i|we) (got|have|planned|booked) "
         "[coming up|planned|booked|on file]"},
        {TripRead::all,
         "(which|what) (trips|flights) (are|have i got) (coming up|planned|booked|upcoming)"},
        {TripRead::all,
         "(do|have) (i|we) (have|got) any (trips|travel|flights) (coming up|planned|booked|on "
         "file)"},
        {TripRead::all, "(when's|whens|when is) [my|our] next (trip|flight)"},
        {TripRead::all, "where am i (going|traveling|travelling|flying) next"},
        {TripRead::all,
         "(show|list|tell me|read|give me) [me] [all] (my|our|the) (trips|travel plans|flights)"},
    };
    return table;
}

// Whether the sentence tells of a trip to log.
bool logs_trip(const CommandRequest& request) {
    // Courtesy words come off first, so the question test and the templates judge the same bare
    // sentence. The question test has to pass as well, since a template alone could fit a sentence
    // that merely asks about a trip.
    const std::string said = without_courtesy(request.text);
    return !is_question(said) && travel_sentences().match(said).has_value();
}

// The day's "Trips on file:": the next five trips, dated first.
class TripsOnFile : public DayContextSection {
  public:
    explicit TripsOnFile(TravelService& travel) : travel_(travel) {}
    std::vector<std::string> context_lines() override {
        // Undated trips sort after the dated ones, so they get a place among the five when fewer
        // than five dated trips lie ahead.
        const auto trips = travel_.list_trips(true, 5);
        if (trips.empty()) return {};
        std::vector<std::string> lines{"Trips on file:"};
        for (const Trip& trip : trips) {
            // An untitled trip goes by its destination. A dated line reads "- Trip to Denver
            // (2026-03-21T09:00:00)", an undated one "- Trip to Denver (dates TBD)".
            const std::string title = trip.title.empty() ? trip.destination : trip.title;
            lines.push_back("- " + title + " (" + trip.departs_at.value_or("dates TBD") + ")");
        }
        return lines;
    }

  private:
    // Held by reference: the service has to outlive the registry's hold on this section.
    TravelService& travel_;
};

}  // namespace

void register_travel_commands(CommandRegistry& commands, TravelService* travel) {
    // Contributed with or without a service.
    commands.contribute<RecordTable>(std::make_shared<RecordTable>(trips_record_table()));
    CommandSet set{.name = "travel"};
    // The step keeps the raw service pointer and a reference to the registry, so both must stay
    // alive and in place for as long as the step can run.
    set.steps.push_back(
        {{CommandStage::lookup, 60},
         [travel, &commands](const CommandRequest& request) -> std::optional<std::string> {
             // Questions go first because "when is my trip to Denver" also contains "trip to " and
             // would otherwise fall to the logging test below.
             if (auto asked = trip_questions().match(without_courtesy(request.text))) {
                 if (!travel) return std::string("Travel service unavailable.");
                 if (asked->intent == TripRead::all) return travel->summary();
                 return travel->trip_to_text(asked->slots["place"]);
             }
             const bool summary =
                 contains_any(request.lower, {"my trips", "list trips", "travel summary"});
             // The plain substring test runs before the templates, and logging needs both: a
             // sentence that merely contains "trip to " without fitting a template is declined.
             if (!summary &&
                 !(contains_any(request.lower, {"trip to ", "add trip"}) && logs_trip(request)))
                 return std::nullopt;
             // Checked after the sentence is known to be about trips, so that unrelated sentences
             // are declined and not answered with this message.
             if (!travel) return std::string("Travel service unavailable.");
             if (summary) return travel->summary();
             std::string reply = travel->parse_and_add(request.text, request.reference);
             // The reply text is the sign that a row was stored. The hint given for a blank
             // sentence lacks these words, so it leads to no calendar event.
             if (EventBook* calendar = commands.find<EventBook>();
                 calendar && contains(reply, "Logged trip"))
                 if (auto line = trip_calendar_line(*travel, *calendar)) reply += "\n" + *line;
             return reply;
         },
         reply_failure_with("Travel error: ")});
    // The same five phrases as in the step's substring tests; a phrase added in one place needs
    // adding in the other.
    set.local_phrases = {"my trips", "list trips", "travel summary", "trip to ", "add trip"};
    // The phrases again, here at the start of the sentence. For those ending in a space, the
    // closing \b asks for a word to follow, as in "trip to rome".
    set.local_patterns = {R"(^(my trips|list trips|travel summary|trip to |add trip)\b)"};
    // Covers questions that hold none of the phrases above, such as "where am i going next", with
    // the same table the step uses.
    set.local_sentences = {[](const std::string& lower) {
        return trip_questions().match(without_courtesy(lower)).has_value();
    }};
    set.help = {{help_line::workspace, 20, "trip to Chicago…"}};
    if (travel) {
        // The time passed in is ignored, since the summary takes "upcoming" from the store's
        // clock.
        set.context = {
            {30, ContextAudience::every_model,
             [travel](std::optional<std::chrono::local_seconds>) { return travel->summary(); }}};
        commands.contribute<DayContextSection>(std::make_shared<TripsOnFile>(*travel));
    }
    commands.add(std::move(set));
}

}  // namespace tavrin
