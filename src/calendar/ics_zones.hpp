// The time zones iCalendar feeds name, read the way calendar programs write them:
//  - a VTIMEZONE in the file (libical finds it wherever it stands);
//  - an IANA name ("Europe/Berlin"), also behind a vendor prefix ("/mozilla.org/…/Europe/Berlin"),
//    from the system zone database;
//  - a Windows name ("W. Europe Standard Time") through ICU's Windows-zone table;
//  - the old Exchange form "(GMT+01.00) Sarajevo/Warsaw/Zagreb": a city in it that names an IANA
//    zone, else the fixed offset it states.
// A name none of these reads is unknown: the caller takes the time as local and warns.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

struct _icaltimezone;

namespace tavrin {

struct ZoneRule {
    _icaltimezone* zone = nullptr;               // a zone of the system database
    std::optional<std::chrono::minutes> offset;  // else a fixed offset from UTC
    bool known() const { return zone != nullptr || offset.has_value(); }
};

// One reader per calendar text: it remembers what each name resolved to.
class ZoneResolver {
  public:
    ZoneRule resolve(std::string_view tzid);

  private:
    std::map<std::string, ZoneRule, std::less<>> cache_;
};

// The IANA zone of a Windows zone name, absent when ICU's table has none.
std::optional<std::string> iana_zone_for_windows(std::string_view windows_name);

}  // namespace tavrin
