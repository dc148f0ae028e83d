/*
 * Draws the controls of a chat window and keeps its transcript wrapped and scrolled. Text given to
 * BubbleList::add becomes a row holding a SystemChip or a MessageCard; a card passes its text to a
 * BubbleText, which builds the document and measures it, and the card fixes both sizes from the
 * result. Width travels from the list: a resize reaches apply_width, which gives the surviving
 * messages a new wrap length, and they work out their sizes again. The shared follow_end_ flag
 * decides whether growth of the transcript moves the view to the bottom. The button, switch and
 * entry stand outside that path and report through callbacks, signals or getters.
 */
#include "ui/widgets.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include <QDesktopServices>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "ui/theme.hpp"
#include "util/text.hpp"

namespace tavrin {

namespace {

QPen outline_pen(const QColor& colour) {
    QPen pen(colour);
    pen.setWidthF(1.0);
    return pen;
}

// The size a text takes when wrapped at `wrap` pixels in `font`: the widest line and the height.
QSize wrapped_text_size(const QString& text, const QFont& font, int wrap, Qt::Alignment align) {
    QFontMetrics metrics(font);
    // The huge height lets the text wrap without a lower limit, and a quarter of INT_MAX leaves Qt
    // room to add to it without overflowing. A wrap of zero or less counts as 1.
    QRect box = metrics.boundingRect(QRect(0, 0, std::max(1, wrap), INT_MAX / 4),
                                     static_cast<int>(align) | Qt::TextWordWrap, text);
    // One spare pixel of width, and at least one line of height, so empty text still gives a
    // usable size.
    return {std::max(1, box.width() + 1), std::max(metrics.height(), box.height())};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// PillButton

namespace {
constexpr int kPillPadding = 18;  // between the text and the rounded ends
}

PillButton::PillButton(const QString& text, std::function<void()> command, const QString& kind,
                       int width, int height, QWidget* parent)
    : QAbstractButton(parent), kind_(kind), min_width_(width), command_(std::move(command)) {
    setText(text);
    // Its own font, whatever the window's style sheet gives other widgets.
    setStyleSheet(QStringLiteral("PillButton { %1 }").arg(css_font(FONT_BUTTON)));
    setFont(make_font(FONT_BUTTON));
    // The height, text and font must be set before the resize below, because sizeHint() reads all
    // three and returns height() as it stands.
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    resize(sizeHint());
    // Tab reaches it; a mouse click leaves the focus where it was (the entry keeps it).
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // The handlers are connected once and test hold_ when they run, so bind_hold can change the
    // button's behaviour later without touching the connections. Empty actions are skipped.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!hold_ && command_) command_();
    });
    connect(this, &QAbstractButton::pressed, this, [this] {
        if (hold_ && on_down_) on_down_();
    });
    connect(this, &QAbstractButton::released, this, [this] {
        if (hold_ && on_up_) on_up_();
    });
}

QSize PillButton::sizeHint() const {
    // Polishing applies the style sheet's font first; without it the text could be measured in
    // another font than the one it is painted in.
    ensurePolished();
    const QFontMetrics metrics(font());
    // Measures the upper-cased text because paintEvent draws it that way. With a minimum of 96, a
    // text 50 wide needs 50 + 36 = 86 and gets 96, while a text 80 wide gets 116.
    const int text_width =
        metrics.horizontalAdvance(QString::fromStdString(to_upper(text().toStdString())));
    return {std::max(min_width_, text_width + 2 * kPillPadding), height()};
}

QSize PillButton::minimumSizeHint() const {
    return sizeHint();
}

void PillButton::set_kind(const QString& kind) {
    kind_ = kind;
    update();
}

void PillButton::set_enabled(bool enabled) {
    setEnabled(enabled);
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

// Setting hold_ silences the clicked handler and wakes the pressed and released ones. The click
// command is dropped for good; calling this again replaces both hold actions.
void PillButton::bind_hold(std::function<void()> on_down, std::function<void()> on_up) {
    hold_ = true;
    command_ = nullptr;
    on_down_ = std::move(on_down);
    on_up_ = std::move(on_up);
}

// QAbstractButton asks this on mouse moves during a press. A false answer would lift the button
// and emit released while the mouse button is still down, ending the hold early.
bool PillButton::hitButton(const QPoint& pos) const {
    // A held hold button stays down wherever the pointer goes, so the release always counts.
    if (hold_ && isDown()) return true;
    return QAbstractButton::hitButton(pos);
}

// The order of the tests is the priority: disabled comes before kind, and kind before the general
// fill. paintEvent calls this on every repaint, so a change of state needs only an update().
PillButton::Colours PillButton::colours() const {
    if (!isEnabled()) return {NAVY, MIST, LINE};
    const bool down = isDown();
    if (kind_ == QLatin1String("mic") && down) return {CYAN, SEND_INK, CYAN};
    if (kind_ == QLatin1String("ghost"))
        return {(hover_ || down) ? CYAN_DIM : PANEL, CYAN, hover_ ? CYAN : LINE};
    // Pressed wins over hovered, because the pointer is normally over the button during a mouse
    // press.
    const QColor fill = down ? CYAN_PRESSED : hover_ ? CYAN_BRIGHT : CYAN;
    return {fill, SEND_INK, fill};
}

void PillButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const Colours c = colours();
    round_rect(painter, 1, 1, width() - 1, height() - 1, 12, c.fill, outline_pen(c.outline));
    if (hasFocus()) {
        // The keyboard focus: a second outline just inside the edge.
        QPen ring(CYAN_PRESSED);
        // The ring sits 3.5 pixels in on every side, so a 96 × 42 button gets one of 89 × 35.
        ring.setWidthF(1.5);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(3.5, 3.5, width() - 7.0, height() - 7.0), 10, 10);
    }
    painter.setPen(c.text);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter,
                     QString::fromStdString(to_upper(text().toStdString())));
}

void PillButton::keyPressEvent(QKeyEvent* event) {
    // Enter clicks like Space (a hold button keeps Space, which can be held).
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Key repeats are left out so that holding Enter does not run the command again and again.
    if (enter && !hold_ && !event->isAutoRepeat()) {
        click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void PillButton::enterEvent(QEnterEvent* event) {
    hover_ = true;
    QAbstractButton::enterEvent(event);
    update();
}

void PillButton::leaveEvent(QEvent* event) {
    hover_ = false;
    QAbstractButton::leaveEvent(event);
    update();
}

// ---------------------------------------------------------------------------------------------
// ToggleSwitch

ToggleSwitch::ToggleSwitch(bool value, std::function<void()> command, QWidget* parent)
    : QWidget(parent), value_(value), command_(std::move(command)) {
    setFixedSize(46, 26);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

// The early return keeps toggled to real changes, and also stops a loop when a slot sets the same
// value back. The value is stored before the signal, so slots that read value() see the new one.
void ToggleSwitch::set_value(bool value) {
    if (value == value_) return;
    value_ = value;
    update();
    emit toggled(value_);
}

void ToggleSwitch::mouseReleaseEvent(QMouseEvent* event) {
    // Only a left-button release inside the switch counts, so dragging off before letting go
    // leaves the value alone.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
        return QWidget::mouseReleaseEvent(event);
    }
    // toggled fires inside set_value, so its slots run before the command does.
    set_value(!value_);
    if (command_) command_();
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    round_rect(painter, 1, 3, 45, 23, 10, value_ ? CYAN : NAVY, outline_pen(value_ ? CYAN : LINE));
    // The knob's centre. The circle reaches 8 pixels to either side: x from 4 to 20 when off, 26
    // to 42 when on.
    const qreal cx = value_ ? 34 : 12;
    painter.setBrush(PANEL);
    painter.setPen(outline_pen(PANEL));
    painter.drawEllipse(QRectF(cx - 8, 5, 16, 16));
}

// ---------------------------------------------------------------------------------------------
// PlaceholderEntry

PlaceholderEntry::PlaceholderEntry(const QString& placeholder, QWidget* parent)
    : QLineEdit(parent), placeholder_(placeholder) {
    setFrame(false);
    setFont(make_font(FONT_BODY));
    setStyleSheet(
        QStringLiteral("QLineEdit { border: none; padding: 0px; background-color: %1; color: %2;"
                       " selection-background-color: %3; selection-color: %2; %4 }")
            .arg(PANEL.name(), ICE.name(), CYAN_DIM.name(), css_font(FONT_BODY)));
    // The style sheet above names no placeholder colour, so the palette carries it.
    QPalette p = palette();
    p.setColor(QPalette::PlaceholderText, MIST);
    setPalette(p);
    show_placeholder_if_empty();
}

// Does nothing when there is text. showing_ records that the placeholder text has been handed to
// QLineEdit; focusInEvent is what resets it.
void PlaceholderEntry::show_placeholder_if_empty() {
    if (!text().isEmpty()) return;
    setPlaceholderText(placeholder_);
    showing_ = true;
}

void PlaceholderEntry::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    show_placeholder_if_empty();
}

void PlaceholderEntry::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    // QLineEdit draws its placeholder in an empty field even when focused, so the text itself has
    // to be taken away until the focus leaves.
    if (showing_) {
        setPlaceholderText(QString());
        showing_ = false;
    }
}

std::string PlaceholderEntry::value() const {
    // Both tests are needed: setText can fill an unfocused field while showing_ is still true, and
    // that text must be returned.
    if (showing_ && text().isEmpty()) return {};
    return trim(text().toStdString());
}

// QLineEdit::clear is not virtual, so this version runs only when called through a
// PlaceholderEntry. With the focus in the field, the placeholder waits for focusOutEvent.
void PlaceholderEntry::clear() {
    QLineEdit::clear();
    if (!hasFocus()) show_placeholder_if_empty();
}

// ---------------------------------------------------------------------------------------------
// BubbleText

namespace {

// A document that never loads a resource: a reply's images (remote or local files) stay unloaded.
class BubbleDocument : public QTextDocument {
  public:
    using QTextDocument::QTextDocument;

  protected:
    // An invalid variant means there is nothing to show. The base version would ask the parent
    // browser and could read local files.
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

// A line that opens or closes fenced code: ``` or ~~~ after at most three spaces.
bool is_fence(const QString& line) {
    qsizetype indent = 0;
    while (indent < line.size() && line[indent] == QLatin1Char(' '))
        ++indent;
    // Four spaces or more make indented code in Markdown, where the marks are plain text: three
    // spaces before ``` count as a fence, four do not.
    if (indent > 3) return false;
    const QStringView rest = QStringView(line).mid(indent);
    return rest.startsWith(u"```") || rest.startsWith(u"~~~");
}

}  // namespace

// Adds the two spaces only between two non-blank lines outside a fence. "a\nb\n\nc" becomes "a
// \nb\n\nc": a gets them, b stands before a blank line, and c is the last line.
QString with_hard_line_breaks(const QString& markdown) {
    QStringList lines = markdown.split(QLatin1Char('\n'));
    bool in_fence = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString& line = lines[i];
        // Lines from CRLF text lose their carriage return, which would otherwise stand between the
        // words and the added spaces.
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if (is_fence(line)) {
            in_fence = !in_fence;
            continue;
        }
        if (in_fence || line.trimmed().isEmpty()) continue;
        if (i + 1 >= lines.size()) continue;
        // The next line has not been through the loop yet and may still end in a carriage return;
        // trimming makes such a line count as blank.
        const QString next = lines[i + 1].trimmed();
        if (next.isEmpty()) continue;
        // These lines already end in a hard break. Spaces after a backslash would stop it from
        // being one and leave it showing in the text.
        if (line.endsWith(QLatin1String("  ")) || line.endsWith(QLatin1Char('\\'))) continue;
        line += QLatin1String("  ");
    }
    return lines.join(QLatin1Char('\n'));
}

// An address without a scheme, such as "pic.png", fails. The same test guards clicked links and
// decides which image addresses become links.
bool openable_address(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                             scheme == QLatin1String("mailto"));
}

BubbleText::BubbleText(QWidget* parent) : QTextBrowser(parent) {
    // The document is replaced first because the settings below are stored in it; swapping it
    // later would lose the margin, wrap mode and font. The browser is its parent and deletes it.
    setDocument(new BubbleDocument(this));
    document()->setDocumentMargin(0);
    QTextOption option = document()->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document()->setDefaultTextOption(option);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With links left on, QTextBrowser would try to load a clicked address as its own page.
    // anchorClicked is still emitted and is handled below.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    setFocusPolicy(Qt::ClickFocus);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setStyleSheet(
        QStringLiteral("QTextBrowser { background: transparent; border: none; padding: 0px;"
                       " color: %1; %2 }")
            .arg(ICE.name(), css_font(FONT_BODY)));
    setFont(make_font(FONT_BODY));
    document()->setDefaultFont(make_font(FONT_BODY));
    viewport()->setAutoFillBackground(false);
    QPalette p = palette();
    p.setColor(QPalette::Text, ICE);
    p.setColor(QPalette::Link, CYAN_PRESSED);
    p.setColor(QPalette::LinkVisited, CYAN_PRESSED);
    setPalette(p);
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl& url) {
        if (openable_address(url)) QDesktopServices::openUrl(url);
    });
}

void BubbleText::set_plain(const QString& text) {
    setPlainText(text);
}

void BubbleText::set_markdown(const QString& markdown) {
    // Called on the document because QTextEdit::setMarkdown takes no feature flags. tidy_markdown
    // works on the parsed result, so it has to follow.
    document()->setMarkdown(with_hard_line_breaks(markdown),
                            QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                            QTextDocument::MarkdownNoHTML));
    tidy_markdown();
}

// Edits the parsed document in place, in three passes. The first two change formats only; the
// image pass comes last and is the one that changes the text and its positions.
void BubbleText::tidy_markdown() {
    QTextDocument* doc = document();
    // Code keeps to the bubble: its lines wrap like the rest, on a tinted background.
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat format = block.blockFormat();
        const bool code = format.nonBreakableLines() ||
                          format.hasProperty(QTextFormat::BlockCodeFence) ||
                          format.hasProperty(QTextFormat::BlockCodeLanguage);
        if (!code) continue;
        // Unbreakable lines ignore the document's wrap mode and would run past the bubble, which
        // has no scroll bar to reach them.
        format.setNonBreakableLines(false);
        format.setBackground(NAVY);
        // setBlockFormat replaces the whole format. Starting from the block's own copy keeps its
        // other properties, such as indents.
        QTextCursor(block).setBlockFormat(format);
    }
    // Links in the theme's colour.
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isAnchor()) continue;
            QTextCursor cursor(doc);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            // Only the foreground is set, so merging keeps the link's address and any bold or
            // italic.
            QTextCharFormat colour;
            colour.setForeground(CYAN_PRESSED);
            cursor.mergeCharFormat(colour);
        }
    }
    // Images show as their address (a link when it can be opened), never as a picture.
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        // Positions are gathered before anything is replaced, because inserting text while walking
        // the fragments would upset the iterator.
        std::vector<std::pair<int, QString>> images;  // position, address
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isImageFormat()) continue;
            const QString name = fragment.charFormat().toImageFormat().name();
            // An image takes one character, and equal neighbours can share a fragment: one of
            // length 2 at position 10 gives entries 10 and 11.
            for (int i = 0; i < fragment.length(); ++i)
                images.emplace_back(fragment.position() + i, name);
        }
        // From the end, so earlier positions stay valid.
        for (auto it = images.rbegin(); it != images.rend(); ++it) {
            QTextCursor cursor(doc);
            cursor.setPosition(it->first);
            cursor.setPosition(it->first + 1, QTextCursor::KeepAnchor);
            // A fresh format, so the inserted address does not inherit the image format. An
            // address that cannot be opened keeps it empty and shows as ordinary text.
            QTextCharFormat format;
            const QUrl url(it->second);
            if (openable_address(url)) {
                format.setAnchor(true);
                format.setAnchorHref(url.toString());
                format.setForeground(CYAN_PRESSED);
                format.setFontUnderline(true);
            }
            // The selected image character is replaced by the address.
            cursor.insertText(it->second, format);
        }
    }
}

QSize BubbleText::measure(int wrap) {
    ensurePolished();
    // Measured on a copy: the view lays its own document out lazily, for what it shows.
    std::unique_ptr<QTextDocument> probe(document()->clone());
    probe->setDefaultFont(document()->defaultFont());
    probe->setDefaultTextOption(document()->defaultTextOption());
    probe->setDocumentMargin(document()->documentMargin());
    probe->setTextWidth(std::max(1, wrap));
    // The widest line after wrapping, rounded up and kept between 1 and the wrap. With a wrap of
    // 400 and a longest line of 212.3, this gives 213. The inner max keeps clamp's upper bound
    // from falling below its lower one.
    const int natural =
        std::clamp(static_cast<int>(std::ceil(probe->idealWidth())), 1, std::max(1, wrap));
    // Laid out again at the final width, so the height belongs to the size the view will really
    // have.
    probe->setTextWidth(natural);
    const int height = static_cast<int>(std::ceil(probe->size().height()));
    // Empty text still takes one line.
    return {natural, std::max(QFontMetrics(font()).height(), height)};
}

void BubbleText::changeEvent(QEvent* event) {
    QTextBrowser::changeEvent(event);
    if (event->type() == QEvent::FontChange) emit font_changed();
}

void BubbleText::wheelEvent(QWheelEvent* event) {
    // The text never scrolls; the transcript around it does.
    event->ignore();
}

// ---------------------------------------------------------------------------------------------
// MessageCard

MessageCard::MessageCard(const QString& text, const QColor& fill, const QColor& outline, int wrap,
                         bool markdown, QWidget* parent)
    : QWidget(parent),
      view_(new BubbleText(this)),
      text_(text),
      fill_(fill),
      outline_(outline),
      wrap_(wrap),
      markdown_(markdown) {
    if (markdown)
        view_->set_markdown(text);
    else
        view_->set_plain(text);
    view_->move(14, 14);
    // A style sheet that arrives after construction can change the view's font, and the fixed
    // sizes would then no longer fit the text.
    connect(view_, &BubbleText::font_changed, this, [this] { relayout(); });
    relayout();
}

void MessageCard::set_wrap(int wrap) {
    // Skips a full layout when nothing changes. Neighbouring list widths can share a wrap: 303 and
    // 304 both give 206.
    if (wrap == wrap_) return;
    wrap_ = wrap;
    relayout();
}

void MessageCard::relayout() {
    const QSize natural = view_->measure(wrap_);
    view_->setFixedSize(natural);
    // 28 is the 14-pixel margin on both sides and must match the view's position set in the
    // constructor. A text of 10 × 16 gives a card of 48 × 44: the width is raised to its minimum,
    // the height is already above its own.
    setFixedSize(std::max(natural.width() + 28, 48), std::max(natural.height() + 28, 36));
    update();
}

void MessageCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    round_rect(painter, 1, 1, width() - 1, height() - 1, 16, fill_, outline_pen(outline_));
}

// ---------------------------------------------------------------------------------------------
// SystemChip

SystemChip::SystemChip(const QString& text, int wrap, QWidget* parent)
    : QLabel(parent), wrap_(wrap) {
    // Keeps QLabel from guessing that a note containing tags is rich text.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setText(text);
    setFont(make_font(FONT_SMALL));
    setStyleSheet(
        QStringLiteral("QLabel { background-color: %1; color: %2; padding: 6px 12px; %3 }")
            .arg(NAVY.name(), MIST.name(), css_font(FONT_SMALL)));
    // Comes after setText because it measures the label's current text.
    set_wrap(wrap);
}

// The size is fixed here and nowhere else, so a later setText needs another call to this method.
void SystemChip::set_wrap(int wrap) {
    wrap_ = wrap;
    const QSize natural = wrapped_text_size(text(), make_font(FONT_SMALL), wrap_, Qt::AlignCenter);
    // 24 and 12 are the style sheet's padding, 12 left and right and 6 above and below; change
    // them together. A measured 101 × 14 gives a chip of 125 × 26.
    setFixedSize(natural.width() + 24, natural.height() + 12);
}

// ---------------------------------------------------------------------------------------------
// BubbleList

BubbleList::BubbleList(QWidget* parent) : QScrollArea(parent), inner_(new QWidget) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always shown, so the visible width (and so every message's wrap) does not jump when the
    // transcript first grows past one screen.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setStyleSheet(
        QStringLiteral("QScrollArea { background-color: %1; border: none; }").arg(VOID.name()));
    viewport()->setAutoFillBackground(true);
    QPalette p = viewport()->palette();
    p.setColor(QPalette::Window, VOID);
    viewport()->setPalette(p);

    inner_->setObjectName(QStringLiteral("bubbleRows"));
    inner_->setAutoFillBackground(true);
    inner_->setPalette(p);
    auto* rows = new QVBoxLayout(inner_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->addStretch(1);  // rows sit at the top; the stretch stays last
    // The scroll area takes ownership of inner_, which was created without a parent.
    setWidget(inner_);

    QScrollBar* bar = verticalScrollBar();
    // Scrolling up clears the flag and returning to the bottom sets it again. When content grows,
    // the value does not move, so the flag still tells where the view was: at 500 of 500, a new
    // maximum of 620 moves it to 620.
    connect(bar, &QScrollBar::valueChanged, this,
            [this, bar](int value) { follow_end_ = value >= bar->maximum(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
        if (follow_end_) bar->setValue(max);
    });
}

int BubbleList::wrap_for_width(int width) {
    // The product is cut to whole pixels: 801 gives 544. A width of 200 would give 136 and is
    // raised to 200.
    return std::max(200, static_cast<int>(width * 0.68));
}

int BubbleList::wrap_length() const {
    return surface_width_ > 1 ? wrap_for_width(surface_width_) : 420;
}

std::vector<QWidget*> BubbleList::messages() const {
    std::vector<QWidget*> alive;
    for (const auto& m : messages_) {
        // A QPointer turns null when its widget is destroyed. This const method just skips such
        // entries; apply_width drops them.
        if (m) alive.push_back(m.data());
    }
    return alive;
}

// The message is a child of its row and the row a child of inner_, so deleting the row deletes the
// message and clears its entry in messages_.
QWidget* BubbleList::add(const std::string& role, const std::string& text) {
    const int wrap = wrap_length();
    const QString qtext = QString::fromStdString(text);

    auto* row = new QWidget(inner_);
    row->setAutoFillBackground(false);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(4, 7, 4, 7);
    line->setSpacing(0);

    QWidget* message = nullptr;
    if (role == "system") {
        message = new SystemChip(qtext, wrap, row);
        line->addStretch(1);
        line->addWidget(message);
        line->addStretch(1);
    } else if (role == "user") {
        message = new MessageCard(qtext, CYAN_DIM, CYAN, wrap, false, row);
        // The 64 pixels stay free on the far side of the card, and the stretch takes what is left,
        // pushing it to its own edge.
        line->addSpacing(64);
        line->addStretch(1);
        line->addWidget(message, 0, Qt::AlignTop);
        line->addSpacing(6);
    } else {
        message = new MessageCard(qtext, PANEL, LINE, wrap, true, row);
        line->addSpacing(6);
        line->addWidget(message, 0, Qt::AlignTop);
        line->addStretch(1);
        line->addSpacing(64);
    }
    auto* rows = static_cast<QVBoxLayout*>(inner_->layout());
    // The last item is the stretch, so the row goes just before it: with three rows the count is 4
    // and the new one goes in at index 3.
    rows->insertWidget(rows->count() - 1, row);
    messages_.emplace_back(message);
    // Runs once control is back in the event loop. It follows a new message even if the reader had
    // scrolled up, and is dropped if the list is destroyed first.
    QTimer::singleShot(0, this, [this] { scroll_to_end(); });
    return row;
}

void BubbleList::scroll_to_end() {
    follow_end_ = true;
    // The layout must be activated before its size hint is read, and inner_ resized before the bar
    // is, because that resize is what updates the bar's maximum. Otherwise the view would stop
    // short of the newest row.
    inner_->layout()->activate();
    // The scroll area resizes its widget on the layout request; take it now rather than later.
    inner_->resize(inner_->width(),
                   std::max(inner_->layout()->sizeHint().height(), viewport()->height()));
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->maximum());
}

void BubbleList::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // The viewport's width leaves out the scroll bar, and the base call above has to handle the
    // resize first.
    apply_width(viewport()->width());
}

void BubbleList::apply_width(int width) {
    // A width this small is not a real layout, so the previous wrap, or the starting 420, stays in
    // force.
    if (width <= 1) return;
    surface_width_ = width;
    const int wrap = wrap_for_width(width);
    // Rebuilds the list without its dead entries, keeping the order that messages() promises.
    std::vector<QPointer<QWidget>> alive;
    for (const auto& m : messages_) {
        if (!m) continue;  // the row was removed
        if (auto* card = qobject_cast<MessageCard*>(m.data())) card->set_wrap(wrap);
        if (auto* chip = qobject_cast<SystemChip*>(m.data())) chip->set_wrap(wrap);
        alive.push_back(m);
    }
    messages_ = std::move(alive);
}

}  // namespace tavrin
