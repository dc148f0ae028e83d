/*
 * Turns a sentence about a trip into a stored row and turns rows back into short texts.
 * parse_and_add picks the destination, times and confirmation code out with regular expressions,
 * leaves the reading of time phrases to parse_when and stores the result through add_trip. The
 * summary and the search by place share list_trips for reading and trip_line for wording. Times
 * pass through as TripTime and end as text or as no value, and a trip without a departure counts
 * as upcoming.
 */
#include "travel/travel.hpp"

#include "db/store.hpp"
#include "services/time_parser.hpp"
#include "travel/trip_table.hpp"
#include "util/log.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace {

// The empty alternative and a text that trims to nothing both fall through to no value, so a blank
// departure is stored as NULL and not as an empty string.
std::optional<std::string> stored_time(const TripTime& time) {
    if (const auto* when = std::get_if<std::chrono::local_seconds>(&time))
        return format_local(*when);
    if (const auto* text = std::get_if<std::string>(&time)) {
        std::string clean = trim(*text);
        if (!clean.empty()) return clean;
    }
    return std::nullopt;
}

TripTime parsed(std::optional<std::chrono::local_seconds> when) {
    if (when) return *when;
    return {};
}

}  // namespace

// Keeps a reference, so the store has to outlive the service.
TravelService::TravelService(Store& store) : store_(store) {}

std::int64_t TravelService::add_trip(std::string_view title, std::string_view destination,
                                     const TripTime& departs, const TripTime& returns,
                                     std::string_view notes, std::string_view confirmation) {
    // The namespace is spelled out because the plain name would find this member function first
    // and hide the table function.
    std::int64_t id = tavrin::add_trip(store_, title, destination, stored_time(departs),
                                      stored_time(returns), notes, confirmation);
    get_logger("tavrin.travel")
        ->info("trip added id={} dest={}", id, utf8_prefix(destination, 120));
    return id;
}

std::vector<Trip> TravelService::list_trips(bool upcoming_only, int limit) {
    return tavrin::list_trips(store_, upcoming_only, limit);
}

namespace {

// "Trip to Denver → Denver (2026-03-21T09:00:00 → ?) [ABC123]"
std::string trip_line(const Trip& trip) {
    // Destination falls back to title and title to destination, so neither side of the arrow is
    // blank. A trip titled "Berlin offsite" with no destination shows that name on both sides, and
    // one with neither shows "Trip → Trip".
    std::string destination = !trip.destination.empty() ? trip.destination
                              : !trip.title.empty()     ? trip.title
                                                        : "Trip";
    std::string title = trip.title.empty() ? destination : trip.title;
    std::string out = title + " → " + destination + " (" + trip.departs_at.value_or("?") + " → " +
                      trip.returns_at.value_or("?") + ")";
    if (!trip.confirmation.empty()) out += " [" + trip.confirmation + "]";
    return out;
}

}  // namespace

std::string TravelService::summary() {
    auto upcoming = list_trips(true, 20);
    // Up to 20 trips are counted but 10 are listed: with 14 upcoming, the heading says 14 and ten
    // lines follow.
    if (!upcoming.empty()) {
        std::string out = "Upcoming trips (" + std::to_string(upcoming.size()) + "):";
        for (std::size_t i = 0; i < upcoming.size() && i < 10; ++i)
            out += "\n• " + trip_line(upcoming[i]);
        return out;
    }
    auto all = list_trips(false, 20);
    if (!all.empty())
        return "No upcoming trips. " + std::to_string(all.size()) + " past trip(s) on file.";
    return "No trips logged yet. Try: “trip to Chicago leaving Friday returning Sunday”.";
}

std::string TravelService::trip_to_text(std::string_view place) {
    // Matching ignores case and accepts part of a name. The first pass goes through upcoming trips
    // by departure and the second through trips newest first, so a past trip is found when no
    // upcoming one fits. A blank place skips the search and gets the "No trip" reply.
    const std::string wanted = to_lower(trim(place));
    if (!wanted.empty())
        for (bool upcoming : {true, false})
            for (const Trip& trip : list_trips(upcoming, 20))
                if (contains(to_lower(trip.destination), wanted) ||
                    contains(to_lower(trip.title), wanted))
                    return trip_line(trip) + ".";
    return "No trip to “" + trim(place) + "” on file.";
}

std::string TravelService::parse_and_add(std::string_view text,
                                         std::optional<std::chrono::local_seconds> now) {
    // The capture is lazy and ends at a word such as "leaving" or "from", or at the end of the
    // text: "trip to Chicago leaving Friday" gives "Chicago". A character outside the class makes
    // it fail, as in "trip to Chicago!", where destination_any then finds "Chicago".
    static const Regex destination_after(
        R"(\b(?:trip|travel|fly|flight|go(?:ing)?)\s+to\s+([A-Za-z0-9 .,'/-]+?)(?:\s+(?:leaving|departing|on|from|return(?:ing)?|back)\b|$))",
        Regex::kCaseBlind);
    static const Regex destination_any(R"(\bto\s+([A-Za-z0-9 .,'/-]{2,40})\b)", Regex::kCaseBlind);
    // No case flag on the time patterns, because they are run on the lowercased sentence.
    static const Regex leaving(
        R"(\b(?:leaving|departing|departs?)\s+(.+?)(?:\s+(?:returning|return|back)\b|$))");
    static const Regex coming_back(R"(\b(?:returning|return(?:ing)?|back)\s+(.+)$)");
    // "from May 2 to May 6", "from friday until sunday": the dates of the trip.
    static const Regex from_until(
        R"(\bfrom\s+(.+?)\s+(?:to|until|till|through|thru|-)\s+(.+?)\s*$)");
    static const Regex confirmation_code(
        R"(\b(?:confirmation|conf(?:irm)?(?:ation)?)\s*[#: ]\s*([A-Za-z0-9-]+))",
        Regex::kCaseBlind);

    const std::string sentence = trim(sanitize_utf8(text));
    if (sentence.empty())
        return "Describe the trip, e.g. “trip to Chicago leaving Friday returning Sunday”.";
    // Times are looked for in this copy. Destination and confirmation code are taken from the
    // original sentence, so they keep their capitals.
    const std::string lower = to_lower(sentence);

    std::string destination;
    auto place = destination_after.search(sentence);
    if (!place) place = destination_any.search(sentence);
    if (place) destination = trim(place->str(1), " .,");

    std::optional<std::chrono::local_seconds> departs;
    std::optional<std::chrono::local_seconds> returns;
    // Both phrases are read from the same reference: on Wednesday 2026-03-18, "leaving friday
    // returning sunday" gives 20 March and 22 March, each at 09:00.
    if (auto m = leaving.search(lower)) departs = parse_when(m->str(1), now);
    if (auto m = coming_back.search(lower)) returns = parse_when(m->str(1), now);
    if (!departs && !returns)
        if (auto m = from_until.search(lower)) {
            // The end is read from the start and not from now. On Sunday 2026-03-15, "from
            // saturday to monday" starts on 21 March and ends on 23 March; counted from now,
            // Monday would be the 16th, before the start. A pair that does not give two times in
            // order is ignored.
            auto first = parse_when(m->str(1), now);
            auto last = first ? parse_when(m->str(2), *first) : std::nullopt;
            if (first && last && *last >= *first) {
                departs = first;
                returns = last;
            }
        }
    // Last resort for the departure, also reached when just a return phrase was read.
    if (!departs) departs = parse_when(sentence, now);

    // "TBD" doubles as the mark for an unknown destination: the title line tests for it and then
    // says plain "Trip".
    if (destination.empty()) destination = "TBD";
    std::string title = destination == "TBD" ? "Trip" : "Trip to " + destination;
    std::string confirmation;
    if (auto m = confirmation_code.search(sentence)) confirmation = m->str(1);

    // The whole sentence goes in as the notes, so wording the patterns did not pick up is kept.
    std::int64_t id =
        add_trip(title, destination, parsed(departs), parsed(returns), sentence, confirmation);
    auto shown = [](const std::optional<std::chrono::local_seconds>& when) {
        return when ? format_local(*when) : std::string("unspecified");
    };
    // The travel command looks for "Logged trip" in this reply before it adds a calendar event, so
    // a change of wording has to be made there too.
    return "Logged trip #" + std::to_string(id) + ": " + title + " (departs " + shown(departs) +
           ", returns " + shown(returns) + ").";
}

}  // namespace tavrin
