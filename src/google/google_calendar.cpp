/*
 * Mirrors Google Calendar events into the local store and creates new events on both sides.
 * connect() runs the consent of the shared GoogleAuth, records one calendar source and syncs it;
 * sync_source() asks for the events of a time window around now and passes them to a SourceMirror.
 * create_event() posts to Google first and then stores the event locally. Sync and creation tag
 * local events as "google:" plus the source id, and both load the credential anew for each call,
 * so a refresh is handled in GoogleAuth.
 */
#include "google/google_calendar.hpp"

#include <fmt/format.h>

#include <stdexcept>

#include "calendar/calendar_tables.hpp"
#include "calendar/source_mirror.hpp"
#include "google/google_http.hpp"
#include "google/local_zone.hpp"
#include "net/http_client.hpp"
#include "services/event_time.hpp"
#include "util/json.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace {

using namespace std::chrono;

std::shared_ptr<spdlog::logger> logger() {
    return get_logger("tavrin.google");
}

constexpr const char* kKind = "google";
// Events arrive in a single JSON answer, so it gets a bound of its own: 64 MiB.
constexpr std::size_t kEventsAnswerLimit = 64 * 1024 * 1024;

// An instant as Google's query bounds want it: 2024-05-03T12:00:00Z.
std::string utc_z(sys_seconds when) {
    auto stamp = utc_stamp(when);  // ...+00:00
    return stamp.substr(0, 19) + "Z";
}

// A local time with the offset in force then: 2024-05-03T14:00:00+02:00.
std::string with_offset(local_seconds when) {
    const auto instant = to_utc(when);
    const auto offset =
        duration_cast<minutes>(when.time_since_epoch() - instant.time_since_epoch());
    // The sign is printed apart from the digits, because dividing a negative offset would put a
    // minus into both parts. An offset of -210 minutes has magnitude 210 and gives "-03:30".
    const auto magnitude = abs(offset);
    return fmt::format("{}{}{:02}:{:02}", format_local(when), offset < minutes{0} ? '-' : '+',
                       magnitude.count() / 60, magnitude.count() % 60);
}

// The start or end text of a Google event time: dateTime, else date.
std::string time_text(const nlohmann::json& event, std::string_view which) {
    const auto* value = json_object(event, which);
    if (!value) return {};
    if (auto dt = json_string(*value, "dateTime"); dt && !dt->empty()) return *dt;
    return json_string_or(*value, "date");
}

}  // namespace

GoogleCalendarConnector::GoogleCalendarConnector(Store& store, Settings settings,
                                                 GoogleAuth& account)
    : store_(store), settings_(std::move(settings)), auth_(account) {}

// The clock is handed on to the shared account too, so that token expiry and the sync window are
// judged by the same time. This changes it for other users of that GoogleAuth as well.
void GoogleCalendarConnector::set_time_source(TimeSource now) {
    now_ = now;
    auth_.set_time_source(std::move(now));
}

sys_seconds GoogleCalendarConnector::now() const {
    return floor<seconds>(now_ ? now_() : system_clock::now());
}

std::vector<CalendarKind> GoogleCalendarConnector::kinds() const {
    return {{"google", "Google Calendar", 10}};
}

// Shows just the start of the remote id, cut at 12 characters: local id 7 and "abcdefghijklmnop"
// give "Google Calendar #7 (remote abcdefghijkl…)".
std::string GoogleCalendarConnector::created_text(std::string_view,
                                                  const CreatedCalendarEvent& created) const {
    return "Google Calendar #" + std::to_string(created.local_id) + " (remote " +
           utf8_prefix(created.remote_id, 12) + "…)";
}

bool GoogleCalendarConnector::is_configured() const {
    return !settings_.google_client_id.empty() && !settings_.google_client_secret.empty();
}

// The id is one path segment and is encoded because it may hold characters such as "@" or "#".
// Stripping the base address avoids a double slash before "calendars".
std::string GoogleCalendarConnector::events_url(const std::string& calendar_id) const {
    return strip_trailing_slashes(settings_.google_calendar_base_url) + "/calendars/" +
           url_encode(calendar_id) + "/events";
}

std::int64_t GoogleCalendarConnector::connect(std::string_view kind) {
    if (kind != kKind)
        throw std::invalid_argument("The Google connector does not connect " + std::string(kind) +
                                    " sources.");
    if (!is_configured()) throw std::runtime_error(GOOGLE_NOT_CONFIGURED);
    // Consent comes before any change to the store, so a refused or timed-out sign-in throws and
    // leaves the sources as they were.
    auth_.consent();  // saves the credential as the current token file

    const std::string token_file = auth_.token_file().string();
    // The first Google source found is reused, so connecting again updates it rather than adding a
    // second one beside it.
    std::optional<CalendarSource> existing;
    for (auto& source : list_calendar_sources(store_)) {
        if (source.kind == kKind) {
            existing = std::move(source);
            break;
        }
    }
    std::int64_t id = 0;
    if (existing) {
        // Other keys of an existing configuration are kept. A value that is no object is replaced,
        // as assigning by key to a JSON array or string throws.
        nlohmann::json config =
            existing->config.is_object() ? existing->config : nlohmann::json::object();
        config["calendar_id"] = "primary";
        config["token_file"] = token_file;
        update_calendar_source(store_, existing->id, config);
        id = existing->id;
    } else {
        id = add_calendar_source(store_, kKind, "Google Calendar",
                                        {{"calendar_id", "primary"}, {"token_file", token_file}});
    }
    // The source is already stored at this point, so an exception from the first sync leaves it in
    // place for a later one.
    sync_source(id);
    return id;
}

int GoogleCalendarConnector::sync_source(std::int64_t source_id) {
    std::optional<CalendarSource> source;
    for (auto& row : list_calendar_sources(store_)) {
        if (row.id == source_id) {
            source = std::move(row);
            break;
        }
    }
    // An unknown, foreign or disabled source counts as nothing to do and returns 0; a missing
    // credential is an error and throws.
    if (!source || source->kind != kKind || !source->enabled) return 0;

    auto credential = auth_.load_credentials();
    if (!credential) throw std::runtime_error(GOOGLE_SYNC_NOT_CONNECTED);
    std::string calendar_id = json_string_or(source->config, "calendar_id");
    if (calendar_id.empty()) calendar_id = "primary";

    // Both bounds take the offset in force now, as the window is counted from now.
    const auto instant = now();
    const auto local = to_local(instant);
    const auto offset = local.time_since_epoch() - instant.time_since_epoch();
    const auto window = window_bounds(local);
    const auto time_min = sys_seconds{window.start.time_since_epoch() - offset};
    const auto time_max = sys_seconds{window.end.time_since_epoch() - offset};

    HttpRequest request{.url = events_url(calendar_id)};
    // "singleEvents" has Google expand a recurring event into its occurrences, each with its own
    // id and start; ordering by "startTime" is accepted only together with it.
    request.param("timeMin", utc_z(time_min))
        .param("timeMax", utc_z(time_max))
        .param("singleEvents", "true")
        .param("orderBy", "startTime")
        .param("maxResults", std::to_string(GOOGLE_MAX_EVENTS));
    request.max_response_bytes = kEventsAnswerLimit;
    auto body = google_api_send(std::move(request), credential->access_token,
                                "Google Calendar events request")
                    .json();

    // Created after the answer has been received and parsed, so a failed request throws before the
    // mirror is involved.
    SourceMirror mirror(store_, source_id, "google:" + std::to_string(source_id));
    if (const auto* items = json_array(body, "items")) {
        for (const auto& item : *items) {
            auto id = json_string_or(item, "id");
            if (id.empty()) continue;
            const auto start_text = time_text(item, "start");
            const auto end_text = time_text(item, "end");
            std::optional<local_seconds> start;
            if (contains(start_text, "T")) start = parse_iso(start_text);
            // An all-day event has no time of day and is placed at nine: "2024-05-03" becomes
            // 2024-05-03T09:00:00. An item whose start still cannot be parsed is left out.
            if (!start && !start_text.empty()) start = parse_iso(start_text + "T09:00:00");
            if (!start) continue;
            // Only an end with a time is kept. The end date of an all-day event is left unset,
            // since Google gives the day after the last one there.
            std::optional<local_seconds> end;
            if (contains(end_text, "T")) end = parse_iso(end_text);

            EventFields fields;
            fields.title = json_string_or(item, "summary");
            if (fields.title.empty()) fields.title = "Busy";
            fields.starts_at = format_local(*start);
            if (end) fields.ends_at = format_local(*end);
            fields.location = json_string_or(item, "location");
            fields.notes = utf8_prefix(json_string_or(item, "description"), GOOGLE_NOTES_LIMIT);
            mirror.add(std::move(id), std::move(fields));
        }
    }
    const int count = mirror.commit();
    logger()->info("Google sync source={} events={}", source_id, count);
    return count;
}

CreatedCalendarEvent GoogleCalendarConnector::create_event(std::string_view kind,
                                                           const NewCalendarEvent& event) {
    if (kind != kKind)
        throw std::invalid_argument("The Google connector does not create " + std::string(kind) +
                                    " events.");
    return create_event(event, "primary");
}

CreatedCalendarEvent GoogleCalendarConnector::create_event(const NewCalendarEvent& event,
                                                           const std::string& calendar_id) {
    auto credential = auth_.load_credentials();
    if (!credential) throw std::runtime_error(GOOGLE_CREATE_NOT_CONNECTED);

    const std::string zone = local_zone_name(now());
    // Each time carries its own offset, so an event beyond a clock change gets the offset of its
    // date, while the zone name tells Google which zone it belongs to.
    auto when = [&](local_seconds t) {
        return nlohmann::ordered_json{{"dateTime", with_offset(t)}, {"timeZone", zone}};
    };
    nlohmann::ordered_json body;
    body["summary"] = event.title;
    // A default-constructed JSON value is null, so an empty location or note goes out as null
    // rather than as an empty string.
    body["location"] =
        event.location.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(event.location);
    body["description"] =
        event.notes.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(event.notes);
    body["start"] = when(event.start);
    body["end"] = when(event.end);

    HttpRequest request{.url = events_url(calendar_id)};
    request.method = "POST";
    // dump() throws on text that is not valid UTF-8, which happens before anything is sent.
    request.body = body.dump();
    request.header("Content-Type", "application/json");
    auto answer = google_api_send(std::move(request), credential->access_token,
                                  "Google Calendar event insert")
                      .json();
    std::string remote_id = json_string_or(answer, "id");

    // The local copy takes the tag and remote id that a sync of the first enabled Google source
    // would use. With source 3 the tag is "google:3"; with no enabled source it stays plain
    // "google".
    std::string tag = kKind;
    for (const auto& source : list_calendar_sources(store_)) {
        if (source.kind == kKind && source.enabled) {
            tag = "google:" + std::to_string(source.id);
            break;
        }
    }
    EventFields fields;
    fields.title = event.title;
    fields.starts_at = format_local(event.start);
    fields.ends_at = format_local(event.end);
    fields.location = event.location;
    fields.notes = event.notes;
    // Reached only after Google has answered, so a failed insert throws and leaves no local event
    // behind.
    const auto local_id = upsert_event(store_, tag, remote_id, fields);
    return {remote_id, local_id};
}

}  // namespace tavrin
