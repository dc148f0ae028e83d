#include "calendar/ics_reader.hpp"

#include <libical/ical.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "calendar/ics_parse.hpp"
#include "calendar/ics_zones.hpp"
#include "services/time_format.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace {

using std::chrono::local_seconds;
using std::chrono::seconds;
using std::chrono::sys_seconds;

// What one rule may cost. A rule that repeats by the second, minute, hour, day or week is
// walked from the window (its start moved forward by whole periods), not from its first
// occurrence; libical then steps at most this many periods of the rule, however rarely its
// BY-parts match. Any other rule is walked from its start, at most this many occurrences.
constexpr std::int64_t MAX_PERIODS_WALKED = 300'000;
// Occurrences kept of one series, and events of one calendar text, inside the window.
constexpr std::size_t MAX_SERIES_OCCURRENCES = 10'000;
constexpr std::size_t MAX_EVENTS = 50'000;
// Reading one calendar text stops taking further events after this long.
constexpr std::chrono::seconds MAX_READING_TIME{10};
// Physical lines longer than this are folded before libical reads them (it joins a long line
// in quadratic time, folded ones in linear time).
constexpr std::size_t FOLD_LONGER_THAN = 4096;

std::shared_ptr<spdlog::logger> log() {
    return get_logger("tavrin.calendar.ics");
}

struct ComponentFree {
    void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, ComponentFree>;

std::string text_or_empty(const char* text) {
    return text ? std::string(text) : std::string();
}

std::string_view view_or_empty(const char* text) {
    return text ? std::string_view(text) : std::string_view();
}

// The component's properties of one kind. Collected first: libical walks properties with one
// cursor per component, which every other property look-up moves.
std::vector<icalproperty*> properties(icalcomponent* component, icalproperty_kind kind) {
    std::vector<icalproperty*> out;
    for (icalproperty* p = icalcomponent_get_first_property(component, kind); p != nullptr;
         p = icalcomponent_get_next_property(component, kind))
        out.push_back(p);
    return out;
}

const char* tzid_of(icalproperty* property) {
    icalparameter* tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
    return tzid ? icalparameter_get_tzid(tzid) : nullptr;
}

// The first property of each kind the reading looks at in an event, found in one walk over its
// properties: libical walks the whole list again for every look-up, a dozen times an event.
struct EventProperties {
    icalproperty* uid = nullptr;
    icalproperty* dtstart = nullptr;
    icalproperty* dtend = nullptr;
    icalproperty* duration = nullptr;
    icalproperty* recurrence_id = nullptr;
    icalproperty* rrule = nullptr;
    icalproperty* rdate = nullptr;
    icalproperty* summary = nullptr;
    icalproperty* location = nullptr;
    icalproperty* description = nullptr;
    bool has_error = false;  // an X-LIC-ERROR, left by libical where it could not read a line

    explicit EventProperties(icalcomponent* event) {
        for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_ANY_PROPERTY);
             p != nullptr; p = icalcomponent_get_next_property(event, ICAL_ANY_PROPERTY)) {
            const icalproperty_kind kind = icalproperty_isa(p);
            if (kind == ICAL_XLICERROR_PROPERTY) has_error = true;
            if (icalproperty** first = slot(kind); first != nullptr && *first == nullptr)
                *first = p;
        }
    }

    bool is_override() const { return recurrence_id != nullptr; }
    bool is_series() const { return rrule != nullptr || rdate != nullptr; }
    std::string uid_text() const {
        return text_or_empty(uid ? icalproperty_get_uid(uid) : nullptr);
    }

  private:
    icalproperty** slot(icalproperty_kind kind) {
        switch (kind) {
            case ICAL_UID_PROPERTY:
                return &uid;
            case ICAL_DTSTART_PROPERTY:
                return &dtstart;
            case ICAL_DTEND_PROPERTY:
                return &dtend;
            case ICAL_DURATION_PROPERTY:
                return &duration;
            case ICAL_RECURRENCEID_PROPERTY:
                return &recurrence_id;
            case ICAL_RRULE_PROPERTY:
                return &rrule;
            case ICAL_RDATE_PROPERTY:
                return &rdate;
            case ICAL_SUMMARY_PROPERTY:
                return &summary;
            case ICAL_LOCATION_PROPERTY:
                return &location;
            case ICAL_DESCRIPTION_PROPERTY:
                return &description;
            default:
                return nullptr;
        }
    }
};

// The length of an event: DTEND - DTSTART, in whole seconds (days times 86400 for dates).
std::optional<seconds> length_between(const CalendarValue& start, const CalendarValue& end) {
    using namespace std::chrono;
    std::optional<seconds> length;
    if (auto* a = std::get_if<year_month_day>(&start);
        a && std::holds_alternative<year_month_day>(end)) {
        length = duration_cast<seconds>(sys_days(std::get<year_month_day>(end)) - sys_days(*a));
    } else if (auto* a = std::get_if<sys_time<microseconds>>(&start);
               a && std::holds_alternative<sys_time<microseconds>>(end)) {
        length = floor<seconds>(std::get<sys_time<microseconds>>(end) - *a);
    } else if (auto* a = std::get_if<year_month_day>(&start)) {
        // A day that ends at a clock time: it lasts to the end of that time's day, one day at least.
        if (auto to = coerce_dt(end)) {
            const auto last_day = floor<days>(*to);
            auto whole = last_day - local_days(*a) + (*to > last_day ? days{1} : days{0});
            length = duration_cast<seconds>(std::max(whole, days{1}));
        }
    } else if (auto from = coerce_dt(start), to = coerce_dt(end); from && to) {
        length = *to - *from;
    }
    if (length && *length < seconds{0}) return std::nullopt;
    return length;
}

CalendarValue plus(const CalendarValue& value, seconds length) {
    using namespace std::chrono;
    if (auto* date = std::get_if<year_month_day>(&value))
        return year_month_day(sys_days(*date) + duration_cast<days>(length));
    if (auto* instant = std::get_if<sys_time<microseconds>>(&value)) return *instant + length;
    if (auto* local = std::get_if<local_time<microseconds>>(&value)) return *local + length;
    return {};
}

// The seconds of one period of a rule that steps by a fixed wall-clock length; 0 for months
// and years.
std::int64_t period_seconds(const icalrecurrencetype& rule) {
    const std::int64_t interval = rule.interval > 0 ? rule.interval : 1;
    switch (rule.freq) {
        case ICAL_SECONDLY_RECURRENCE: return interval;
        case ICAL_MINUTELY_RECURRENCE: return interval * 60;
        case ICAL_HOURLY_RECURRENCE: return interval * 3600;
        case ICAL_DAILY_RECURRENCE: return interval * 86400;
        case ICAL_WEEKLY_RECURRENCE: return interval * 7 * 86400;
        default: return 0;
    }
}

const char* frequency_words(icalrecurrencetype_frequency freq) {
    switch (freq) {
        case ICAL_SECONDLY_RECURRENCE: return "every second";
        case ICAL_MINUTELY_RECURRENCE: return "every minute";
        case ICAL_HOURLY_RECURRENCE: return "every hour";
        case ICAL_DAILY_RECURRENCE: return "every day";
        case ICAL_WEEKLY_RECURRENCE: return "every week";
        case ICAL_MONTHLY_RECURRENCE: return "every month";
        default: return "every year";
    }
}

bool has_by_parts(const icalrecurrencetype& rule) {
    return rule.by_second[0] != ICAL_RECURRENCE_ARRAY_MAX ||
           rule.by_minute[0] != ICAL_RECURRENCE_ARRAY_MAX ||
           rule.by_hour[0] != ICAL_RECURRENCE_ARRAY_MAX ||
           rule.by_day[0] != ICAL_RECURRENCE_ARRAY_MAX ||
           rule.by_month_day[0] != ICAL_RECURRENCE_ARRAY_MAX ||
           rule.by_year_day[0] != ICAL_RECURRENCE_ARRAY_MAX ||
           rule.by_week_no[0] != ICAL_RECURRENCE_ARRAY_MAX ||
           rule.by_month[0] != ICAL_RECURRENCE_ARRAY_MAX ||
           rule.by_set_pos[0] != ICAL_RECURRENCE_ARRAY_MAX;
}

// A time's fields as a wall-clock reading, whatever its zone.
local_seconds wall_of(const icaltimetype& time) {
    using namespace std::chrono;
    const year_month_day date{year{time.year}, month{static_cast<unsigned>(time.month)},
                              day{static_cast<unsigned>(time.day)}};
    return local_days(date) + hours{time.hour} + minutes{time.minute} + seconds{time.second};
}

// `like` with the fields of the wall-clock reading `wall` (its zone and date-ness kept).
icaltimetype with_wall(icaltimetype like, local_seconds wall) {
    using namespace std::chrono;
    const auto day = floor<days>(wall);
    const year_month_day date{day};
    const hh_mm_ss clock{wall - day};
    like.year = static_cast<int>(date.year());
    like.month = static_cast<int>(static_cast<unsigned>(date.month()));
    like.day = static_cast<int>(static_cast<unsigned>(date.day()));
    if (!like.is_date) {
        like.hour = static_cast<int>(clock.hours().count());
        like.minute = static_cast<int>(clock.minutes().count());
        like.second = static_cast<int>(clock.seconds().count());
    }
    return like;
}

// The length of the longest physical line, its line feed included.
std::size_t longest_line(std::string_view text) {
    std::size_t longest = 0;
    for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        longest = std::max(longest, end + 1 - at);
    }
    return longest;
}

// Long physical lines folded into lines of 75 octets (a continuation starts with a blank).
std::string fold_long_lines(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 64);
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        end = end == std::string_view::npos ? text.size() : end + 1;
        std::string_view line = text.substr(at, end - at);
        at = end;
        if (line.size() <= FOLD_LONGER_THAN) {
            out += line;
            continue;
        }
        std::string_view ending;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            ending = std::string_view(line.data() + line.size() - 1, ending.size() + 1);
            line.remove_suffix(1);
        }
        out += line.substr(0, 75);
        for (std::size_t piece = 75; piece < line.size(); piece += 74) {
            out += "\r\n ";
            out += line.substr(piece, 74);
        }
        out += ending.empty() ? std::string_view("\r\n") : ending;
    }
    return out;
}

std::string tzid_text(icalcomponent* zone) {
    icalproperty* tzid = icalcomponent_get_first_property(zone, ICAL_TZID_PROPERTY);
    return tzid ? text_or_empty(icalproperty_get_tzid(tzid)) : std::string();
}

// Time zone observances that repeat other than yearly (or by the hour, minute or second within a
// year) would make libical list millions of changes; their rule is dropped, with a warning.
void tame_zone_rules(icalcomponent* root, std::vector<std::string>& warnings) {
    for (icalcomponent* zone = icalcomponent_get_first_component(root, ICAL_VTIMEZONE_COMPONENT);
         zone != nullptr; zone = icalcomponent_get_next_component(root, ICAL_VTIMEZONE_COMPONENT)) {
        for (icalcomponent* part = icalcomponent_get_first_component(zone, ICAL_ANY_COMPONENT);
             part != nullptr; part = icalcomponent_get_next_component(zone, ICAL_ANY_COMPONENT)) {
            std::vector<icalproperty*> wild;
            for (icalproperty* rrule = icalcomponent_get_first_property(part, ICAL_RRULE_PROPERTY);
                 rrule != nullptr;
                 rrule = icalcomponent_get_next_property(part, ICAL_RRULE_PROPERTY)) {
                const icalrecurrencetype rule = icalproperty_get_rrule(rrule);
                if (rule.freq != ICAL_YEARLY_RECURRENCE ||
                    rule.by_second[0] != ICAL_RECURRENCE_ARRAY_MAX ||
                    rule.by_minute[0] != ICAL_RECURRENCE_ARRAY_MAX ||
                    rule.by_hour[0] != ICAL_RECURRENCE_ARRAY_MAX)
                    wild.push_back(rrule);
            }
            for (icalproperty* rrule : wild) {
                icalcomponent_remove_property(part, rrule);
                icalproperty_free(rrule);
            }
            if (wild.empty()) continue;
            std::string warning = "Time zone \"" + tzid_text(zone) +
                                  "\" changes its offset more often than once a year; only its "
                                  "first change is used";
            log()->warn("{}", warning);
            warnings.push_back(std::move(warning));
        }
    }
}

class Reader {
  public:
    Reader(icalcomponent* root, const TimeWindow& window)
        : root_(root), window_(window), deadline_(std::chrono::steady_clock::now() + MAX_READING_TIME) {}

    IcsReading read() {
        tame_zone_rules(root_, reading_.warnings);
        find_calendar_zone();
        std::vector<icalcomponent*> events;
        collect(root_, events);
        // Room for one occurrence of each: growing the list would move every event so far.
        reading_.events.reserve(std::min(events.size(), MAX_EVENTS));
        std::vector<EventProperties> found;
        found.reserve(events.size());
        for (icalcomponent* event : events)
            found.emplace_back(event);
        // Which UIDs are series, and which of their occurrences a RECURRENCE-ID replaces.
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (found[i].is_override() || !found[i].is_series()) continue;
            const std::string uid = found[i].uid_text();
            if (uid.empty()) continue;
            series_.insert(uid);
            if (icalcomponent_get_dtstart(events[i]).is_date) all_day_series_.insert(uid);
        }
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (!found[i].is_override()) continue;
            const std::string uid = found[i].uid_text();
            if (!series_.contains(uid)) continue;
            if (auto text = recurrence_text(events[i], uid)) replaced_[uid].insert(*text);
        }
        std::size_t left_out = 0;
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (out_of_time() || reading_.events.size() >= MAX_EVENTS) {
                ++left_out;
                continue;
            }
            take(events[i], found[i]);
        }
        if (reading_.events.size() >= MAX_EVENTS)
            note(fmt::format("The calendar has more events in the next {} days than Tavrin keeps: "
                             "only the first {} were taken",
                             (window_.end - window_.start) / std::chrono::days{1}, MAX_EVENTS));
        else if (left_out > 0)
            note(fmt::format("Reading the calendar took longer than {} seconds: {} of its events "
                             "were left out",
                             MAX_READING_TIME.count(), left_out));
        return std::move(reading_);
    }

  private:
    static void collect(icalcomponent* component, std::vector<icalcomponent*>& out) {
        for (icalcomponent* child =
                 icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT);
             child != nullptr;
             child = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT)) {
            if (icalcomponent_isa(child) == ICAL_VEVENT_COMPONENT) out.push_back(child);
            collect(child, out);
        }
    }

    // A time value of a property: a date, an instant (UTC or in a zone that could be read) or a
    // local time (floating, or in a zone nobody knows, with a warning).
    CalendarValue value_of(icaltimetype time, const char* tzid) {
        using namespace std::chrono;
        if (icaltime_is_null_time(time) || !icaltime_is_valid_time(time)) return {};
        const year_month_day date{year{time.year}, month{static_cast<unsigned>(time.month)},
                                  day{static_cast<unsigned>(time.day)}};
        if (!date.ok()) return {};
        if (time.is_date) return date;
        if (time.hour < 0 || time.hour > 23 || time.minute < 0 || time.minute > 59 ||
            time.second < 0 || time.second > 60)
            return {};
        const local_seconds wall = wall_of(time);
        const ZoneRule rule = zone_rule(time, tzid);
        if (rule.offset) return sys_time<microseconds>((wall - *rule.offset).time_since_epoch());
        icaltimezone* zone = rule.zone;
        if (named(tzid) && zone != nullptr && zone != icaltimezone_get_utc_timezone()) {
            // Before the first change the file's block lists, the system's zone of that name
            // knows the offset; the block would only repeat its first one.
            if (auto onset = file_zone_onset(tzid); onset && wall < *onset)
                if (icaltimezone* system = zones_.resolve(tzid).zone) zone = system;
        }
        if (zone == nullptr) return local_time<microseconds>(wall.time_since_epoch());
        if (zone == icaltimezone_get_utc_timezone())
            return sys_time<microseconds>(wall.time_since_epoch());
        // A calendar names the same wall-clock times over and over (the meetings at 09:00 of
        // a day, their ends at 09:30), and each reading costs three offset look-ups in libical.
        auto [known, added] = instants_.try_emplace({zone, wall.time_since_epoch().count()});
        if (added) known->second = instant_in(zone, wall);
        return sys_time<microseconds>(known->second);
    }

    static bool named(const char* tzid) { return tzid != nullptr && *tzid != '\0'; }

    // The zone a time is read in: its own, for a floating one the calendar's (X-WR-TIMEZONE),
    // else the file's VTIMEZONE of that TZID or the name as the resolver reads it; none (local
    // time, with a warning for a name nobody knows) otherwise.
    ZoneRule zone_rule(const icaltimetype& time, const char* tzid) {
        ZoneRule rule;
        rule.zone = const_cast<icaltimezone*>(time.zone);
        if (rule.zone != nullptr) return rule;
        if (!named(tzid)) return calendar_zone_;
        rule.zone = icalcomponent_get_timezone(root_, tzid);
        if (rule.zone != nullptr) return rule;
        rule = zones_.resolve(tzid);
        if (!rule.known()) warn_unknown(tzid);
        return rule;
    }

    // The instant a wall-clock reading names in a zone. A reading that happens twice (the hour
    // the clocks go back) is the first; one that does not happen (the hour they skip) is read
    // with the offset before the change, so 02:30 on the night of the change is 03:30.
    static sys_seconds instant_in(icaltimezone* zone, local_seconds wall) {
        using namespace std::chrono;
        auto offset_at = [zone](sys_seconds instant) {
            icaltimetype utc = icaltime_from_timet_with_zone(
                static_cast<time_t>(instant.time_since_epoch().count()), 0,
                icaltimezone_get_utc_timezone());
            int daylight = 0;
            return seconds{icaltimezone_get_utc_offset_of_utc_time(zone, &utc, &daylight)};
        };
        const sys_seconds guess{wall.time_since_epoch()};
        const seconds before = offset_at(guess - days{1});
        const seconds after = offset_at(guess + days{1});
        for (const seconds offset : {before, after}) {
            const sys_seconds instant = guess - offset;
            if (offset_at(instant) == offset) return instant;
        }
        return guess - before;
    }

    CalendarValue property_value(icalcomponent* event, icalproperty_kind kind) {
        return property_value(event, icalcomponent_get_first_property(event, kind), kind);
    }
    // The same for the event's first property of that kind, found already.
    CalendarValue property_value(icalcomponent* event, icalproperty* property,
                                 icalproperty_kind kind) {
        if (property == nullptr) return {};
        // The property's own value: the component's DTEND would be empty beside a DURATION.
        icaltimetype time = kind == ICAL_DTSTART_PROPERTY ? icalcomponent_get_dtstart(event)
                            : kind == ICAL_DTEND_PROPERTY ? icalproperty_get_dtend(property)
                                                          : icalproperty_get_recurrenceid(property);
        return value_of(time, tzid_of(property));
    }

    // The earliest change a VTIMEZONE of the file lists, as a wall-clock reading.
    std::optional<local_seconds> file_zone_onset(const std::string& tzid) {
        if (auto hit = onsets_.find(tzid); hit != onsets_.end()) return hit->second;
        std::optional<local_seconds> onset;
        for (icalcomponent* zone = icalcomponent_get_first_component(root_, ICAL_VTIMEZONE_COMPONENT);
             zone != nullptr && !onset;
             zone = icalcomponent_get_next_component(root_, ICAL_VTIMEZONE_COMPONENT)) {
            if (tzid_text(zone) != tzid) continue;
            for (icalcomponent* part = icalcomponent_get_first_component(zone, ICAL_ANY_COMPONENT);
                 part != nullptr; part = icalcomponent_get_next_component(zone, ICAL_ANY_COMPONENT)) {
                icalproperty* start = icalcomponent_get_first_property(part, ICAL_DTSTART_PROPERTY);
                if (start == nullptr) continue;
                const icaltimetype time = icalproperty_get_dtstart(start);
                if (icaltime_is_null_time(time) || !icaltime_is_valid_time(time)) continue;
                const local_seconds wall = wall_of(time);
                if (!onset || wall < *onset) onset = wall;
            }
        }
        onsets_.emplace(tzid, onset);
        return onset;
    }

    // The zone the calendar names for its floating times (X-WR-TIMEZONE), if any.
    void find_calendar_zone() {
        icalcomponent* calendar = icalcomponent_isa(root_) == ICAL_VCALENDAR_COMPONENT
                                      ? root_
                                      : icalcomponent_get_first_component(root_, ICAL_VCALENDAR_COMPONENT);
        if (calendar == nullptr) return;
        for (icalproperty* p : properties(calendar, ICAL_X_PROPERTY)) {
            const char* name = icalproperty_get_x_name(p);
            if (name == nullptr || std::string_view(name) != "X-WR-TIMEZONE") continue;
            const std::string zone = trim(text_or_empty(icalproperty_get_x(p)));
            if (zone.empty()) continue;
            calendar_zone_ = zones_.resolve(zone);
            if (!calendar_zone_.known()) warn_unknown(zone);
            return;
        }
    }

    bool out_of_time() const { return std::chrono::steady_clock::now() > deadline_; }

    // What the user is told with the result; the log keeps it too.
    void note(std::string text) {
        log()->info("{}", text);
        reading_.warnings.push_back(std::move(text));
    }

    void unreadable_rule(icalcomponent* event) {
        note(fmt::format("\u201c{}\u201d has a repeat rule Tavrin cannot read; only the "
                         "occurrences it names by date are shown",
                         title_of(event)));
    }

    void warn_unknown(const std::string& tzid) {
        if (!unknown_zones_.insert(tzid).second) return;
        std::string warning =
            "Unknown time zone \"" + tzid + "\": its times are read as local time";
        log()->warn("{}", warning);
        reading_.warnings.push_back(std::move(warning));
    }

    static std::optional<std::string> start_text(const CalendarValue& value) {
        if (auto local = coerce_dt(value)) return format_local(*local);
        return std::nullopt;
    }

    // The start of the occurrence an override replaces, as the series names it. An all-day
    // series' occurrence may be named by a date-time (Exchange writes midnight in its zone): its
    // day counts, as written, or in this machine's zone for a UTC time.
    std::optional<std::string> recurrence_text(icalcomponent* event, const std::string& uid) {
        const CalendarValue value = property_value(event, ICAL_RECURRENCEID_PROPERTY);
        if (!all_day_series_.contains(uid) || std::holds_alternative<std::chrono::year_month_day>(value))
            return start_text(value);
        icalproperty* property = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY);
        const icaltimetype time = icalproperty_get_recurrenceid(property);
        using namespace std::chrono;
        std::optional<year_month_day> day;
        if (time.zone == icaltimezone_get_utc_timezone()) {
            if (auto local = coerce_dt(value)) day = year_month_day{floor<days>(*local)};
        } else if (!icaltime_is_null_time(time)) {
            day = year_month_day{year{time.year}, month{static_cast<unsigned>(time.month)},
                                 std::chrono::day{static_cast<unsigned>(time.day)}};
        }
        if (!day || !day->ok()) return start_text(value);
        return start_text(*day);
    }

    // The event's length from DTEND, else from DURATION.
    std::optional<seconds> length_of(icalcomponent* event, const EventProperties& found,
                                     const CalendarValue& start) {
        if (found.dtend != nullptr)
            return length_between(start, property_value(event, found.dtend, ICAL_DTEND_PROPERTY));
        if (found.duration != nullptr) {
            const int length = icaldurationtype_as_int(icalproperty_get_duration(found.duration));
            if (length >= 0) return seconds{length};
        }
        return std::nullopt;
    }

    static std::string title_of(icalcomponent* event) {
        std::string title =
            utf8_prefix(view_or_empty(icalcomponent_get_summary(event)), ICS_TITLE_LIMIT);
        return title.empty() ? std::string("Busy") : title;
    }

    // Writes one occurrence when it touches the window; whether it did.
    bool emit(const EventProperties& found, std::string external_id, const CalendarValue& start,
              const CalendarValue& end) {
        const auto starts = coerce_dt(start);
        if (!starts) return false;
        const auto ends = coerce_dt(end, true);
        if (ends && *ends < window_.start) return false;
        if (*starts > window_.end) return false;
        if (*starts < window_.start && !ends) return false;
        IcsEvent out;
        out.external_id = std::move(external_id);
        out.fields.title = utf8_prefix(
            view_or_empty(found.summary ? icalproperty_get_summary(found.summary) : nullptr),
            ICS_TITLE_LIMIT);
        if (out.fields.title.empty()) out.fields.title = "Busy";
        out.fields.starts_at = format_local(*starts);
        if (ends) out.fields.ends_at = format_local(*ends);
        out.fields.location = utf8_prefix(
            view_or_empty(found.location ? icalproperty_get_location(found.location) : nullptr),
            ICS_TITLE_LIMIT);
        out.fields.notes = utf8_prefix(
            view_or_empty(found.description ? icalproperty_get_description(found.description)
                                            : nullptr),
            ICS_NOTES_LIMIT);
        reading_.events.push_back(std::move(out));
        return true;
    }

    void take(icalcomponent* event, const EventProperties& found) {
        if (found.dtstart == nullptr) return;
        const CalendarValue start = property_value(event, found.dtstart, ICAL_DTSTART_PROPERTY);
        const auto first = start_text(start);
        if (!first) return;
        const std::string uid = found.uid_text();
        const auto length = length_of(event, found, start);
        const CalendarValue end = length ? plus(start, *length) : CalendarValue{};

        if (found.is_override() && series_.contains(uid)) {
            if (icalcomponent_get_status(event) == ICAL_STATUS_CANCELLED) return;
            if (auto original = recurrence_text(event, uid))
                emit(found, uid + "|" + *original, start, end);
            return;
        }
        const std::string base = uid.empty() ? title_of(event) : uid;
        // libical drops a rule it cannot parse and leaves an error property in its place.
        if (found.has_error) {
            for (icalproperty* error : properties(event, ICAL_XLICERROR_PROPERTY)) {
                const std::string text = text_or_empty(icalproperty_get_xlicerror(error));
                if (text.find("RRULE") != std::string::npos ||
                    text.find("RDATE") != std::string::npos) {
                    unreadable_rule(event);
                    break;
                }
            }
        }
        if (!found.is_series()) {
            emit(found, uid.empty() ? base + "|" + *first : uid, start, end);
            return;
        }
        expand(event, found, base, start, length);
    }

    void expand(icalcomponent* event, const EventProperties& found, const std::string& base,
                const CalendarValue& start, std::optional<seconds> length) {
        const icaltimetype dtstart = icalcomponent_get_dtstart(event);
        const char* tzid = tzid_of(found.dtstart);
        std::set<std::string> skipped;
        for (icalproperty* p : properties(event, ICAL_EXDATE_PROPERTY))
            if (auto text = start_text(value_of(icalproperty_get_exdate(p), tzid_of(p))))
                skipped.insert(*text);
        const std::string uid = text_or_empty(icalcomponent_get_uid(event));
        if (auto replaced = replaced_.find(uid); !uid.empty() && replaced != replaced_.end())
            skipped.insert(replaced->second.begin(), replaced->second.end());

        std::set<std::string> seen;
        std::size_t kept = 0;
        bool full = false;
        // Returns false once the occurrence lies past the window, or no more are taken.
        auto occurrence = [&](const CalendarValue& when, const CalendarValue& until) {
            const auto text = start_text(when);
            if (!text) return true;
            if (*coerce_dt(when) > window_.end) return false;
            if (skipped.contains(*text) || !seen.insert(*text).second) return true;
            if (kept >= MAX_SERIES_OCCURRENCES || reading_.events.size() >= MAX_EVENTS) {
                full = true;
                return false;
            }
            if (emit(found, base + "|" + *text, when, until)) ++kept;
            return true;
        };
        auto with_length = [&](const CalendarValue& when) {
            return length ? plus(when, *length) : CalendarValue{};
        };

        // DTSTART is always the first occurrence.
        occurrence(start, with_length(start));
        for (icalproperty* p : properties(event, ICAL_RRULE_PROPERTY)) {
            if (full || out_of_time()) break;
            walk_rule(event, p, dtstart, tzid, length, occurrence);
        }
        for (icalproperty* p : properties(event, ICAL_RDATE_PROPERTY)) {
            const icaldatetimeperiodtype rdate = icalproperty_get_rdate(p);
            const char* rdate_tzid = tzid_of(p) ? tzid_of(p) : tzid;
            if (!icaltime_is_null_time(rdate.time)) {
                const CalendarValue when = value_of(rdate.time, rdate_tzid);
                occurrence(when, with_length(when));
            } else {
                const CalendarValue when = value_of(rdate.period.start, rdate_tzid);
                CalendarValue until;
                if (!icaltime_is_null_time(rdate.period.end))
                    until = value_of(rdate.period.end, rdate_tzid);
                else if (!icaldurationtype_is_null_duration(rdate.period.duration) &&
                         icaldurationtype_as_int(rdate.period.duration) >= 0)
                    until = plus(when, seconds{icaldurationtype_as_int(rdate.period.duration)});
                else
                    until = with_length(when);
                occurrence(when, until);
            }
        }
        if (full && kept >= MAX_SERIES_OCCURRENCES)
            note(fmt::format("\u201c{}\u201d repeats more often than Tavrin keeps: only its first {} "
                             "occurrences from now on were taken",
                             title_of(event), MAX_SERIES_OCCURRENCES));
    }

    // UNTIL as a wall-clock reading in the series' zone (a UTC UNTIL is converted to it).
    icaltimetype floating_until(icaltimetype until, const icaltimetype& dtstart, const char* tzid) {
        if (icaltime_is_null_time(until) || until.zone == nullptr) return until;
        if (until.is_date || dtstart.is_date) {
            until.zone = nullptr;
            return until;
        }
        const ZoneRule rule = zone_rule(dtstart, tzid);
        if (rule.offset) {
            until = icaltime_convert_to_zone(until, icaltimezone_get_utc_timezone());
            icaltime_adjust(&until, 0, 0, static_cast<int>(rule.offset->count()), 0);
        } else if (rule.zone != nullptr) {
            until = icaltime_convert_to_zone(until, rule.zone);
        }
        until.zone = nullptr;
        return until;
    }

    // Walks one recurrence rule through the window, calling `occurrence` for each occurrence
    // until it returns false.
    template <class Occurrence>
    void walk_rule(icalcomponent* event, icalproperty* property, const icaltimetype& dtstart,
                   const char* tzid, std::optional<seconds> length, Occurrence& occurrence) {
        using namespace std::chrono;
        icalrecurrencetype rule = icalproperty_get_rrule(property);
        if (rule.freq == ICAL_NO_RECURRENCE) {
            unreadable_rule(event);
            return;
        }
        // Wall-clock readings in the start's zone; the margins cover any difference between
        // that zone and this machine's.
        const local_seconds first = wall_of(dtstart);
        const seconds reach = length.value_or(seconds{0}) + days{2};
        const local_seconds last_wanted = window_.end + days{2};
        const std::int64_t period = period_seconds(rule);
        icaltimetype from = dtstart;
        local_seconds walk_start = first;
        if (period > 0 && rule.count > 0 && !has_by_parts(rule)) {
            // Every period is an occurrence: COUNT ends the series at a known time.
            rule.until = with_wall(dtstart, first + seconds{period * (rule.count - 1)});
            rule.count = 0;
        }
        if (period > 0 && rule.count == 0) {
            // Whole periods forward to just before the window: the same occurrences follow.
            const local_seconds target = window_.start - reach;
            if (target > first) {
                const std::int64_t skip = (target - first).count() / period;
                walk_start = first + seconds{skip * period};
                from = with_wall(dtstart, walk_start);
            }
        }
        // libical steps to UNTIL however rarely the rule matches: no further than needed, and
        // no more periods than a walk may cost.
        local_seconds stop = last_wanted;
        bool cut = false;
        if (period > 0) {
            const local_seconds most = walk_start + seconds{period * MAX_PERIODS_WALKED};
            if (most < stop) {
                stop = most;
                cut = most < window_.end;
            }
        }
        rule.until = floating_until(rule.until, dtstart, tzid);
        if (icaltime_is_null_time(rule.until) || wall_of(rule.until) > stop) {
            rule.until = with_wall(dtstart, stop);
            rule.until.zone = nullptr;
        }
        // libical steps wall-clock readings; the zone is applied to each occurrence afterwards, so
        // one that falls into a change of offset does not shift the ones after it.
        from.zone = nullptr;
        icalrecur_iterator* walk = icalrecur_iterator_new(rule, from);
        if (walk == nullptr) {
            unreadable_rule(event);
            return;
        }
        std::int64_t walked = 0;
        for (icaltimetype next = icalrecur_iterator_next(walk); !icaltime_is_null_time(next);
             next = icalrecur_iterator_next(walk)) {
            if (++walked > MAX_PERIODS_WALKED || (walked % 1024 == 0 && out_of_time())) {
                cut = true;
                break;
            }
            next.zone = dtstart.zone;
            next.is_date = dtstart.is_date;
            const CalendarValue when = value_of(next, tzid);
            if (!occurrence(when, length ? plus(when, *length) : CalendarValue{})) break;
        }
        icalrecur_iterator_free(walk);
        if (cut)
            note(fmt::format("\u201c{}\u201d repeats {} in a way that takes too long to follow: "
                             "its occurrences after {} were left out",
                             title_of(event), frequency_words(rule.freq),
                             dated_time(std::min(stop, window_.end))));
    }

    icalcomponent* root_;
    TimeWindow window_;
    std::chrono::steady_clock::time_point deadline_;
    ZoneResolver zones_;
    IcsReading reading_;
    std::set<std::string> series_;
    std::set<std::string> all_day_series_;
    ZoneRule calendar_zone_;
    std::map<std::string, std::optional<local_seconds>> onsets_;
    std::map<std::string, std::set<std::string>> replaced_;
    std::set<std::string> unknown_zones_;
    // The instants of the wall-clock readings taken in each zone so far.
    struct WallInZone {
        icaltimezone* zone;
        std::int64_t wall;
        bool operator==(const WallInZone&) const = default;
    };
    struct WallInZoneHash {
        std::size_t operator()(const WallInZone& key) const {
            return std::hash<const void*>()(key.zone) ^ std::hash<std::int64_t>()(key.wall) * 31;
        }
    };
    std::unordered_map<WallInZone, sys_seconds, WallInZoneHash> instants_;
};

bool is_calendar(icalcomponent* root) {
    if (icalcomponent_isa(root) == ICAL_VCALENDAR_COMPONENT) return true;
    if (icalcomponent_isa(root) != ICAL_XROOT_COMPONENT) return false;
    return icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT) != nullptr;
}

}  // namespace

IcsReading read_ics(std::string_view text, const TimeWindow& window) {
    static std::once_flag quiet;
    std::call_once(quiet, [] { icalerror_set_errors_are_fatal(0); });
    std::string_view body = text;
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);  // a byte-order mark
    ComponentPtr root;
    if (longest_line(body) <= FOLD_LONGER_THAN)
        root.reset(parse_calendar_text(body));
    else
        root.reset(parse_calendar_text(fold_long_lines(body)));
    if (!root || !is_calendar(root.get()))
        throw IcsParseError("ICS parse error: the data is not an iCalendar (VCALENDAR) object");
    return Reader(root.get(), window).read();
}

}  // namespace tavrin
