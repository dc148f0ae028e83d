/*
 * Turns the zone name a feed writes into a ZoneRule holding either a libical zone or a fixed
 * offset. ZoneResolver::resolve tries the name as it stands, then its tails after each slash, then
 * ICU's Windows table, and last the GMT/UTC form, where a known city beats the stated offset.
 * Lookups by name end in builtin_zone, which serialises its libical calls behind one mutex. The
 * city table is shared by the process, while each resolver has its own cache_.
 */
#include "calendar/ics_zones.hpp"

#include <libical/ical.h>
#include <unicode/ucal.h>
#include <unicode/uenum.h>
#include <unicode/unistr.h>

#include <mutex>
#include <unordered_map>
#include <vector>

#include "util/regex.hpp"
#include "util/text.hpp"

namespace tavrin {
namespace {

// libical loads each zone of the system database once and keeps it for the process; the loading
// itself is not safe from two threads at once.
std::mutex& builtin_mutex() {
    static std::mutex mutex;
    return mutex;
}

icaltimezone* builtin_zone(const std::string& name) {
    if (name.empty()) return nullptr;
    std::lock_guard lock(builtin_mutex());
    if (icaltimezone* zone = icaltimezone_get_builtin_timezone(name.c_str())) return zone;
    return icaltimezone_get_builtin_timezone_from_tzid(name.c_str());
}

// A zone name with a vendor prefix in front ("/mozilla.org/20050126_1/Europe/Berlin",
// "/citadel.org/20190914_1/America/New_York"): the shortest tail that names a zone.
icaltimezone* zone_by_tail(const std::string& name) {
    // Tails run from longest to shortest: "/mozilla.org/20050126_1/Europe/Berlin" is tried from
    // "mozilla.org", then from "20050126_1", then as "Europe/Berlin".
    for (std::size_t slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1)) {
        if (icaltimezone* zone = builtin_zone(name.substr(slash + 1))) return zone;
    }
    return nullptr;
}

// The IANA zones by their city, lower-cased with blanks for underscores ("new york" ->
// America/New_York), from ICU's list of zones.
const std::unordered_map<std::string, std::string>& zones_by_city() {
    static const std::unordered_map<std::string, std::string> cities = [] {
        std::unordered_map<std::string, std::string> out;
        UErrorCode status = U_ZERO_ERROR;
        UEnumeration* ids = ucal_openTimeZoneIDEnumeration(UCAL_ZONE_TYPE_CANONICAL_LOCATION,
                                                           nullptr, nullptr, &status);
        if (U_FAILURE(status)) return out;
        int32_t length = 0;
        while (const char* id = uenum_next(ids, &length, &status)) {
            if (U_FAILURE(status)) break;
            std::string name(id, static_cast<std::size_t>(length));
            std::string city = name.substr(name.rfind('/') + 1);
            for (char& c : city)
                if (c == '_') c = ' ';
            // emplace keeps the first zone listed for a city; a name without a slash is entered
            // whole, because npos + 1 is 0.
            out.emplace(to_lower(city), name);
        }
        uenum_close(ids);
        return out;
    }();
    return cities;
}

// "(GMT+01.00) Sarajevo/Warsaw/Zagreb", "(UTC-05:00) Eastern Time (US & Canada)", "GMT +0100".
std::optional<ZoneRule> exchange_zone(const std::string& name) {
    static const Regex form(
        R"(^\(?\s*(?:GMT|UTC)\s*(?:([+-])\s*(\d{1,2})(?:[.:]?(\d{2}))?)?\s*\)?\s*(.*)$)",
        Regex::kCaseBlind);
    auto m = form.match(name);
    if (!m) return std::nullopt;
    static const Regex separators(R"([,;])");
    for (const std::string& part : split(separators.replace_all(m->str(4), "/"), "/")) {
        auto city = zones_by_city().find(to_lower(trim(part)));
        if (city == zones_by_city().end()) continue;
        if (icaltimezone* zone = builtin_zone(city->second)) return ZoneRule{zone, std::nullopt};
    }
    // Without a sign the offset groups are empty, and std::stoi would throw on them; a bare "GMT"
    // therefore ends here as UTC.
    if (m->str(1).empty()) return ZoneRule{icaltimezone_get_utc_timezone(), std::nullopt};
    const int hours = std::stoi(m->str(2));
    const int minutes = m->str(3).empty() ? 0 : std::stoi(m->str(3));
    if (hours > 14 || minutes > 59) return std::nullopt;
    // The sign covers hours and minutes together: "GMT -0530" gives 5 * 60 + 30 = 330, returned as
    // -330 minutes.
    std::chrono::minutes offset{hours * 60 + minutes};
    return ZoneRule{nullptr, m->str(1) == "-" ? -offset : offset};
}

}  // namespace

std::optional<std::string> iana_zone_for_windows(std::string_view windows_name) {
    icu::UnicodeString id = icu::UnicodeString::fromUTF8(
        icu::StringPiece(windows_name.data(), static_cast<int32_t>(windows_name.size())));
    UChar out[128];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        ucal_getTimeZoneIDForWindowsID(id.getBuffer(), id.length(), nullptr, out, 128, &status);
    // ICU reports an unknown name as length 0 without an error, and a result that exactly fills
    // the buffer only as a warning, so the length is tested besides the status.
    if (U_FAILURE(status) || length <= 0 || length >= 128) return std::nullopt;
    std::string iana;
    icu::UnicodeString(out, length).toUTF8String(iana);
    return iana;
}

ZoneRule ZoneResolver::resolve(std::string_view tzid_view) {
    if (auto hit = cache_.find(tzid_view); hit != cache_.end()) return hit->second;
    const std::string tzid = trim(trim(tzid_view), "\"");
    ZoneRule rule;
    if (icaltimezone* zone = builtin_zone(tzid)) {
        rule.zone = zone;
    } else if (icaltimezone* tail = zone_by_tail(tzid)) {
        rule.zone = tail;
    } else if (auto iana = iana_zone_for_windows(tzid)) {
        rule.zone = builtin_zone(*iana);
    }
    // ICU may name a zone that libical does not have, which leaves the rule unknown even after the
    // Windows branch was taken; hence a separate test and not another else.
    if (!rule.known())
        if (auto exchange = exchange_zone(tzid)) rule = *exchange;
    // The key is the text as passed, before trimming, to match the lookup at the top. Unknown
    // names are kept too, so a failed search is not repeated.
    cache_.emplace(std::string(tzid_view), rule);
    return rule;
}

}  // namespace tavrin
