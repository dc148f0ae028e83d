// Parsing a calendar where it lies gives the tree libical's own reading of the string gives.
#include <gtest/gtest.h>
#include <libical/ical.h>

#include <string>

#include "calendar/ics_parse.hpp"

namespace tavrin {
namespace {

// Takes ownership of the tree and frees it. The text is copied first, because the returned buffer
// belongs to libical. A null root becomes a marker, so two failed parses compare equal.
std::string as_text(icalcomponent* root) {
    if (root == nullptr) return "(nothing)";
    std::string text = icalcomponent_as_ical_string(root);
    icalcomponent_free(root);
    return text;
}

// The sample has a folded summary and an invalid DTEND, so unfolding and error handling are
// compared too.
TEST(IcsParse, InPlaceGivesTheTreeOfLibicalsStringReading) {
    const std::string event =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:a@test\r\nDTSTART:20260310T090000Z\r\n"
        "SUMMARY:Planning with a title folded\r\n over two lines\r\nDTEND:not a time\r\nEND:VEVENT\r\n"
        "END:VCALENDAR\r\n";
    // The texts are std::string so that a zero byte can sit inside one. In that case c_str() ends
    // after 60 bytes, in the middle of "DTSTART", and the in-place parser must stop there too.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"a calendar", event},
        {"line feeds only", "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:b\nEND:VEVENT\nEND:VCALENDAR\n"},
        {"no line feed at the end", event.substr(0, event.size() - 2)},
        {"a zero byte inside", event.substr(0, 60) + std::string(1, '\0') + event},
        {"a line longer than the parser's buffer",
         "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:" + std::string(20'000, 'x') + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"},
        {"two calendars", event + event},
        {"no calendar", std::string(5000, 'x')},
        {"nothing", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(as_text(parse_calendar_text(c.text)), as_text(icalparser_parse_string(c.text.c_str()))) << c.name;
}

}  // namespace
}  // namespace tavrin
