#include "ui/widgets.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "qt_app.hpp"
#include "ui/theme.hpp"

namespace tavrin {
namespace {

class WidgetsTest : public ::testing::Test {
  protected:
    void SetUp() override { testing::qt_app(); }
};

void press(QWidget* w) {
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}
void release(QWidget* w) {
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}
void enter(QWidget* w) {
    QEnterEvent event(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(w, &event);
}
void leave(QWidget* w) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(w, &event);
}

// --- PillButton -------------------------------------------------------------------------------

TEST_F(WidgetsTest, PillButtonClickActsOnRelease) {
    int clicks = 0;
    PillButton button("Send", [&] { ++clicks; });
    button.show();
    EXPECT_EQ(button.size(), QSize(96, 42));
    press(&button);
    EXPECT_TRUE(button.is_down());
    EXPECT_EQ(clicks, 0);
    release(&button);
    EXPECT_FALSE(button.is_down());
    EXPECT_EQ(clicks, 1);
    release(&button);  // a release without a press does nothing
    EXPECT_EQ(clicks, 1);
}

TEST_F(WidgetsTest, PillButtonPressBegunWhileDisabledDoesNothing) {
    int clicks = 0;
    PillButton button("Send", [&] { ++clicks; });
    button.show();
    button.set_enabled(false);
    press(&button);
    EXPECT_FALSE(button.is_down());
    button.set_enabled(true);
    release(&button);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
    button.set_enabled(false);
    EXPECT_EQ(button.cursor().shape(), Qt::ArrowCursor);
}

TEST_F(WidgetsTest, PillButtonDisabledDuringAClickDoesNotRunTheCommand) {
    int clicks = 0;
    PillButton button("Send", [&] { ++clicks; });
    button.show();
    press(&button);
    button.set_enabled(false);
    release(&button);
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(button.is_down());
}

TEST_F(WidgetsTest, PillButtonHoldRunsBothActionsEvenWhenDisabledMeanwhile) {
    int clicks = 0;
    int downs = 0;
    int ups = 0;
    PillButton button(
        "Hold to talk", [&] { ++clicks; }, "ghost", 128, 40);
    button.bind_hold([&] { ++downs; }, [&] { ++ups; });
    button.show();
    press(&button);
    EXPECT_EQ(downs, 1);
    button.set_enabled(false);
    release(&button);
    EXPECT_EQ(ups, 1);
    EXPECT_EQ(clicks, 0) << "a hold button drops its command";
    // Disabled: a press does nothing, so the release does nothing either.
    press(&button);
    release(&button);
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ups, 1);
}

struct ColourCase {
    const char* name;
    const char* kind;
    bool enabled;
    bool hover;
    bool down;
    QColor fill;
    QColor text;
    QColor outline;
};

class PillColours : public WidgetsTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(PillColours, FollowTheStateTable) {
    const auto& c = GetParam();
    PillButton button("x", {}, c.kind);
    button.show();
    if (c.hover) enter(&button);
    if (c.down) press(&button);
    button.set_enabled(c.enabled);
    const auto colours = button.colours();
    EXPECT_EQ(colours.fill, c.fill);
    EXPECT_EQ(colours.text, c.text);
    EXPECT_EQ(colours.outline, c.outline);
    // And that is what gets drawn: the fill in the middle of the button.
    QImage image = button.grab().toImage();
    EXPECT_EQ(image.pixelColor(10, image.height() / 2), c.fill);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PillColours,
    ::testing::Values(ColourCase{"disabled", "primary", false, true, false, NAVY, MIST, LINE},
                      ColourCase{"mic_down", "mic", true, true, true, CYAN, SEND_INK, CYAN},
                      ColourCase{"mic_up_is_primary", "mic", true, false, false, CYAN, SEND_INK,
                                 CYAN},
                      ColourCase{"ghost", "ghost", true, false, false, PANEL, CYAN, LINE},
                      ColourCase{"ghost_hover", "ghost", true, true, false, CYAN_DIM, CYAN, CYAN},
                      ColourCase{"ghost_down", "ghost", true, false, true, CYAN_DIM, CYAN, LINE},
                      ColourCase{"primary", "primary", true, false, false, CYAN, SEND_INK, CYAN},
                      ColourCase{"primary_hover", "primary", true, true, false, CYAN_BRIGHT,
                                 SEND_INK, CYAN_BRIGHT},
                      ColourCase{"primary_down", "primary", true, true, true, CYAN_PRESSED,
                                 SEND_INK, CYAN_PRESSED}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WidgetsTest, PillButtonHoverFollowsThePointer) {
    PillButton button("Send");
    button.show();
    enter(&button);
    EXPECT_TRUE(button.is_hovered());
    leave(&button);
    EXPECT_FALSE(button.is_hovered());
    button.set_text("Go");
    button.set_kind("ghost");
    EXPECT_EQ(button.text(), "Go");
    EXPECT_EQ(button.kind(), "ghost");
}

// --- ToggleSwitch -----------------------------------------------------------------------------

TEST_F(WidgetsTest, ToggleSwitchClickFlipsAndRunsTheCommand) {
    int commands = 0;
    ToggleSwitch toggle(false, [&] { ++commands; });
    toggle.show();
    QSignalSpy toggled(&toggle, &ToggleSwitch::toggled);
    EXPECT_EQ(toggle.size(), QSize(46, 26));

    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_TRUE(toggle.value());
    EXPECT_EQ(commands, 1);
    QImage on = toggle.grab().toImage();
    EXPECT_EQ(on.pixelColor(10, 13), CYAN);   // track
    EXPECT_EQ(on.pixelColor(34, 13), PANEL);  // knob on the right

    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_FALSE(toggle.value());
    EXPECT_EQ(commands, 2);
    QImage off = toggle.grab().toImage();
    EXPECT_EQ(off.pixelColor(34, 13), NAVY);
    EXPECT_EQ(off.pixelColor(12, 13), PANEL);  // knob on the left

    // A change from elsewhere redraws and reports, but runs no command.
    toggle.set_value(true);
    EXPECT_EQ(commands, 2);
    EXPECT_EQ(toggled.count(), 3);
    EXPECT_EQ(toggle.grab().toImage().pixelColor(34, 13), PANEL);
    toggle.set_value(true);
    EXPECT_EQ(toggled.count(), 3) << "no change, no signal";
}

// --- PlaceholderEntry -------------------------------------------------------------------------

struct EntryCase {
    const char* name;
    const char* typed;  // nullptr: leave the placeholder
    std::string value;
};

class EntryValue : public WidgetsTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(EntryValue, IsTheTrimmedText) {
    QWidget window;
    auto* entry = new PlaceholderEntry("Ask Tavrin…", &window);
    window.show();
    EXPECT_TRUE(entry->placeholder_showing());
    EXPECT_EQ(entry->placeholderText(), "Ask Tavrin…");
    if (GetParam().typed != nullptr) {
        entry->setFocus();
        QApplication::processEvents();
        entry->setText(QString::fromUtf8(GetParam().typed));
    }
    EXPECT_EQ(entry->value(), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Cases, EntryValue,
                         ::testing::Values(EntryCase{"placeholder", nullptr, ""},
                                           EntryCase{"only_spaces", "   \t ", ""},
                                           EntryCase{"padded", "  what's next  ", "what's next"},
                                           EntryCase{"plain", "add milk", "add milk"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WidgetsTest, PlaceholderEntryHidesItsPlaceholderWhileFocused) {
    QWidget window;
    auto* entry = new PlaceholderEntry("Ask Tavrin…", &window);
    auto* other = new PlaceholderEntry("Other", &window);
    window.show();
    QApplication::setActiveWindow(&window);
    entry->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return entry->hasFocus(); }));
    EXPECT_FALSE(entry->placeholder_showing());
    EXPECT_TRUE(entry->placeholderText().isEmpty());

    entry->setText("hello");
    entry->clear();  // focused: no placeholder yet
    EXPECT_FALSE(entry->placeholder_showing());
    other->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }));
    EXPECT_TRUE(entry->placeholder_showing());
    EXPECT_EQ(entry->placeholderText(), "Ask Tavrin…");

    entry->setText("typed");
    entry->clear();  // not focused: the placeholder is back
    EXPECT_TRUE(entry->placeholder_showing());
    EXPECT_EQ(entry->value(), "");
}

// --- MessageCard and BubbleList ---------------------------------------------------------------

int wrap_of(QWidget* message) {
    if (auto* card = qobject_cast<MessageCard*>(message)) return card->wrap();
    if (auto* chip = qobject_cast<SystemChip*>(message)) return chip->wrap();
    return -1;
}

TEST_F(WidgetsTest, MessageCardSizesItselfToItsText) {
    MessageCard small("Hi", PANEL, LINE, 300);
    EXPECT_GE(small.width(), 48);
    EXPECT_GE(small.height(), 36);
    EXPECT_LT(small.width(), 100);

    const QString long_text = QString("word ").repeated(60);
    MessageCard card(long_text, CYAN_DIM, CYAN, 300);
    EXPECT_LE(card.width(), 300 + 28 + 1);
    EXPECT_GT(card.width(), 200);
    const int tall = card.height();
    card.set_wrap(500);
    EXPECT_EQ(card.wrap(), 500);
    EXPECT_GT(card.width(), 400);
    EXPECT_LT(card.height(), tall);
    EXPECT_EQ(card.text(), long_text);

    card.show();
    QImage image = card.grab().toImage();
    EXPECT_EQ(image.pixelColor(card.width() / 2, 5), CYAN_DIM);  // fill between edge and text
}

TEST_F(WidgetsTest, BubbleListWrapsAt420UntilItHasAWidthThenAt68Percent) {
    BubbleList list;
    QWidget* first =
        list.add("assistant", "Hello there, this is a fairly long greeting for the wrap test.");
    list.add("user", "hi");
    list.add("system", "Wake phrase is on");
    ASSERT_NE(first, nullptr);
    for (QWidget* m : list.messages()) {
        EXPECT_EQ(wrap_of(m), 420);
    }
    EXPECT_EQ(list.wrap_length(), 420);

    // Show it with a visible area 500 pixels wide.
    list.resize(600, 400);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    list.resize(600 + 500 - list.viewport()->width(), 400);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.viewport()->width() == 500; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.wrap_length() == 340; }));
    list.add("assistant", "a later reply");
    const auto messages = list.messages();
    ASSERT_EQ(messages.size(), 4u);
    for (QWidget* m : messages) {
        EXPECT_EQ(wrap_of(m), 340);
    }

    // A narrow list never wraps below 200; a removed row is forgotten.
    delete first;
    list.resize(200, 400);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.wrap_length() == 200; }));
    EXPECT_EQ(list.messages().size(), 3u);
}

TEST_F(WidgetsTest, BubbleListPlacesUserRightAssistantLeftSystemCentred) {
    BubbleList list;
    list.resize(640, 400);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    list.add("user", "mine");
    list.add("assistant", "yours");
    list.add("system", "note");
    QApplication::processEvents();
    const auto m = list.messages();
    ASSERT_EQ(m.size(), 3u);
    const int width = list.viewport()->width();
    auto* user = qobject_cast<MessageCard*>(m[0]);
    auto* assistant = qobject_cast<MessageCard*>(m[1]);
    auto* chip = qobject_cast<SystemChip*>(m[2]);
    ASSERT_TRUE(user && assistant && chip);
    EXPECT_EQ(user->fill(), CYAN_DIM);
    EXPECT_EQ(user->outline(), CYAN);
    EXPECT_EQ(assistant->fill(), PANEL);
    EXPECT_EQ(assistant->outline(), LINE);
    const QPoint user_at = user->mapTo(list.widget(), QPoint(0, 0));
    const QPoint assistant_at = assistant->mapTo(list.widget(), QPoint(0, 0));
    const QPoint chip_at = chip->mapTo(list.widget(), QPoint(0, 0));
    EXPECT_EQ(user_at.x() + user->width(), width - 4 - 6);
    EXPECT_EQ(assistant_at.x(), 4 + 6);
    EXPECT_NEAR(chip_at.x() + chip->width() / 2, width / 2, 2);
}

TEST_F(WidgetsTest, BubbleListScrollsToTheNewestMessage) {
    BubbleList list;
    list.resize(500, 300);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    for (int i = 0; i < 30; ++i)
        list.add(i % 2 ? "user" : "assistant", "message " + std::to_string(i));
    QScrollBar* bar = list.verticalScrollBar();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
}

}  // namespace
}  // namespace tavrin
