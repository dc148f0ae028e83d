/*
 * Drives the button, switch, entry and message widgets with synthetic mouse, key and hover events,
 * then checks callbacks counted in local variables, reported state, and pixels of grabbed images.
 * Widgets are built after the WidgetsTest fixture has brought up the QApplication. Where a result
 * depends on layout, focus or scrolling, the test first lets the event loop run or waits for the
 * condition, because Qt may deliver those changes later. Text tests look inside the QTextDocument
 * of a card, since its laid-out lines and link formats show what the user sees.
 */
#include "ui/widgets.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDesktopServices>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextLayout>
#include <QTextList>

#include "qt_app.hpp"
#include "ui/theme.hpp"
#include "util/text.hpp"

namespace tavrin {

// Records the addresses the program hands to the browser (QDesktopServices URL handler).
class OpenedUrls : public QObject {
    Q_OBJECT
  public:
    std::vector<QUrl> urls;
  public slots:
    // QDesktopServices finds this by the name "open", so it must stay a slot taking one QUrl.
    // Q_OBJECT in a .cpp file also needs the widgets_test.moc include at the end.
    void open(const QUrl& url) { urls.push_back(url); }
};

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
    // sendEvent runs the handler before it returns, so an event on the stack is enough and no real
    // pointer has to move.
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
    // The press was ignored while disabled, so this release has no begun click to finish, although
    // the button is enabled by now.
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
    // Disabling in mid-click cancels the command, yet the down state must still end, or the button
    // would stay drawn as pressed.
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
    // Unlike a click, a hold that has begun must also be ended: the up action runs on a disabled
    // button, so the down action is matched by one up.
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
    // Applied last because a disabled button ignores a press; in the other order a row with both
    // states could not be set up.
    button.set_enabled(c.enabled);
    const auto colours = button.colours();
    EXPECT_EQ(colours.fill, c.fill);
    EXPECT_EQ(colours.text, c.text);
    EXPECT_EQ(colours.outline, c.outline);
    // And that is what gets drawn: the fill in the middle of the button.
    QImage image = button.grab().toImage();
    // Ten pixels in at half height lies inside the rounded end and clear of the one-letter text.
    EXPECT_EQ(image.pixelColor(10, image.height() / 2), c.fill);
}

// The rows also fix which state wins. "disabled" has hover set and still gives NAVY, so disabled
// comes before hover. "primary_down" has hover set too and gives CYAN_PRESSED, not CYAN_BRIGHT, so
// down beats hover. "mic" differs from primary when held: it keeps CYAN. For ghost, hover and down
// both change the fill, but of these two just hover changes the outline, from LINE to CYAN.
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
    // text() returns what was set, although the button shows it in upper case.
    EXPECT_EQ(button.text(), "Go");
    EXPECT_EQ(button.kind(), "ghost");
}

TEST_F(WidgetsTest, PillButtonHoldEndsWhereverThePointerIsReleased) {
    int downs = 0;
    int ups = 0;
    QWidget window;
    window.resize(400, 200);
    auto* button = new PillButton("Hold to talk", {}, "ghost", 128, 40, &window);
    button->bind_hold([&] { ++downs; }, [&] { ++ups; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    press(button);
    // Both positions are 60 pixels past the lower right corner but addressed to the button, as Qt
    // sends mouse events to the widget that took the press until the release.
    QTest::mouseMove(button, QPoint(button->width() + 60, button->height() + 60));
    EXPECT_TRUE(button->is_down()) << "still held outside the button";
    EXPECT_EQ(ups, 0);
    QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier,
                        QPoint(button->width() + 60, button->height() + 60));
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ups, 1);
    EXPECT_FALSE(button->is_down());
}

TEST_F(WidgetsTest, PillButtonIsAFocusableAccessibleButton) {
    int clicks = 0;
    PillButton button("Send", [&] { ++clicks; });
    button.show();
    EXPECT_TRUE(button.focusPolicy() & Qt::TabFocus);
    EXPECT_FALSE(button.focusPolicy() & Qt::ClickFocus) << "a click leaves the focus in the entry";

    // Qt keeps and owns this interface, so it is not deleted here; its state is read live, which
    // lets the same pointer show the disabled state further down.
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(&button);
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->role(), QAccessible::Button);
    EXPECT_EQ(access->text(QAccessible::Name), "Send");
    EXPECT_TRUE(access->state().focusable);

    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        const int before = clicks;
        QTest::keyClick(&button, key);
        EXPECT_EQ(clicks, before + 1) << "key " << key;
    }
    button.set_enabled(false);
    EXPECT_FALSE(button.isEnabled()) << "the widget's own enabled state";
    EXPECT_TRUE(access->state().disabled);
    QTest::keyClick(&button, Qt::Key_Return);
    QTest::keyClick(&button, Qt::Key_Space);
    // Three clicks from the loop, one per key; the two keys sent to the disabled button add none.
    EXPECT_EQ(clicks, 3);
}

TEST_F(WidgetsTest, PillButtonHoldFollowsTheSpaceKey) {
    int downs = 0;
    int ups = 0;
    PillButton button("Hold to talk", {}, "ghost", 128, 40);
    button.bind_hold([&] { ++downs; }, [&] { ++ups; });
    button.show();
    QTest::keyPress(&button, Qt::Key_Space);
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ups, 0);
    EXPECT_TRUE(button.is_down());
    QTest::keyRelease(&button, Qt::Key_Space);
    EXPECT_EQ(ups, 1);
    QTest::keyClick(&button, Qt::Key_Return);  // Enter does not hold
    EXPECT_EQ(downs, 1);
}

struct PillTextCase {
    const char* name;
    const char* text;
    int min_width;
};

class PillText : public WidgetsTest, public ::testing::WithParamInterface<PillTextCase> {};

TEST_P(PillText, SizeFollowsTheUpperCasedTextInItsFont) {
    const auto& c = GetParam();
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* button = new PillButton(QString::fromUtf8(c.text), {}, "ghost", c.min_width, 40, &window);
    row->addWidget(button);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The button is expected to show the upper-cased text, which is usually wider, so the expected
    // width has to be taken from the same form and font.
    const QString shown = QString::fromStdString(to_upper(c.text));
    const int text_width = QFontMetrics(button->font()).horizontalAdvance(shown);
    EXPECT_EQ(button->font().pointSize(), FONT_BUTTON.points);
    EXPECT_GE(button->width(), text_width + 2 * 12) << "the text fits between the rounded ends";
    EXPECT_GE(button->width(), c.min_width);
    EXPECT_EQ(button->height(), 40);
    EXPECT_EQ(button->size(), button->sizeHint());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PillText,
    ::testing::Values(PillTextCase{"short_keeps_its_width", "Send", 88},
                      PillTextCase{"english", "Hold to talk", 128},
                      PillTextCase{"russian", "Удерживайте, чтобы говорить", 128},
                      PillTextCase{"german", "Zum Sprechen gedrückt halten", 128}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WidgetsTest, PillButtonGrowsWithANewText) {
    PillButton button("Hold to talk", {}, "ghost", 128, 40);
    const int before = button.sizeHint().width();
    button.set_text(QString::fromUtf8("Удерживайте, чтобы говорить"));
    EXPECT_GT(button.sizeHint().width(), before);
    EXPECT_EQ(button.text(), QString::fromUtf8("Удерживайте, чтобы говорить"));
}

// --- ToggleSwitch -----------------------------------------------------------------------------

TEST_F(WidgetsTest, ToggleSwitchClickFlipsAndRunsTheCommand) {
    int commands = 0;
    ToggleSwitch toggle(false, [&] { ++commands; });
    toggle.show();
    // Connected before the first click, so the count covers the whole test: two clicks and one
    // set_value that changes something make 3.
    QSignalSpy toggled(&toggle, &ToggleSwitch::toggled);
    EXPECT_EQ(toggle.size(), QSize(46, 26));

    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_TRUE(toggle.value());
    EXPECT_EQ(commands, 1);
    // The switch is 46 by 26, so y = 13 is its middle line. The knob is PANEL in both states;
    // sampling near x = 10 and x = 34 tells which end it is on, and the other end shows the track
    // colour.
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
    // Null leaves the entry untouched, which checks that the placeholder is not returned as a
    // value.
    if (GetParam().typed != nullptr) {
        entry->setFocus();
        QApplication::processEvents();
        entry->setText(QString::fromUtf8(GetParam().typed));
    }
    EXPECT_EQ(entry->value(), GetParam().value);
}

// Trimming takes tabs as well as spaces from the ends, and leaves the space inside "what's next".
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
    // Only a widget in the active window can hold the focus, and the wait below depends on it.
    QApplication::setActiveWindow(&window);
    entry->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return entry->hasFocus(); }));
    EXPECT_FALSE(entry->placeholder_showing());
    // The built-in placeholder text is emptied during focus, so the entry has to remember the
    // wording to put it back when the focus leaves.
    EXPECT_TRUE(entry->placeholderText().isEmpty());

    entry->setText("hello");
    entry->clear();  // focused: no placeholder yet
    EXPECT_FALSE(entry->placeholder_showing());
    // Giving the focus to a second entry is what takes it from the first; the first is empty by
    // then, so its placeholder returns.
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
    // No expected wrap width is negative, so a null pointer or a widget of another class fails the
    // caller's comparison.
    return -1;
}

TEST_F(WidgetsTest, MessageCardSizesItselfToItsText) {
    MessageCard small("Hi", PANEL, LINE, 300);
    EXPECT_GE(small.width(), 48);
    EXPECT_GE(small.height(), 36);
    EXPECT_LT(small.width(), 100);

    const QString long_text = QString("word ").repeated(60);
    MessageCard card(long_text, CYAN_DIM, CYAN, 300);
    // 300 for the text, 28 for the space around it, the same as in the height, and 1 for rounding.
    EXPECT_LE(card.width(), 300 + 28 + 1);
    EXPECT_GT(card.width(), 200);
    const int tall = card.height();
    // The same words at a larger wrap fill fewer lines, so the card must become wider and lower.
    card.set_wrap(500);
    EXPECT_EQ(card.wrap(), 500);
    EXPECT_GT(card.width(), 400);
    EXPECT_LT(card.height(), tall);
    EXPECT_EQ(card.text(), long_text);

    card.show();
    QImage image = card.grab().toImage();
    EXPECT_EQ(image.pixelColor(card.width() / 2, 5), CYAN_DIM);  // fill between edge and text
}

// Every laid-out line of the card's text: each holds text and none is longer than `wrap`.
void expect_lines_inside(MessageCard& card, int wrap) {
    QTextDocument* doc = card.text_view()->document();
    int lines = 0;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        QTextLayout* layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            EXPECT_GT(line.textLength(), 0) << "an empty line " << i << " in the bubble";
            // The width the characters really take, not the width offered to the line; half a
            // pixel allows for fractions.
            EXPECT_LE(line.naturalTextWidth(), wrap + 0.5) << "line " << i << " runs past the wrap";
            ++lines;
        }
    }
    // Without this an empty or not yet laid-out document would pass, since the loops would check
    // nothing.
    EXPECT_GT(lines, 0);
    // The view shows the whole text: it never scrolls, and the card holds the view.
    EXPECT_EQ(card.text_view()->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(card.text_view()->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(card.height(), card.text_view()->height() + 28);
    EXPECT_LE(card.text_view()->width(), wrap);
}

struct LongWordCase {
    const char* name;
    const char* text;
    bool markdown;
};

class LongWords : public WidgetsTest, public ::testing::WithParamInterface<LongWordCase> {};

TEST_P(LongWords, BreakInsideTheBubbleWithoutAnEmptyLine) {
    const auto& c = GetParam();
    MessageCard card(QString::fromUtf8(c.text), PANEL, LINE, 300, c.markdown);
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    expect_lines_inside(card, 300);
    // A narrower wrap on a card already on screen must break the existing text again, not just
    // limit later text.
    card.set_wrap(220);
    QApplication::processEvents();
    expect_lines_inside(card, 220);
}

// Each text has a long run without spaces. Breaking at spaces alone could let it run past the edge
// of the bubble, or push it down and leave an empty line behind.
INSTANTIATE_TEST_SUITE_P(
    Cases, LongWords,
    ::testing::Values(
        LongWordCase{"address_plain",
                     "Open https://example.com/a/very/long/path/that/never/ends/"
                     "index.html?query=with-many-parameters&and=more-of-them-still#anchor today",
                     false},
        LongWordCase{"address_markdown",
                     "Read https://example.com/a/very/long/path/that/never/ends/"
                     "index.html?query=with-many-parameters&and=more-of-them-still first.",
                     true},
        LongWordCase{"one_long_word",
                     "Donaudampfschifffahrtselektrizitätenhauptbetriebswerkbauunter"
                     "beamtengesellschaftsvorsitzender",
                     false},
        LongWordCase{"code_fence",
                     "```\nconst std::string address = \"https://example.com/"
                     "a/very/long/path/that/never/ends/index.html\";\n```",
                     true}),
    [](const auto& info) { return std::string(info.param.name); });

// What the text of an assistant bubble holds once rendered.
struct MarkdownCase {
    const char* name;
    const char* markdown;
    const char* plain;  // the rendered text
    const char* link;   // an anchor the text must hold, or ""
};

class MarkdownReplies : public WidgetsTest, public ::testing::WithParamInterface<MarkdownCase> {};

// Qt stores a link as a character format on text fragments, so one link can appear more than once
// if its text is split; the caller searches the result instead of counting it.
std::vector<QString> anchors(QTextDocument* doc) {
    std::vector<QString> found;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor())
                found.push_back(it.fragment().charFormat().anchorHref());
    return found;
}

// An image sits in the document as a fragment with an image format, even when its file was not
// loaded.
bool has_image(QTextDocument* doc) {
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat()) return true;
    return false;
}

TEST_P(MarkdownReplies, RenderWithoutHtmlOrImages) {
    const auto& c = GetParam();
    MessageCard card(QString::fromUtf8(c.markdown), PANEL, LINE, 400, true);
    QTextDocument* doc = card.text_view()->document();
    // toPlainText() gives a hard line break inside a paragraph as a newline, the same as a
    // paragraph end, so both read alike in the table.
    EXPECT_EQ(doc->toPlainText(), QString::fromUtf8(c.plain));
    EXPECT_EQ(card.text(), QString::fromUtf8(c.markdown)) << "the card keeps its source";
    EXPECT_FALSE(has_image(doc));
    const auto links = anchors(doc);
    // An empty string asks for no links at all, not for an unchecked result.
    if (*c.link) {
        EXPECT_NE(std::find(links.begin(), links.end(), QString::fromUtf8(c.link)), links.end())
            << c.link;
    } else {
        EXPECT_TRUE(links.empty());
    }
}

// Some rows need care. A single line break is kept, where Markdown would join the lines with a
// space. List markers belong to the block format, so "- milk" reads "milk". HTML comes out as
// typed. An image is replaced by its address: a web address becomes a link, a file address plain
// text without one.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkdownReplies,
    ::testing::Values(
        MarkdownCase{"bold", "**Standup** at 09:30", "Standup at 09:30", ""},
        MarkdownCase{"lines_stay_lines", "Next:\nStandup 09:30\nLunch 12:30",
                     "Next:\nStandup 09:30\nLunch 12:30", ""},
        MarkdownCase{"list", "Groceries:\n\n- milk\n- eggs", "Groceries:\nmilk\neggs", ""},
        MarkdownCase{"code", "Run:\n\n```sh\nls -l\n```", "Run:\nls -l", ""},
        MarkdownCase{"html_is_text", "<b>hi</b> <img src=\"file:///etc/hosts\">",
                     "<b>hi</b> <img src=\"file:///etc/hosts\">", ""},
        MarkdownCase{"link", "See [the site](https://example.com/a).", "See the site.",
                     "https://example.com/a"},
        MarkdownCase{"bare_address", "See https://example.com/b today",
                     "See https://example.com/b today", "https://example.com/b"},
        MarkdownCase{"mail_address", "Write to sam@example.com", "Write to sam@example.com",
                     "mailto:sam@example.com"},
        MarkdownCase{"remote_image", "![chart](https://example.com/c.png)",
                     "https://example.com/c.png", "https://example.com/c.png"},
        MarkdownCase{"local_image", "![x](file:///etc/hosts)", "file:///etc/hosts", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WidgetsTest, PlainMessagesShowTheirTextAsTyped) {
    MessageCard card("**not bold** <i>x</i> https://example.com", CYAN_DIM, CYAN, 400);
    EXPECT_FALSE(card.is_markdown());
    EXPECT_EQ(card.text_view()->document()->toPlainText(),
              "**not bold** <i>x</i> https://example.com");
}

struct HardBreakCase {
    const char* name;
    const char* in;
    const char* out;
};

class HardBreaks : public ::testing::TestWithParam<HardBreakCase> {};

TEST_P(HardBreaks, KeepSingleLineBreaks) {
    EXPECT_EQ(with_hard_line_breaks(QString::fromUtf8(GetParam().in)).toStdString(),
              GetParam().out);
}

// Two spaces before a line break make it a hard one in Markdown. They are added where a non-empty
// line follows directly, so the "a" in "two_lines" gains two. Nothing is added next to an empty
// line, to a line that already ends in two spaces or a backslash, on a fence or inside it, or at
// the end of the text. CRLF is turned into a plain line break on the way.
INSTANTIATE_TEST_SUITE_P(
    Cases, HardBreaks,
    ::testing::Values(HardBreakCase{"two_lines", "a\nb", "a  \nb"},
                      HardBreakCase{"paragraphs", "a\n\nb", "a\n\nb"},
                      HardBreakCase{"already_hard", "a  \nb\\\nc", "a  \nb\\\nc"},
                      HardBreakCase{"crlf", "a\r\nb", "a  \nb"},
                      HardBreakCase{"fence_untouched", "x\n```\none\ntwo\n```\ny",
                                    "x  \n```\none\ntwo\n```\ny"},
                      HardBreakCase{"last_line", "a\n", "a\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct AddressCase {
    const char* url;
    bool opens;
};

class Addresses : public WidgetsTest, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(Addresses, OnlyWebAndMailAddressesOpen) {
    // An address with no scheme is refused like one of an unwanted kind. QUrl lowers the case of
    // the scheme, so "HTTPS" counts as https.
    EXPECT_EQ(openable_address(QUrl(QString::fromUtf8(GetParam().url))), GetParam().opens);
}

INSTANTIATE_TEST_SUITE_P(Cases, Addresses,
                         ::testing::Values(AddressCase{"http://example.com", true},
                                           AddressCase{"HTTPS://example.com/x?y=1", true},
                                           AddressCase{"mailto:sam@example.com", true},
                                           AddressCase{"file:///etc/hosts", false},
                                           AddressCase{"javascript:alert(1)", false},
                                           AddressCase{"ftp://example.com", false},
                                           AddressCase{"smb://server/share", false},
                                           AddressCase{"relative/path", false}));

// A click on a link in a reply hands the address to the browser; a link of another kind is not
// opened.
TEST_F(WidgetsTest, ClickingALinkOpensItInTheBrowser) {
    OpenedUrls opened;
    QDesktopServices::setUrlHandler("https", &opened, "open");
    // Taken over as well, so that a file link, if it were opened, would be recorded here instead
    // of starting a program.
    QDesktopServices::setUrlHandler("file", &opened, "open");
    MessageCard card("[site](https://example.com/x) and [file](file:///etc/hosts)", PANEL, LINE,
                     400, true);
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    BubbleText* view = card.text_view();
    // Clicks inside the first match of `word`. ASSERT in a lambda leaves just the lambda, so a
    // word that is not found is reported and the test goes on.
    auto click_text = [&](const QString& word) {
        QTextCursor found = view->document()->find(word);
        ASSERT_FALSE(found.isNull()) << word.toStdString();
        QTextCursor middle(view->document());
        // One character into the word, so the point lies on the link text and not on its edge.
        middle.setPosition(found.selectionStart() + 1);
        const QPoint at = view->cursorRect(middle).center();
        // cursorRect() uses viewport coordinates, so the click goes to the viewport and not to the
        // view.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    };
    click_text("site");
    click_text("file");
    // The handlers are global to the program and point at a local object, so they go before the
    // check that may end the test early.
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(opened.urls.size(), 1u);
    EXPECT_EQ(opened.urls[0], QUrl("https://example.com/x"));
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
    // The list can be wider than its viewport, so it is resized by the difference: with a viewport
    // of 586 it becomes 514 wide, which leaves 500.
    list.resize(600 + 500 - list.viewport()->width(), 400);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.viewport()->width() == 500; }));
    // 68% of 500 is 340. Older messages must be wrapped anew to it, and the reply added next must
    // start with it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.wrap_length() == 340; }));
    list.add("assistant", "a later reply");
    const auto messages = list.messages();
    ASSERT_EQ(messages.size(), 4u);
    for (QWidget* m : messages) {
        EXPECT_EQ(wrap_of(m), 340);
    }

    // A narrow list never wraps below 200; a removed row is forgotten.
    delete first;
    // 68% of at most 200 is no more than 136, so the floor of 200 applies.
    list.resize(200, 400);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.wrap_length() == 200; }));
    // Four were added and one deleted from outside: the list must not keep a pointer to the
    // destroyed widget.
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
    // A cast gives null for another class, so this also checks that each role got the expected
    // kind of widget.
    ASSERT_TRUE(user && assistant && chip);
    EXPECT_EQ(user->fill(), CYAN_DIM);
    EXPECT_EQ(user->outline(), CYAN);
    EXPECT_EQ(assistant->fill(), PANEL);
    EXPECT_EQ(assistant->outline(), LINE);
    const QPoint user_at = user->mapTo(list.widget(), QPoint(0, 0));
    const QPoint assistant_at = assistant->mapTo(list.widget(), QPoint(0, 0));
    const QPoint chip_at = chip->mapTo(list.widget(), QPoint(0, 0));
    // Both sides keep 4 + 6 = 10 pixels free, on the right for the user and on the left for the
    // assistant.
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
    // The range grows as rows are laid out, so this waits. The first condition matters: with a
    // maximum of 0, the bar would be at its end without having scrolled.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
}

TEST_F(WidgetsTest, BubbleListRendersAssistantMarkdownAndKeepsUserTextPlain) {
    BubbleList list;
    list.add("user", "**mine**");
    list.add("assistant", "**yours**");
    const auto m = list.messages();
    ASSERT_EQ(m.size(), 2u);
    auto* user = qobject_cast<MessageCard*>(m[0]);
    auto* assistant = qobject_cast<MessageCard*>(m[1]);
    ASSERT_TRUE(user && assistant);
    // The role decides how the text is read: the same stars stay in the user's card and turn into
    // formatting in the assistant's.
    EXPECT_FALSE(user->is_markdown());
    EXPECT_EQ(user->text_view()->document()->toPlainText(), "**mine**");
    EXPECT_TRUE(assistant->is_markdown());
    EXPECT_EQ(assistant->text_view()->document()->toPlainText(), "yours");
}

}  // namespace
}  // namespace tavrin

#include "widgets_test.moc"
