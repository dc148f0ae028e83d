#include "calendar/ics_reader.hpp"

#include <libical/ical.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "calendar/ics_zones.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace {

using std::chrono::local_seconds;
using std::chrono::seconds;

// A series is walked to the end of the window; this many occurrences before it is the most a
// pathological rule (every second since 1970) may cost.
constexpr int MAX_OCCURRENCES_WALKED = 200'000;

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

class Reader {
  public:
    Reader(icalcomponent* root, const TimeWindow& window) : root_(root), window_(window) {}

    IcsReading read() {
        std::vector<icalcomponent*> events;
        collect(root_, events);
        // Which UIDs are series, and which of their occurrences a RECURRENCE-ID replaces.
        for (icalcomponent* event : events) {
            const std::string uid = text_or_empty(icalcomponent_get_uid(event));
            if (uid.empty() || is_override(event) || !is_series(event)) continue;
            series_.insert(uid);
        }
        for (icalcomponent* event : events) {
            const std::string uid = text_or_empty(icalcomponent_get_uid(event));
            if (!is_override(event) || !series_.contains(uid)) continue;
            if (auto text = recurrence_text(event)) replaced_[uid].insert(*text);
        }
        for (icalcomponent* event : events)
            take(event);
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

    static bool is_override(icalcomponent* event) {
        return icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY) != nullptr;
    }
    static bool is_series(icalcomponent* event) {
        return icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY) != nullptr ||
               icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY) != nullptr;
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
        const seconds clock = hours{time.hour} + minutes{time.minute} + seconds{time.second};
        const auto wall = local_days(date) + clock;
        icaltimezone* zone = const_cast<icaltimezone*>(time.zone);
        if (zone == nullptr && tzid != nullptr && *tzid != '\0') {
            zone = icalcomponent_get_timezone(root_, tzid);
            if (zone == nullptr) {
                const ZoneRule rule = zones_.resolve(tzid);
                if (rule.offset)
                    return sys_time<microseconds>((wall - *rule.offset).time_since_epoch());
                zone = rule.zone;
                if (zone == nullptr) warn_unknown(tzid);
            }
        }
        if (zone == nullptr) return local_time<microseconds>(wall.time_since_epoch());
        if (zone == icaltimezone_get_utc_timezone())
            return sys_time<microseconds>(wall.time_since_epoch());
        time.zone = zone;
        return sys_time<microseconds>(seconds{icaltime_as_timet_with_zone(time, zone)});
    }

    CalendarValue property_value(icalcomponent* event, icalproperty_kind kind) {
        icalproperty* property = icalcomponent_get_first_property(event, kind);
        if (property == nullptr) return {};
        icaltimetype time = kind == ICAL_DTSTART_PROPERTY ? icalcomponent_get_dtstart(event)
                            : kind == ICAL_DTEND_PROPERTY ? icalcomponent_get_dtend(event)
                                                          : icalproperty_get_recurrenceid(property);
        return value_of(time, tzid_of(property));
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

    std::optional<std::string> recurrence_text(icalcomponent* event) {
        return start_text(property_value(event, ICAL_RECURRENCEID_PROPERTY));
    }

    // The event's length from DTEND, else from DURATION.
    std::optional<seconds> length_of(icalcomponent* event, const CalendarValue& start) {
        if (icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY) != nullptr)
            return length_between(start, property_value(event, ICAL_DTEND_PROPERTY));
        if (icalproperty* duration =
                icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY)) {
            const int length = icaldurationtype_as_int(icalproperty_get_duration(duration));
            if (length >= 0) return seconds{length};
        }
        return std::nullopt;
    }

    std::string title_of(icalcomponent* event) {
        std::string title = text_or_empty(icalcomponent_get_summary(event));
        return title.empty() ? std::string("Busy") : title;
    }

    // Writes one occurrence when it touches the window.
    void emit(icalcomponent* event, std::string external_id, const CalendarValue& start,
              const CalendarValue& end) {
        const auto starts = coerce_dt(start);
        if (!starts) return;
        const auto ends = coerce_dt(end, true);
        if (ends && *ends < window_.start) return;
        if (*starts > window_.end) return;
        if (*starts < window_.start && !ends) return;
        IcsEvent out;
        out.external_id = std::move(external_id);
        out.fields.title = title_of(event);
        out.fields.starts_at = format_local(*starts);
        if (ends) out.fields.ends_at = format_local(*ends);
        out.fields.location = text_or_empty(icalcomponent_get_location(event));
        out.fields.notes =
            utf8_prefix(text_or_empty(icalcomponent_get_description(event)), ICS_NOTES_LIMIT);
        reading_.events.push_back(std::move(out));
    }

    void take(icalcomponent* event) {
        icalproperty* dtstart = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
        if (dtstart == nullptr) return;
        const CalendarValue start = property_value(event, ICAL_DTSTART_PROPERTY);
        const auto first = start_text(start);
        if (!first) return;
        const std::string uid = text_or_empty(icalcomponent_get_uid(event));
        const auto length = length_of(event, start);
        const CalendarValue end = length ? plus(start, *length) : CalendarValue{};

        if (is_override(event) && series_.contains(uid)) {
            if (icalcomponent_get_status(event) == ICAL_STATUS_CANCELLED) return;
            if (auto original = recurrence_text(event))
                emit(event, uid + "|" + *original, start, end);
            return;
        }
        const std::string base = uid.empty() ? title_of(event) : uid;
        if (!is_series(event)) {
            emit(event, uid.empty() ? base + "|" + *first : uid, start, end);
            return;
        }
        expand(event, dtstart, base, start, length);
    }

    void expand(icalcomponent* event, icalproperty* dtstart_property, const std::string& base,
                const CalendarValue& start, std::optional<seconds> length) {
        const icaltimetype dtstart = icalcomponent_get_dtstart(event);
        const char* tzid = tzid_of(dtstart_property);
        std::set<std::string> skipped;
        for (icalproperty* p : properties(event, ICAL_EXDATE_PROPERTY))
            if (auto text = start_text(value_of(icalproperty_get_exdate(p), tzid_of(p))))
                skipped.insert(*text);
        const std::string uid = text_or_empty(icalcomponent_get_uid(event));
        if (auto replaced = replaced_.find(uid); !uid.empty() && replaced != replaced_.end())
            skipped.insert(replaced->second.begin(), replaced->second.end());

        std::set<std::string> seen;
        // Returns false once the occurrence lies past the window.
        auto occurrence = [&](const CalendarValue& when, const CalendarValue& until) {
            const auto text = start_text(when);
            if (!text) return true;
            if (*coerce_dt(when) > window_.end) return false;
            if (skipped.contains(*text) || !seen.insert(*text).second) return true;
            emit(event, base + "|" + *text, when, until);
            return true;
        };
        auto with_length = [&](const CalendarValue& when) {
            return length ? plus(when, *length) : CalendarValue{};
        };

        // DTSTART is always the first occurrence.
        occurrence(start, with_length(start));
        for (icalproperty* p : properties(event, ICAL_RRULE_PROPERTY)) {
            icalrecur_iterator* walk = icalrecur_iterator_new(icalproperty_get_rrule(p), dtstart);
            if (walk == nullptr) {
                log()->warn("ICS event {}: recurrence rule not readable", base);
                continue;
            }
            int walked = 0;
            for (icaltimetype next = icalrecur_iterator_next(walk); !icaltime_is_null_time(next);
                 next = icalrecur_iterator_next(walk)) {
                if (++walked > MAX_OCCURRENCES_WALKED) {
                    log()->warn("ICS event {}: stopped after {} occurrences", base,
                                MAX_OCCURRENCES_WALKED);
                    break;
                }
                next.zone = dtstart.zone;
                next.is_date = dtstart.is_date;
                const CalendarValue when = value_of(next, tzid);
                if (!occurrence(when, with_length(when))) break;
            }
            icalrecur_iterator_free(walk);
        }
        for (icalproperty* p : properties(event, ICAL_RDATE_PROPERTY)) {
            const icaldatetimeperiodtype rdate = icalproperty_get_rdate(p);
            const char* rdate_tzid = tzid_of(p) ? tzid_of(p) : tzid;
            if (!icaltime_is_null_time(rdate.time)) {
                const CalendarValue when = value_of(rdate.time, rdate_tzid);
                occurrence(when, with_length(when));
            } else {
                const CalendarValue when = value_of(rdate.period.start, rdate_tzid);
                const CalendarValue until = icaltime_is_null_time(rdate.period.end)
                                                ? with_length(when)
                                                : value_of(rdate.period.end, rdate_tzid);
                occurrence(when, until);
            }
        }
    }

    icalcomponent* root_;
    TimeWindow window_;
    ZoneResolver zones_;
    IcsReading reading_;
    std::set<std::string> series_;
    std::map<std::string, std::set<std::string>> replaced_;
    std::set<std::string> unknown_zones_;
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
    const std::string owned(body);
    ComponentPtr root(icalparser_parse_string(owned.c_str()));
    if (!root || !is_calendar(root.get()))
        throw IcsParseError("ICS parse error: the data is not an iCalendar (VCALENDAR) object");
    return Reader(root.get(), window).read();
}

}  // namespace tavrin
