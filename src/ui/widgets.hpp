// The widgets the program draws itself: PillButton, ToggleSwitch, PlaceholderEntry,
// MessageCard, SystemChip and BubbleList (the chat transcript).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QWidget>

namespace tavrin {

// A rounded button drawn in one of three kinds: "primary" (cyan), "ghost" (white, outlined) and
// "mic" (a ghost that turns cyan while held). A click acts on release, and only when the press
// began on an enabled button. `bind_hold` makes it a hold button: press runs one action,
// release the other — the release action runs even when the button was disabled meanwhile.
//
// The enabled state is the button's own (not QWidget's), so a held button that is disabled
// still receives its release.
class PillButton : public QWidget {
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

    void set_text(const QString& text);
    void set_kind(const QString& kind);
    void set_enabled(bool enabled);
    void bind_hold(std::function<void()> on_down, std::function<void()> on_up);

    QString text() const { return text_; }
    QString kind() const { return kind_; }
    bool is_enabled() const { return enabled_; }
    bool is_down() const { return down_; }
    bool is_hovered() const { return hover_; }
    bool is_hold_button() const { return hold_; }
    // The fill, text and outline colours for the current state.
    Colours colours() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    QString text_;
    std::function<void()> command_;
    QString kind_;
    bool hover_ = false;
    bool down_ = false;
    bool enabled_ = true;
    bool hold_ = false;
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

// A message in a rounded bubble: the text wrapped at `wrap` pixels on the fill colour, 14 pixels
// in from the card's edges. The card sizes itself to its text (at least 48 × 36).
class MessageCard : public QWidget {
    Q_OBJECT
  public:
    MessageCard(const QString& text, const QColor& fill, const QColor& outline, int wrap,
                QWidget* parent = nullptr);

    void set_wrap(int wrap);
    int wrap() const { return wrap_; }
    QString text() const;
    QColor fill() const { return fill_; }
    QColor outline() const { return outline_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void relayout();

    QLabel* label_;
    QColor fill_;
    QColor outline_;
    int wrap_;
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

// The scrolling chat transcript: one row per message, user cards on the right, assistant cards on
// the left, system chips centred. Messages wrap at 68 % of the visible width (at least 200
// pixels), or 420 pixels before the list has been given a width; every message follows later
// width changes.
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
