/*
 * Brings Outlook appointments into the local event table and creates new ones at the provider,
 * over Microsoft Graph or through the desktop object model. The calls of the provider interface
 * pick one of the two paths by the kind string. A synchronisation computes the window around now,
 * collects the events found there in a SourceMirror and commits it once the whole walk has
 * succeeded. Creation goes to the provider first and then stores a local copy under a source's
 * tag. Times are held as local wall-clock time; the Graph path converts to and from UTC at its
 * edge. The mutex covers just the sign-in callback and its stop source.
 */
#include "microsoft/outlook_connector.hpp"

#include <algorithm>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <utility>
#include <variant>

#include "calendar/calendar_tables.hpp"
#include "calendar/source_mirror.hpp"
#include "microsoft/graph_http.hpp"
#include "net/http_client.hpp"
#include "services/event_time.hpp"
#include "util/json.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "util/time_text.hpp"

namespace tavrin {

namespace {

using namespace std::chrono;
using nlohmann::json;

constexpr std::string_view kNoClientId = "Set AZURE_CLIENT_ID for Microsoft Graph Outlook sync.";
constexpr std::string_view kNoAutomationSync =
    "COM automation support is required for Outlook desktop sync.";
constexpr std::string_view kNoAutomation =
    "COM automation support is required for Outlook desktop.";
constexpr std::string_view kLabelDesktop = "Outlook (desktop)";
constexpr std::string_view kLabelGraph = "Outlook (Microsoft 365)";
constexpr std::string_view kBusy = "Busy";
constexpr int kSliceDays = 7;
// A Graph calendar longer than this many pages is refused rather than read forever.
constexpr int kMaxGraphPages = 1000;

auto logger() {
    return get_logger("tavrin.outlook");
}

std::string two_digits(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02u", value % 100);
    return text;
}

// "2024-05-03T13:00:00": UTC without offset, as Graph takes it with timeZone "UTC".
std::string graph_utc_text(sys_seconds when) {
    // The UTC count is relabelled as local time, not converted, because format_local prints a
    // local_seconds exactly as it stands.
    return format_local(local_seconds{when.time_since_epoch()});
}

// Window bounds in UTC as the service takes them: "2024-05-03T13:00:00Z".
std::string graph_window_text(local_seconds bound, seconds offset) {
    // The offset is local minus UTC, so it is subtracted: a local bound of 15:00 with an offset of
    // two hours becomes 13:00 with "Z".
    return graph_utc_text(sys_seconds{(bound - offset).time_since_epoch()}) + "Z";
}

std::string cut_notes(const std::optional<std::string>& text) {
    return text ? utf8_prefix(*text, OutlookConnector::NOTES_LIMIT) : std::string();
}

// Accepts a date-time with or without a zone. The empty value an item gives for a property it
// lacks fails here, so it never becomes an event time.
bool is_date_time(const CalendarValue& value) {
    return std::holds_alternative<sys_time<microseconds>>(value) ||
           std::holds_alternative<local_time<microseconds>>(value);
}

std::optional<std::string> member_text(const json& value, std::string_view object,
                                       std::string_view name) {
    if (const json* inner = json_object(value, object)) return json_string(*inner, name);
    return std::nullopt;
}

// For times the Graph sync cannot do without: an unreadable one throws, which ends the sync before
// its commit. The quoted text is made valid UTF-8 and cut to 40, as it comes from the service.
local_seconds graph_time_or_throw(const std::string& text) {
    auto when = read_graph_time(text);
    if (!when) {
        throw std::runtime_error("Outlook Graph sent an unreadable time: " +
                                 utf8_prefix(sanitize_utf8(text), 40));
    }
    return *when;
}

}  // namespace

std::string outlook_restrict_filter(local_seconds from, local_seconds to) {
    auto write = [](local_seconds when) {
        const auto day = floor<days>(when);
        const year_month_day date{day};
        const hh_mm_ss<seconds> time{when - day};
        // 12-hour form: hour 0 is written as 12 AM, 12 as 12 PM and 13 as 01 PM. Seconds are
        // dropped, so 14:00:59 becomes 02:00 PM; a caller that needs exact bounds has to check the
        // items again.
        unsigned hour = static_cast<unsigned>(time.hours().count());
        const char* marker = hour < 12 ? "AM" : "PM";
        unsigned hour12 = hour % 12 == 0 ? 12 : hour % 12;
        return two_digits(static_cast<unsigned>(date.month())) + "/" +
               two_digits(static_cast<unsigned>(date.day())) + "/" +
               std::to_string(static_cast<int>(date.year())) + " " + two_digits(hour12) + ":" +
               two_digits(static_cast<unsigned>(time.minutes().count())) + " " + marker;
    };
    return "[Start] >= '" + write(from) + "' AND [Start] <= '" + write(to) + "'";
}

std::optional<local_seconds> read_graph_time(std::string_view text) {
    auto digits = [&](std::size_t at, std::size_t count) -> std::optional<int> {
        // A field that runs past the end of the text is absent, so the fixed positions below can
        // be read before the length is known.
        if (at + count > text.size()) return std::nullopt;
        int value = 0;
        for (std::size_t i = at; i < at + count; ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    auto is = [&](std::size_t at, char c) { return at < text.size() && text[at] == c; };
    // Fixed layout "2024-05-03T12:00:00": the numbers stand at 0, 5, 8, 11, 14 and 17, with the
    // separators between them. A blank is accepted in place of the "T".
    auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
    auto hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
    if (!year || !month || !day || !hour || !minute || !second || !is(4, '-') || !is(7, '-') ||
        !(is(10, 'T') || is(10, ' ')) || !is(13, ':') || !is(16, ':')) {
        return std::nullopt;
    }
    // The fixed part is 19 characters long. A fraction needs one to seven digits and is checked
    // but dropped, so 12:00:00.9999999 reads as 12:00:00.
    std::size_t at = 19;
    if (is(at, '.')) {
        std::size_t first = ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        if (at == first || at - first > 7) return std::nullopt;
    }
    seconds offset{0};
    if (is(at, 'Z')) {
        ++at;
    } else if (is(at, '+') || is(at, '-')) {
        // An offset has the form "+02:00", six characters from the sign on: hours at 1, the colon
        // at 3, minutes at 4. Without a "Z" or an offset the value stays zero, which means UTC.
        auto oh = digits(at + 1, 2), om = digits(at + 4, 2);
        if (!oh || !om || !is(at + 3, ':') || *oh > 23 || *om > 59) return std::nullopt;
        offset = hours{*oh} + minutes{*om};
        if (text[at] == '-') offset = -offset;
        at += 6;
    }
    // Anything left over makes the whole text unreadable, rather than being ignored.
    if (at != text.size()) return std::nullopt;
    const year_month_day date{std::chrono::year{*year},
                              std::chrono::month{static_cast<unsigned>(*month)},
                              std::chrono::day{static_cast<unsigned>(*day)}};
    // Digits alone allow 31 February or hour 27, so the ranges are checked before the date is
    // turned into an instant. A leap second written as 60 is refused too.
    if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
    // The offset is taken away to reach UTC: 12:00:00+02:00 is the instant 10:00:00 UTC, which is
    // then shown in local time.
    const sys_seconds instant =
        sys_days{date} + hours{*hour} + minutes{*minute} + seconds{*second} - offset;
    return to_local(instant);
}

// The store and the account are held by reference and must outlive the connector.
OutlookConnector::OutlookConnector(Store& store, Settings settings, GraphAuth& account,
                                   OutlookConnectorOptions options)
    : store_(store), settings_(std::move(settings)), options_(std::move(options)), auth_(account) {}

// Takes effect at the next Graph sign-in: connect_graph copies the callback under the same lock,
// so a running sign-in keeps the one it started with.
void OutlookConnector::set_on_device_code(DeviceCodeCallback callback) {
    std::lock_guard lock(mutex_);
    on_device_code_ = std::move(callback);
}

// Reaches the sign-in that connect_graph started last. A stop requested earlier does not carry
// over, because each sign-in installs its own stop source.
void OutlookConnector::cancel_sign_in() {
    std::lock_guard lock(mutex_);
    sign_in_stop_.request_stop();
}

std::vector<CalendarKind> OutlookConnector::kinds() const {
    // Microsoft 365 before the desktop application: it needs no program running.
    return {{std::string(KIND_GRAPH), "Outlook (Microsoft 365)", 20},
            {std::string(KIND_DESKTOP), "Outlook (desktop)", 30}};
}

std::string OutlookConnector::created_text(std::string_view kind,
                                           const CreatedCalendarEvent& created) const {
    const std::string id = std::to_string(created.local_id);
    if (kind == KIND_GRAPH)
        return "Outlook 365 #" + id + " (remote " + utf8_prefix(created.remote_id, 12) + "…)";
    return "Outlook desktop #" + id;
}

std::int64_t OutlookConnector::connect(std::string_view kind) {
    if (kind == KIND_GRAPH) return connect_graph();
    if (kind == KIND_DESKTOP) return connect_local();
    throw std::invalid_argument("Outlook cannot connect a calendar of kind " + std::string(kind));
}

std::int64_t OutlookConnector::connect_local() {
    // Tells just whether a factory is set. Whether Outlook really opens shows in sync_source,
    // after the source has been added.
    if (!options_.outlook) throw std::runtime_error(std::string(kNoAutomationSync));
    const auto id = add_calendar_source(store_, KIND_DESKTOP, kLabelDesktop, {{"mode", "com"}});
    sync_source(id);
    return id;
}

// The sign-in comes before the source is added, so a refused or cancelled sign-in leaves no source
// behind. A failure of the synchronisation afterwards leaves both the token file and the source in
// place.
std::int64_t OutlookConnector::connect_graph() {
    if (settings_.azure_client_id.empty()) throw std::runtime_error(std::string(kNoClientId));
    DeviceCodeCallback shown;
    std::stop_token stop;
    {
        std::lock_guard lock(mutex_);
        if (on_device_code_) {
            // The copy lets the callback run without the lock, so it may itself call
            // cancel_sign_in or set_on_device_code without a deadlock. Its exceptions are logged
            // and swallowed, since sign_in would pass them on and the sign-in would end over a
            // display problem. With no callback set, `shown` stays empty and the instructions go
            // to standard output.
            shown = [callback = on_device_code_](const std::string& message,
                                                 const std::string& code, const std::string& uri) {
                try {
                    callback(message, code, uri);
                } catch (const std::exception& e) {
                    logger()->warn("device code UI callback failed: {}", e.what());
                } catch (...) {
                    logger()->warn("device code UI callback failed: {}", "unknown error");
                }
            };
        }
        // A stop source stays stopped once used, so after a cancelled sign-in the old one would
        // end the next at once. The lock is released before sign_in blocks, or cancel_sign_in
        // would wait for the very sign-in it has to end.
        sign_in_stop_ = std::stop_source();
        stop = sign_in_stop_.get_token();
    }
    auth_.sign_in(shown, stop);
    const auto id = add_calendar_source(store_, 
        KIND_GRAPH, kLabelGraph, {{"mode", "graph"}, {"token_file", token_path().string()}});
    sync_source(id);
    return id;
}

// An unknown id, a disabled source and a source of a foreign kind all count as 0 events, where
// connect and create_event throw for a foreign kind. Errors of the synchronisation itself reach
// the caller.
int OutlookConnector::sync_source(std::int64_t source_id) {
    for (const auto& source : list_calendar_sources(store_)) {
        if (source.id != source_id) continue;
        if (!source.enabled) return 0;
        if (source.kind == KIND_GRAPH) return sync_graph(source);
        if (source.kind == KIND_DESKTOP) return sync_desktop(source);
        return 0;
    }
    return 0;
}

CreatedCalendarEvent OutlookConnector::create_event(std::string_view kind,
                                                    const NewCalendarEvent& event) {
    if (kind == KIND_GRAPH) {
        return create_event_graph(event.title, event.start, event.end, event.location, event.notes);
    }
    if (kind == KIND_DESKTOP) {
        return create_event_com(event.title, event.start, event.end, event.location, event.notes);
    }
    throw std::invalid_argument("Outlook cannot create an event of kind " + std::string(kind));
}

std::string OutlookConnector::ensure_graph_token() {
    return auth_.ensure_token();
}

sys_seconds OutlookConnector::now() const {
    return floor<seconds>(options_.now ? options_.now() : system_clock::now());
}

// The first enabled source of the kind in list order gives the tag, such as "outlook_graph:3", the
// same form the synchronisation uses for that source. With none enabled the bare kind is the tag.
std::string OutlookConnector::create_tag(std::string_view kind) {
    for (const auto& source : list_calendar_sources(store_)) {
        if (source.kind == kind && source.enabled) {
            return std::string(kind) + ":" + std::to_string(source.id);
        }
    }
    return std::string(kind);
}

int OutlookConnector::sync_graph(const CalendarSource& source) {
    const std::string token = ensure_graph_token();
    const sys_seconds now_utc = now();
    const local_seconds now_local = to_local(now_utc);
    // The difference between the two readings of the same instant: 15:00 local at 13:00 UTC gives
    // 7200 seconds. It serves both bounds of the window.
    const seconds offset = now_local.time_since_epoch() - now_utc.time_since_epoch();
    const TimeWindow window = window_bounds(now_local);
    const std::string base = strip_trailing_slashes(settings_.graph_base_url);

    HttpRequest page;
    page.url = base + "/me/calendarView";
    page.param("startDateTime", graph_window_text(window.start, offset));
    page.param("endDateTime", graph_window_text(window.end, offset));
    page.param("$top", std::to_string(GRAPH_PAGE_SIZE));
    page.param("$orderby", "start/dateTime");

    SourceMirror mirror(store_, source.id,
                        std::string(KIND_GRAPH) + ":" + std::to_string(source.id));
    std::set<std::string> visited;
    for (int pages = 1;; ++pages) {
        // Set on each page, because a new request object replaces the old one below. It asks for
        // event times in UTC, which is how read_graph_time takes a time without an offset.
        page.header("Prefer", "outlook.timezone=\"UTC\"");
        const json body = graph_send(page, token).json();
        if (const json* events = json_array(body, "value")) {
            for (const json& event : *events) {
                auto id = json_string(event, "id");
                auto start = member_text(event, "start", "dateTime");
                // An event without an id or a start is passed over, while a start or end that is
                // present but unreadable ends the sync.
                if (!id || id->empty() || !start) continue;
                EventFields fields;
                fields.starts_at = format_local(graph_time_or_throw(*start));
                if (auto end = member_text(event, "end", "dateTime")) {
                    fields.ends_at = format_local(graph_time_or_throw(*end));
                }
                auto subject = json_string(event, "subject");
                fields.title = subject && !subject->empty() ? *subject : std::string(kBusy);
                fields.location = member_text(event, "location", "displayName").value_or("");
                fields.notes = cut_notes(json_string(event, "bodyPreview"));
                mirror.add(*id, std::move(fields));
            }
        }
        auto next = json_string(body, "@odata.nextLink");
        if (!next) break;
        // The bearer token travels with the request: only pages of the configured service.
        if (next->rfind(base + "/", 0) != 0 && next->rfind(base + "?", 0) != 0) {
            throw std::runtime_error("Outlook Graph sync refused a next page outside " +
                                     url_for_message(base) + ": " + url_for_message(*next));
        }
        // A link seen before means the pages go in a circle. The limit applies only when page 1000
        // still names a successor, so a calendar of exactly 1000 pages passes; at 250 events a
        // page that is 250,000 events.
        if (!visited.insert(*next).second || pages >= kMaxGraphPages) {
            throw std::runtime_error("Outlook Graph sync stopped: the calendar's pages do not end");
        }
        // The next link carries its own query, so the first page's parameters must not be sent
        // with it again.
        page = HttpRequest{};
        page.url = *next;
    }
    // Reached only after the last page, so a failure on a page in between writes no half-read
    // calendar.
    const int count = mirror.commit();
    logger()->info("Outlook Graph sync source={} events={}", source.id, count);
    return count;
}

std::unique_ptr<OutlookApplication> OutlookConnector::open_outlook(
    std::string_view missing_text) const {
    std::unique_ptr<OutlookApplication> app;
    // A missing factory and one that returns null end in the same error; the caller chooses the
    // text, for synchronising or for creating.
    if (options_.outlook) app = options_.outlook(OUTLOOK_PROG_ID);
    if (!app) throw std::runtime_error(std::string(missing_text));
    return app;
}

int OutlookConnector::sync_desktop(const CalendarSource& source) {
    auto app = open_outlook(kNoAutomationSync);
    auto mapi = app->get_namespace(OUTLOOK_NAMESPACE);
    if (!mapi) throw std::runtime_error("Outlook gave no MAPI namespace");
    auto folder = mapi->default_folder(OUTLOOK_FOLDER_CALENDAR);
    if (!folder) throw std::runtime_error("Outlook gave no calendar folder");
    auto items = folder->items();
    if (!items) throw std::runtime_error("Outlook gave no calendar items");
    // Outlook expands a series into occurrences properly only in a collection sorted by ascending
    // [Start]. Both settings therefore belong together and precede the restrictions, which are
    // taken from this collection.
    items->set_include_recurrences(true);
    items->sort("[Start]", false);

    const TimeWindow window = window_bounds(to_local(now()));
    SourceMirror mirror(store_, source.id,
                        std::string(KIND_DESKTOP) + ":" + std::to_string(source.id));
    // Works item by item: an exception while reading one appointment is logged and skips that
    // appointment alone, unlike the Graph path, where an unreadable time ends the sync.
    auto take = [&](const OutlookItem& item) {
        try {
            const CalendarValue start_value = item.start();
            if (!is_date_time(start_value)) return;
            const auto start = coerce_dt(start_value);
            // The exact window test. The filter cannot replace it: it is written in whole minutes,
            // its last slice reaches past the window's end, and the fallback walk uses no filter.
            if (!start || *start < window.start || *start > window.end) return;
            EventFields fields;
            fields.starts_at = format_local(*start);
            const auto subject = item.subject();
            fields.title = subject && !subject->empty() ? *subject : std::string(kBusy);
            const CalendarValue end_value = item.end();
            if (is_date_time(end_value)) {
                if (auto end = coerce_dt(end_value)) fields.ends_at = format_local(*end);
            }
            fields.location = item.location().value_or("");
            fields.notes = cut_notes(item.body());
            std::string external_id = item.entry_id().value_or("");
            if (external_id.empty()) external_id = subject.value_or("") + "|" + fields.starts_at;
            mirror.add(std::move(external_id), std::move(fields));
        } catch (const std::exception& e) {
            logger()->debug("skip outlook item: {}", e.what());
        }
    };

    // The extra day keeps each slice longer than zero, even when one begins exactly at the
    // window's end, so the loop always advances. A window from 1 to 20 May gives the slices 1–8,
    // 8–15 and 15–21 May. Neighbouring slices share their boundary, and as the filter includes
    // both bounds, an item starting right there matches twice.
    const local_seconds last_end = window.end + days{1};
    for (local_seconds from = window.start; from <= window.end;) {
        const local_seconds to = std::min(from + days{kSliceDays}, last_end);
        std::unique_ptr<OutlookItems> restricted;
        try {
            restricted = items->restrict_to(outlook_restrict_filter(from, to));
            // A null result is handled like a thrown error and takes the same fallback.
            if (!restricted) throw std::runtime_error("no items");
        } catch (const std::exception& e) {
            logger()->warn("Outlook restrict failed ({}); falling back to full scan slice",
                           e.what());
            // With no restriction left, the walk below goes over the full collection for this
            // slice, and `take` drops what lies outside the window.
            restricted.reset();
        }
        (restricted ? *restricted : *items).for_each([&](const OutlookItem& item) {
            take(item);
            return true;
        });
        from = to;
    }
    const int count = mirror.commit();
    logger()->info("Outlook COM sync source={} events={}", source.id, count);
    return count;
}

CreatedCalendarEvent OutlookConnector::create_event_graph(const std::string& title,
                                                          local_seconds start,
                                                          std::optional<local_seconds> end,
                                                          const std::string& location,
                                                          const std::string& notes) {
    // Without an end the event lasts one hour: a start at 14:00 ends at 15:00.
    const local_seconds finish = end.value_or(start + hours{1});
    const std::string token = ensure_graph_token();
    // Graph receives both times in UTC and labelled so, which makes the event independent of the
    // mailbox's time zone. The content type "Text" keeps markup characters in the notes from being
    // read as HTML.
    const json event = {
        {"subject", title},
        {"body", {{"contentType", "Text"}, {"content", notes}}},
        {"start", {{"dateTime", graph_utc_text(to_utc(start))}, {"timeZone", "UTC"}}},
        {"end", {{"dateTime", graph_utc_text(to_utc(finish))}, {"timeZone", "UTC"}}},
        {"location", {{"displayName", location}}},
    };
    HttpRequest request;
    request.url = strip_trailing_slashes(settings_.graph_base_url) + "/me/events";
    request.json(event);
    // From here on the event exists in the Microsoft 365 calendar. An error while storing the
    // local copy does not take it back.
    const json answer = graph_send(request, token).json();
    const std::string remote_id = json_string_or(answer, "id");
    return keep_created(KIND_GRAPH, remote_id, title, start, finish, location, notes);
}

CreatedCalendarEvent OutlookConnector::create_event_com(const std::string& title,
                                                        local_seconds start,
                                                        std::optional<local_seconds> end,
                                                        const std::string& location,
                                                        const std::string& notes) {
    // Opened before anything else, so that missing automation support is reported before an item
    // is made.
    auto app = open_outlook(kNoAutomation);
    const local_seconds finish = end.value_or(start + hours{1});
    auto item = app->create_item(OUTLOOK_ITEM_APPOINTMENT);
    if (!item) throw std::runtime_error("Outlook gave no new appointment");
    item->set_subject(title);
    // The object model takes local wall-clock times, so nothing is converted here, unlike in
    // create_event_graph.
    item->set_start(start);
    item->set_end(finish);
    item->set_location(location);
    item->set_body(notes);
    // Saving comes before reading the EntryID, which is known only for a saved item.
    item->save();
    const std::string remote_id = item->entry_id().value_or("");
    return keep_created(KIND_DESKTOP, remote_id, title, start, finish, location, notes);
}

CreatedCalendarEvent OutlookConnector::keep_created(std::string_view kind,
                                                    const std::string& remote_id,
                                                    const std::string& title, local_seconds start,
                                                    local_seconds finish,
                                                    const std::string& location,
                                                    const std::string& notes) {
    EventFields fields;
    fields.title = title;
    // Written with format_local in local time, just as both synchronisations write theirs, so
    // created and synchronised events have the same form.
    fields.starts_at = format_local(start);
    fields.ends_at = format_local(finish);
    fields.location = location;
    fields.notes = notes;  // kept whole, unlike a synchronised body
    // The event is stored under the tag and remote id that identify it at its source. The id
    // returned by upsert_event becomes the local number that created_text shows.
    return {remote_id, upsert_event(store_, create_tag(kind), remote_id, fields)};
}

}  // namespace tavrin
