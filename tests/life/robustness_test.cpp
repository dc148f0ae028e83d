// Any text at all reaches these services first: empty, blank, huge, malformed UTF-8, control
// characters. None of it may throw, and every reply must be valid UTF-8.
#include <gtest/gtest.h>

#include "life/bills.hpp"
#include "life/health.hpp"
#include "life/life_fixture.hpp"
#include "life/lists.hpp"
#include "services/agenda.hpp"
#include "travel/travel.hpp"
#include "util/text.hpp"

namespace tavrin {
namespace {

using testing::kNow;
using testing::LifeStoreTest;

// Mixes broken UTF-8 with very long runs of one character placed where a name, number or separator
// is expected, so that parsing work that grows too fast with length would show as well.
std::vector<std::string> awkward_texts() {
    // The length is given because a plain C string would end at the embedded zero byte: 8 bytes,
    // the zero, then 24 more make 33.
    std::string nul("add milk\0eggs to the grocery list", 33);
    return {
        "",
        " \t\r\n ",
        "\xff\xfe\xfd",
        "add \xc3 to the grocery list",
        "bill \xe2\x82 $12 due \xf0\x9f friday",
        "drank \xc0\xaf 2 glasses",
        "log symptom \xed\xa0\x80",
        "trip to \xff Chicago leaving \xfe friday",
        nul,
        std::string("\x01\x02\x1b[31m add x to y list \x7f"),
        std::string(200000, 'a'),
        "add " + std::string(100000, 'x') + " to the grocery list",
        "got " + std::string(50000, ' ') + "x list",
        "bill " + std::string(50000, '9') + " due friday",
        "log workout " + std::string(3000, '7') + " minutes",
        "drank " + std::string(3000, '5') + " ml",
        "trip to " + std::string(50000, 'z') + " leaving " + std::string(50000, 'y'),
        "fly to " + std::string(20000, ' ') + "x",
        std::string(30000, '\n'),
        "and and plus , ; to the grocery list",
        "add " + std::string(5000, ',') + " to the grocery list",
    };
}

class LifeRobustness : public LifeStoreTest {};

// The services share one store and keep it across the texts, so later texts also meet whatever
// earlier ones stored.
TEST_F(LifeRobustness, AnyTextIsSafe) {
    // Declared before the health service, which holds a pointer to it.
    AgendaService agenda(*store);
    LifeListsService lists(*store);
    BillsService bills(*store);
    HealthService health(*store, &agenda);
    TravelService travel(*store);
    for (const std::string& text : awkward_texts()) {
        // Names the failing text by its first 40 bytes, since some run to 200,000.
        SCOPED_TRACE(text.substr(0, 40));
        std::vector<std::optional<std::string>> replies;
        ASSERT_NO_THROW(replies.push_back(lists.parse_and_handle(text, kNow)));
        ASSERT_NO_THROW(replies.push_back(bills.parse_and_handle(text, kNow)));
        ASSERT_NO_THROW(replies.push_back(health.parse_and_handle(text, kNow)));
        ASSERT_NO_THROW(replies.push_back(travel.parse_and_add(text, kNow)));
        for (const auto& reply : replies) {
            // No reply is a valid outcome for any of these texts.
            if (reply) {
                EXPECT_TRUE(is_valid_utf8(*reply));
            }
        }
    }
    // Everything they stored reads back and renders.
    EXPECT_NO_THROW(lists.show("grocery"));
    // Reading back covers stored text that no single reply showed.
    EXPECT_TRUE(is_valid_utf8(bills.summary()));
    EXPECT_TRUE(is_valid_utf8(health.summary()));
    EXPECT_TRUE(is_valid_utf8(travel.summary()));
}

TEST_F(LifeRobustness, MalformedBytesBecomeReplacementCharacters) {
    LifeListsService lists(*store);
    // The byte \xc3 opens a two-byte character, but a space follows, so it is stored and shown as
    // U+FFFD, the bytes ef bf bd.
    EXPECT_EQ(lists.parse_and_handle("add \xc3 to the grocery list", kNow),
              "Added to your grocery list: \xef\xbf\xbd.");
}

TEST_F(LifeRobustness, OversizedNumbersAreNotAmounts) {
    BillsService bills(*store);
    AgendaService agenda(*store);
    HealthService health(*store, &agenda);
    // The number is too large for a double, so the bill is kept without an amount and the digits
    // do not end up in its name.
    EXPECT_EQ(bills.parse_and_handle("bill rent " + std::string(400, '9'), kNow),
              "Tracked bill #1: rent — amount TBD — due no due date.");
    // With no usable amount, the entry falls back to one glass.
    EXPECT_EQ(health.parse_and_handle("drank " + std::string(400, '9') + " ml", kNow),
              "Logged water: 1.0 glass(es). " + std::string(testing::kDisclaimer));
}

}  // namespace
}  // namespace tavrin
