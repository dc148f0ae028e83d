// An iCalendar text parsed into libical's components in place.
#pragma once

#include <string_view>

struct icalcomponent_impl;

namespace tavrin {

// The text as libical's icalparser_parse_string reads it (up to a zero byte; malformed lines
// noted in the components as X-LIC-ERROR properties), fed to the parser a line at a time from
// where it lies, so that neither a copy nor a terminating zero is needed. The caller frees the
// result with icalcomponent_free; nullptr when libical returned nothing.
icalcomponent_impl* parse_calendar_text(std::string_view text);

}  // namespace tavrin
