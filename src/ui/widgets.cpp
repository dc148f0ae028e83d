#include "ui/widgets.hpp"

#include <algorithm>
#include <climits>

#include <QEnterEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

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
    QRect box = metrics.boundingRect(QRect(0, 0, std::max(1, wrap), INT_MAX / 4),
                                     static_cast<int>(align) | Qt::TextWordWrap, text);
    return {std::max(1, box.width() + 1), std::max(metrics.height(), box.height())};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// PillButton

PillButton::PillButton(const QString& text, std::function<void()> command, const QString& kind,
                       int width, int height, QWidget* parent)
    : QWidget(parent), text_(text), command_(std::move(command)), kind_(kind) {
    setFixedSize(width, height);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void PillButton::set_text(const QString& text) {
    text_ = text;
    update();
}

void PillButton::set_kind(const QString& kind) {
    kind_ = kind;
    update();
}

void PillButton::set_enabled(bool enabled) {
    enabled_ = enabled;
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void PillButton::bind_hold(std::function<void()> on_down, std::function<void()> on_up) {
    hold_ = true;
    command_ = nullptr;
    on_down_ = std::move(on_down);
    on_up_ = std::move(on_up);
}

PillButton::Colours PillButton::colours() const {
    if (!enabled_) return {NAVY, MIST, LINE};
    if (kind_ == QLatin1String("mic") && down_) return {CYAN, SEND_INK, CYAN};
    if (kind_ == QLatin1String("ghost"))
        return {(hover_ || down_) ? CYAN_DIM : PANEL, CYAN, hover_ ? CYAN : LINE};
    const QColor fill = down_ ? CYAN_PRESSED : hover_ ? CYAN_BRIGHT : CYAN;
    return {fill, SEND_INK, fill};
}

void PillButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const Colours c = colours();
    round_rect(painter, 1, 1, width() - 1, height() - 1, 12, c.fill, outline_pen(c.outline));
    painter.setPen(c.text);
    painter.setFont(make_font(FONT_BUTTON));
    painter.drawText(rect(), Qt::AlignCenter,
                     QString::fromStdString(to_upper(text_.toStdString())));
}

void PillButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    if (!enabled_) return;
    down_ = true;
    update();
    if (hold_ && on_down_) on_down_();
}

void PillButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    const bool was_down = down_;
    if (hold_) {
        if (!was_down) return;
        down_ = false;
        update();
        if (on_up_) on_up_();
        return;
    }
    down_ = false;
    update();
    if (was_down && enabled_ && command_) command_();
}

void PillButton::enterEvent(QEnterEvent*) {
    hover_ = true;
    if (!down_) update();
}

void PillButton::leaveEvent(QEvent*) {
    hover_ = false;
    if (!down_) update();
}

// ---------------------------------------------------------------------------------------------
// ToggleSwitch

ToggleSwitch::ToggleSwitch(bool value, std::function<void()> command, QWidget* parent)
    : QWidget(parent), value_(value), command_(std::move(command)) {
    setFixedSize(46, 26);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

void ToggleSwitch::set_value(bool value) {
    if (value == value_) return;
    value_ = value;
    update();
    emit toggled(value_);
}

void ToggleSwitch::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
        return QWidget::mouseReleaseEvent(event);
    }
    set_value(!value_);
    if (command_) command_();
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    round_rect(painter, 1, 3, 45, 23, 10, value_ ? CYAN : NAVY, outline_pen(value_ ? CYAN : LINE));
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
    QPalette p = palette();
    p.setColor(QPalette::PlaceholderText, MIST);
    setPalette(p);
    show_placeholder_if_empty();
}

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
    if (showing_) {
        setPlaceholderText(QString());
        showing_ = false;
    }
}

std::string PlaceholderEntry::value() const {
    if (showing_ && text().isEmpty()) return {};
    return trim(text().toStdString());
}

void PlaceholderEntry::clear() {
    QLineEdit::clear();
    if (!hasFocus()) show_placeholder_if_empty();
}

// ---------------------------------------------------------------------------------------------
// MessageCard

MessageCard::MessageCard(const QString& text, const QColor& fill, const QColor& outline, int wrap,
                         QWidget* parent)
    : QWidget(parent), label_(new QLabel(this)), fill_(fill), outline_(outline), wrap_(wrap) {
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label_->setText(text);
    label_->setFont(make_font(FONT_BODY));
    label_->setStyleSheet(
        QStringLiteral("QLabel { background-color: %1; color: %2; padding: 0px; %3 }")
            .arg(fill.name(), ICE.name(), css_font(FONT_BODY)));
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label_->move(14, 14);
    relayout();
}

QString MessageCard::text() const {
    return label_->text();
}

void MessageCard::set_wrap(int wrap) {
    if (wrap == wrap_) return;
    wrap_ = wrap;
    relayout();
}

void MessageCard::relayout() {
    const QSize natural =
        wrapped_text_size(label_->text(), make_font(FONT_BODY), wrap_, Qt::AlignLeft);
    label_->setFixedSize(natural);
    setFixedSize(std::max(label_->width() + 28, 48), std::max(label_->height() + 28, 36));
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
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setText(text);
    setFont(make_font(FONT_SMALL));
    setStyleSheet(
        QStringLiteral("QLabel { background-color: %1; color: %2; padding: 6px 12px; %3 }")
            .arg(NAVY.name(), MIST.name(), css_font(FONT_SMALL)));
    set_wrap(wrap);
}

void SystemChip::set_wrap(int wrap) {
    wrap_ = wrap;
    const QSize natural = wrapped_text_size(text(), make_font(FONT_SMALL), wrap_, Qt::AlignCenter);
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
    setWidget(inner_);

    QScrollBar* bar = verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this,
            [this, bar](int value) { follow_end_ = value >= bar->maximum(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
        if (follow_end_) bar->setValue(max);
    });
}

int BubbleList::wrap_for_width(int width) {
    return std::max(200, static_cast<int>(width * 0.68));
}

int BubbleList::wrap_length() const {
    return surface_width_ > 1 ? wrap_for_width(surface_width_) : 420;
}

std::vector<QWidget*> BubbleList::messages() const {
    std::vector<QWidget*> alive;
    for (const auto& m : messages_) {
        if (m) alive.push_back(m.data());
    }
    return alive;
}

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
        message = new MessageCard(qtext, CYAN_DIM, CYAN, wrap, row);
        line->addSpacing(64);
        line->addStretch(1);
        line->addWidget(message, 0, Qt::AlignTop);
        line->addSpacing(6);
    } else {
        message = new MessageCard(qtext, PANEL, LINE, wrap, row);
        line->addSpacing(6);
        line->addWidget(message, 0, Qt::AlignTop);
        line->addStretch(1);
        line->addSpacing(64);
    }
    auto* rows = static_cast<QVBoxLayout*>(inner_->layout());
    rows->insertWidget(rows->count() - 1, row);
    messages_.emplace_back(message);
    QTimer::singleShot(0, this, [this] { scroll_to_end(); });
    return row;
}

void BubbleList::scroll_to_end() {
    follow_end_ = true;
    inner_->layout()->activate();
    // The scroll area resizes its widget on the layout request; take it now rather than later.
    inner_->resize(inner_->width(),
                   std::max(inner_->layout()->sizeHint().height(), viewport()->height()));
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->maximum());
}

void BubbleList::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    apply_width(viewport()->width());
}

void BubbleList::apply_width(int width) {
    if (width <= 1) return;
    surface_width_ = width;
    const int wrap = wrap_for_width(width);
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
