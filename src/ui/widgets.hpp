// The widgets the program draws itself: PillButton, ToggleSwitch, PlaceholderEntry,
// BubbleText, MessageCard, SystemChip and BubbleList (the chat transcript).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QTextBrowser>
#include <QUrl>
#include <QWidget>

namespace tavrin {

// A rounded button drawn in one of three kinds: "primary" (cyan), "ghost" (white, outlined) and
// "mic" (a ghost that turns cyan while held), its text upper-cased. A real push button: it takes
// keyboard focus from Tab, Enter and Space click it, assistive tools read its text, and its size
// hint follows the text in its font (never narrower than `width`; always `height` tall). A click
// acts on release, and only when the press began on an enabled button. `bind_hold` makes it a
// hold button: press (mouse or Space) runs one action, release the other — wherever the pointer
// is released, and at once when the button is disabled while held.
class PillButton : public QAbstractButton {
    Q_OBJECT
  public:
    struct Colours {
        QColor fill;
        QColor text;
        QColor outline;
    };

    PillButton(const QString& text, std::function<void()> command = {},
               const QString& kind = "primary", int width = 96, int height = 42,
               QWidget* parent = nullptr);

    void set_text(const QString& text) { setText(text); }
    void set_kind(const QString& kind);
    // setEnabled, with the pointing-hand cursor only while enabled.
    void set_enabled(bool enabled);
    void bind_hold(std::function<void()> on_down, std::function<void()> on_up);

    QString kind() const { return kind_; }
    bool is_enabled() const { return isEnabled(); }
    bool is_down() const { return isDown(); }
    bool is_hovered() const { return hover_; }
    bool is_hold_button() const { return hold_; }
    // The fill, text and outline colours for the current state.
    Colours colours() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

  private:
    QString kind_;
    int min_width_;
    bool hover_ = false;
    bool hold_ = false;
    std::function<void()> command_;
    std::function<void()> on_down_;
    std::function<void()> on_up_;
};

// A 46 × 26 on/off switch. A click flips the value, redraws and runs the command; set_value
// (from anywhere on the GUI thread) redraws without running it. `toggled` fires on every change.
class ToggleSwitch : public QWidget {
    Q_OBJECT
  public:
    explicit ToggleSwitch(bool value = false, std::function<void()> command = {},
                          QWidget* parent = nullptr);

    bool value() const { return value_; }
    void set_value(bool value);

  signals:
    void toggled(bool value);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    bool value_;
    std::function<void()> command_;
};

// A one-line field that shows a muted placeholder while it is empty and unfocused. Flat, no
// border, FONT_BODY, ICE on PANEL; a caller's style sheet may override any of these.
class PlaceholderEntry : public QLineEdit {
    Q_OBJECT
  public:
    explicit PlaceholderEntry(const QString& placeholder, QWidget* parent = nullptr);

    // The text trimmed of white space at both ends; empty while the placeholder shows.
    std::string value() const;
    // Empties the field; the placeholder shows again unless the field has keyboard focus.
    void clear();
    bool placeholder_showing() const { return showing_; }

  protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    void show_placeholder_if_empty();

    QString placeholder_;
    bool showing_ = false;
};

// Turns the single line breaks of a Markdown text into hard breaks (two trailing spaces), outside
// fenced code, so that a reply written line by line keeps its lines; blank lines, lists and
// headings read as before.
QString with_hard_line_breaks(const QString& markdown);

// Whether an address may be opened in the browser: http, https and mailto only.
bool openable_address(const QUrl& url);

// The text inside a message bubble: a read-only document that wraps at word boundaries and
// inside words too long for a line, never scrolls, loads no resource (no image, local or
// remote) and opens http, https and mailto links in the browser. Markdown is read without raw
// HTML; images show as their address.
class BubbleText : public QTextBrowser {
    Q_OBJECT
  public:
    explicit BubbleText(QWidget* parent = nullptr);

    void set_plain(const QString& text);
    void set_markdown(const QString& markdown);
    // Lays the text out for lines at most `wrap` pixels long and returns the size it takes: the
    // longest line and the full height.
    QSize measure(int wrap);

  signals:
    // The font changed (a style sheet reached the widget): the text needs measuring again.
    void font_changed();

  protected:
    void changeEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    void tidy_markdown();
};

// A message in a rounded bubble: the text wrapped at `wrap` pixels on the fill colour, 14 pixels
// in from the card's edges. The card sizes itself to its text (at least 48 × 36). `markdown`
// renders the text as Markdown (assistant replies); otherwise it shows as typed.
class MessageCard : public QWidget {
    Q_OBJECT
  public:
    MessageCard(const QString& text, const QColor& fill, const QColor& outline, int wrap,
                bool markdown = false, QWidget* parent = nullptr);

    void set_wrap(int wrap);
    int wrap() const { return wrap_; }
    // The message as given (the Markdown source for a rendered message).
    QString text() const { return text_; }
    bool is_markdown() const { return markdown_; }
    QColor fill() const { return fill_; }
    QColor outline() const { return outline_; }
    BubbleText* text_view() const { return view_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void relayout();

    BubbleText* view_;
    QString text_;
    QColor fill_;
    QColor outline_;
    int wrap_;
    bool markdown_;
};

// A centred system note on NAVY in MIST, FONT_SMALL, wrapped at `wrap` pixels.
class SystemChip : public QLabel {
    Q_OBJECT
  public:
    SystemChip(const QString& text, int wrap, QWidget* parent = nullptr);
    void set_wrap(int wrap);
    int wrap() const { return wrap_; }

  private:
    int wrap_;
};

// The scrolling chat transcript: one row per message, user cards on the right (plain text),
// assistant cards on the left (Markdown), system chips centred. Messages wrap at 68 % of the
// visible width (at least 200 pixels), or 420 pixels before the list has been given a width; every
// message follows later width changes.
class BubbleList : public QScrollArea {
    Q_OBJECT
  public:
    explicit BubbleList(QWidget* parent = nullptr);

    // Appends a message for role "user", "system" or anything else (the assistant) and returns
    // its row; deleting the row removes the message.
    QWidget* add(const std::string& role, const std::string& text);
    // Finishes pending layout and scrolls to the very bottom.
    void scroll_to_end();

    // The wrap length for new messages.
    int wrap_length() const;
    // The messages still shown (MessageCard or SystemChip), oldest first.
    std::vector<QWidget*> messages() const;
    static int wrap_for_width(int width);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void apply_width(int width);

    QWidget* inner_;
    std::vector<QPointer<QWidget>> messages_;
    int surface_width_ = 0;  // 0 until the visible area has been given a width
    bool follow_end_ = true;
};

}  // namespace tavrin
