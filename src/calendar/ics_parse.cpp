#include "calendar/ics_parse.hpp"

#include <libical/ical.h>

#include <algorithm>
#include <cstring>

namespace tavrin {
namespace {

// libical's line source: like fgets, the next line (its line feed included) cut to `size - 1`
// bytes, ended with a zero; nullptr at the end.
struct LineSource {
    std::string_view rest;

    static char* next(char* out, std::size_t size, void* data) {
        std::string_view& rest = static_cast<LineSource*>(data)->rest;
        if (rest.empty() || size < 2) return nullptr;
        std::size_t take = rest.find('\n');
        take = take == std::string_view::npos ? rest.size() : take + 1;
        take = std::min(take, size - 1);
        std::memcpy(out, rest.data(), take);
        out[take] = '\0';
        rest.remove_prefix(take);
        return out;
    }
};

}  // namespace

icalcomponent* parse_calendar_text(std::string_view text) {
    LineSource source{text.substr(0, text.find('\0'))};
    icalparser* parser = icalparser_new();
    if (parser == nullptr) return nullptr;
    icalparser_set_gen_data(parser, &source);
    // As libical's own reading of a string: malformed lines are noted, not raised.
    const icalerrorstate before = icalerror_get_error_state(ICAL_MALFORMEDDATA_ERROR);
    icalerror_set_error_state(ICAL_MALFORMEDDATA_ERROR, ICAL_ERROR_NONFATAL);
    icalcomponent* root = icalparser_parse(parser, &LineSource::next);
    icalerror_set_error_state(ICAL_MALFORMEDDATA_ERROR, before);
    icalparser_free(parser);
    return root;
}

}  // namespace tavrin
