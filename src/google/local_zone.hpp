// The name of the local time zone as Google Calendar wants it: an IANA name ("Europe/Berlin"),
// never an abbreviation.
#pragma once

#include <chrono>
#include <string>

namespace tavrin {

// The process zone's IANA name: from TZ when it names a zone ("Europe/Berlin", ":Europe/Berlin"
// or a path into the zone folder), else from /etc/localtime, else /etc/timezone. A zone given
// as a rule without a name ("CET-1CEST") or no zone at all is named by the UTC offset in force
// at `at` ("Etc/GMT-1" for UTC+01:00, "UTC" for 0); an offset of no whole hours gives "UTC",
// since the times sent carry their offset anyway.
std::string local_zone_name(std::chrono::sys_seconds at);

}  // namespace tavrin
