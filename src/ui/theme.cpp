/*
 * Produces the shared look as style sheets, palettes, fonts, icons and painted shapes. Sheets are
 * written as templates in which %NAME% stands for a font and @NAME for a palette colour; fonts are
 * filled in through css_font and colours through fill_colours before a sheet is installed.
 * apply_theme dresses a whole window, while style_text and style_listbox give single widgets a
 * sheet of their own. Logo and icon loading try files first and fall back to draw_logo. All fonts
 * take their family from ui_font_family, which settles it on the first call.
 */
#include "ui/theme.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTextEdit>
#include <QWidget>

#include "config/layout.hpp"

namespace tavrin {
namespace fs = std::filesystem;

namespace {

// Gives "#rrggbb" without alpha, so VOID becomes "#eef6fa"; a translucent palette colour would
// lose its transparency here.
QString hex(const QColor& c) {
    return c.name(QColor::HexRgb);
}

QString fill_colours(QString sheet) {
    // The array size must equal the number of rows: with too few rows the remaining null pointers
    // would be dereferenced in the loop below. With @CYAN ahead of @CYAN_DIM, the latter would
    // turn into "#0899b2_DIM".
    const std::array<std::pair<const char*, const QColor*>, 11> colours{{
        {"@VOID", &VOID},
        {"@NAVY", &NAVY},
        {"@PANEL", &PANEL},
        {"@CYAN_BRIGHT", &CYAN_BRIGHT},
        {"@CYAN_DIM", &CYAN_DIM},
        {"@CYAN_PRESSED", &CYAN_PRESSED},
        {"@CYAN", &CYAN},
        {"@ICE", &ICE},
        {"@MIST", &MIST},
        {"@LINE", &LINE},
        {"@SEND_INK", &SEND_INK},
    }};
    // Longer names first, so @CYAN does not eat the start of @CYAN_DIM.
    for (const auto& [name, colour] : colours)
        sheet.replace(QLatin1String(name), hex(*colour));
    return sheet;
}

}  // namespace

QString ui_font_family() {
    static const QString family = [] {
        const QStringList installed = QFontDatabase::families();
        // The order is the preference. Matching ignores case, but the name returned is the
        // spelling in this list.
        for (const char* wanted : {"Segoe UI", "Noto Sans", "Open Sans", "DejaVu Sans"}) {
            if (installed.contains(QLatin1String(wanted), Qt::CaseInsensitive))
                return QString::fromLatin1(wanted);
        }
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    }();
    return family;
}

// The family is quoted because names such as "Segoe UI" contain a space. The text ends in a
// semicolon, so a template may put another declaration straight after the placeholder. Keep the
// weights in step with make_font, where semibold is DemiBold, also 600.
QString css_font(FontSpec spec) {
    return QStringLiteral("font-family: \"%1\"; font-size: %2pt; font-weight: %3;")
        .arg(ui_font_family())
        .arg(spec.points)
        .arg(spec.semibold ? 600 : 400);
}

QFont make_font(FontSpec spec) {
    QFont font(ui_font_family());
    font.setPointSize(spec.points);
    font.setWeight(spec.semibold ? QFont::DemiBold : QFont::Normal);
    // The hint guides Qt to a sans-serif substitute if the named family cannot be matched.
    font.setStyleHint(QFont::SansSerif);
    return font;
}

// The property has to change before the widget is polished again, because that is when selectors
// such as [styleClass="Accent"] are matched. A name that no selector mentions leaves the widget
// with the plain look of its type.
void set_style_class(QWidget* widget, const char* name) {
    widget->setProperty("styleClass", QString::fromLatin1(name));
    // A widget not yet polished reads the property when it is; one already polished does not see
    // the change until it is polished again.
    if (!widget->testAttribute(Qt::WA_WState_Polished)) return;
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

QString theme_style_sheet() {
    // The VOID background is tied to the tavrinWindow property, so plain child widgets are not
    // given it by this sheet. A new % placeholder needs its own replace call below, and a new @
    // name needs a row in fill_colours; otherwise it stays in the sheet as literal text.
    QString sheet = QStringLiteral(R"css(
QWidget { color: @ICE; %UI% }
QWidget[tavrinWindow="true"] { background-color: @VOID; }
QFrame[styleClass="Void"] { background-color: @VOID; }
QFrame[styleClass="Card"] { background-color: @PANEL; }
QFrame[styleClass="Navy"] { background-color: @NAVY; }
QFrame[styleClass="Rule"] { background-color: @LINE; border: none; min-height: 1px; max-height: 1px; }
QLabel { color: @ICE; %UI% }
QLabel[styleClass="Heading"] { color: @ICE; %TITLE% }
QLabel[styleClass="Section"] { color: @ICE; %SECTION% }
QLabel[styleClass="Muted"] { color: @MIST; %SMALL% }
QLabel[styleClass="Brand"] { color: @ICE; %BRAND% }
QLabel[styleClass="Cyan"] { color: @CYAN; %SMALL% }
QLabel[styleClass="Panel"] { background-color: @PANEL; color: @MIST; %SMALL% }
QLabel[styleClass="Caption"] { color: @MIST; %CAPTION% }
QPushButton {
    background-color: @PANEL; color: @CYAN; %BUTTON%
    padding: 8px 14px; border: 1px solid @LINE; border-radius: 0px;
}
QPushButton:pressed { background-color: @NAVY; }
QPushButton:hover { background-color: @CYAN_DIM; border-color: @CYAN; }
QPushButton:disabled { background-color: @NAVY; color: @MIST; border-color: @LINE; }
QPushButton[styleClass="Accent"] {
    background-color: @CYAN; color: @SEND_INK; %BUTTON%
    padding: 9px 16px; border: 1px solid @CYAN;
}
QPushButton[styleClass="Accent"]:pressed { background-color: @CYAN_PRESSED; border-color: @CYAN_PRESSED; }
QPushButton[styleClass="Accent"]:hover { background-color: @CYAN_BRIGHT; border-color: @CYAN_BRIGHT; color: @SEND_INK; }
QPushButton[styleClass="Accent"]:disabled { background-color: @NAVY; color: @MIST; border-color: @NAVY; }
QLineEdit {
    background-color: @PANEL; color: @ICE; padding: 8px; border: 1px solid @LINE; border-radius: 0px;
    selection-background-color: @CYAN_DIM; selection-color: @ICE;
}
QLineEdit:focus { border-color: @CYAN; }
QComboBox {
    background-color: @PANEL; color: @ICE; padding: 6px; border: 1px solid @LINE; border-radius: 0px;
    selection-background-color: @CYAN_DIM; selection-color: @ICE;
}
QComboBox:focus { border-color: @CYAN; }
QComboBox QAbstractItemView { background-color: @PANEL; color: @ICE; border: 1px solid @LINE;
    selection-background-color: @CYAN; selection-color: @SEND_INK; }
QCheckBox, QRadioButton { color: @ICE; background-color: transparent; %UI% spacing: 8px; }
QCheckBox[styleClass="Panel"] { background-color: @PANEL; }
QCheckBox::indicator, QRadioButton::indicator {
    width: 14px; height: 14px; border: 1px solid @LINE; background-color: @PANEL;
}
QCheckBox::indicator { border-radius: 3px; }
QRadioButton::indicator { border-radius: 8px; }
QCheckBox::indicator:hover, QRadioButton::indicator:hover { border-color: @CYAN; }
QCheckBox::indicator:checked { background-color: @CYAN; border-color: @CYAN; }
QRadioButton::indicator:checked { border: 1px solid @CYAN; background-color: qradialgradient(
    cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0 @CYAN, stop:0.5 @CYAN, stop:0.6 @PANEL, stop:1 @PANEL); }
QScrollBar:vertical { background: @VOID; width: 12px; margin: 0px; border: none; }
QScrollBar:horizontal { background: @VOID; height: 12px; margin: 0px; border: none; }
QScrollBar::handle:vertical { background: @NAVY; min-height: 28px; border-radius: 4px; margin: 2px; }
QScrollBar::handle:horizontal { background: @NAVY; min-width: 28px; border-radius: 4px; margin: 2px; }
QScrollBar::handle:hover { background: @LINE; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QToolTip { background-color: @PANEL; color: @ICE; border: 1px solid @LINE; padding: 4px; }
QMessageBox { background-color: @VOID; }
)css");
    sheet.replace(QLatin1String("%UI%"), css_font(FONT_UI));
    sheet.replace(QLatin1String("%TITLE%"), css_font(FONT_TITLE));
    sheet.replace(QLatin1String("%SECTION%"), css_font(FONT_SECTION));
    sheet.replace(QLatin1String("%SMALL%"), css_font(FONT_SMALL));
    sheet.replace(QLatin1String("%BRAND%"), css_font(FONT_BRAND));
    sheet.replace(QLatin1String("%CAPTION%"), css_font(FONT_CAPTION));
    sheet.replace(QLatin1String("%BUTTON%"), css_font(FONT_BUTTON));
    return fill_colours(sheet);
}

QString apply_theme(QWidget* window) {
    // Set before the sheet is installed, so that the sheet's tavrinWindow selector matches this
    // window.
    window->setProperty("tavrinWindow", true);
    // Works on a copy and changes only the roles listed; the others keep their current colours.
    // The sheet has no rule for placeholder text, so that colour comes from here.
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, VOID);
    palette.setColor(QPalette::WindowText, ICE);
    palette.setColor(QPalette::Base, PANEL);
    palette.setColor(QPalette::Text, ICE);
    palette.setColor(QPalette::Highlight, CYAN_DIM);
    palette.setColor(QPalette::HighlightedText, ICE);
    palette.setColor(QPalette::PlaceholderText, MIST);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    window->setFont(make_font(FONT_UI));
    set_window_icon(window);
    QString sheet = theme_style_sheet();
    window->setStyleSheet(sheet);
    return sheet;
}

fs::path app_root() {
    return install_layout().project_root;
}

std::vector<fs::path> logo_candidates(const fs::path& root) {
    // The order matters: load_logo_photo uses the first of these that loads.
    return {root / "brand" / "tavrin-logo.png", root / "website" / "brand" / "tavrin-logo.png",
            root / "launcher" / "tavrin.ico"};
}

void set_window_icon(QWidget* window, const fs::path& root) {
    std::error_code ec;
    const fs::path icon_file = root / "launcher" / "tavrin.ico";
    // With the error code overload, a missing or inaccessible file gives false instead of an
    // exception, and the drawn logo is used.
    if (fs::is_regular_file(icon_file, ec)) {
        QIcon icon(QString::fromStdString(icon_file.string()));
        // An icon made from a file name can be non-null even when the file cannot be read, so
        // having at least one available size is the real test.
        if (!icon.isNull() && !icon.availableSizes().isEmpty()) {
            window->setWindowIcon(icon);
            return;
        }
    }
    window->setWindowIcon(QIcon(QPixmap::fromImage(draw_logo(64))));
}

QImage draw_logo(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it must be cleared before anything is drawn on
    // it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // A ring of width 2 inscribed in the pixel box (a, a)–(b, b), both ends included: its pen
    // runs one pixel inside the box's outer edge.
    auto ring = [&](int a, int b, QColor colour) {
        QPen pen(colour);
        pen.setWidthF(2.0);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // For size 40 the outer ring has a = 2 and b = 38, giving an ellipse at (3, 3) that is 35
        // wide; the pen adds one pixel on each side and so covers pixels 2 to 38.
        painter.drawEllipse(QRectF(a + 1.0, a + 1.0, (b - a + 1) - 2.0, (b - a + 1) - 2.0));
    };
    ring(2, size - 2, QColor(8, 153, 178, 200));
    // The ellipse of this ring is size - 13 wide, so it needs a size above 13.
    ring(6, size - 6, QColor(42, 212, 239, 180));
    const int c = size / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(8, 153, 178, 230));
    // A disc 7 pixels wide around pixel c. For size 40 it spans 17 to 24, centred on 20.5 like
    // both rings.
    painter.drawEllipse(QRectF(c - 3, c - 3, 7, 7));
    // Painting must be finished before the image is handed to the caller.
    painter.end();
    return image;
}

// Builds a QPixmap, so it needs a running QGuiApplication.
QPixmap load_logo_photo(int size, const fs::path& root) {
    std::error_code ec;
    for (const fs::path& file : logo_candidates(root)) {
        if (!fs::is_regular_file(file, ec)) continue;
        QImage image(QString::fromStdString(file.string()));
        if (image.isNull()) continue;  // unreadable: try the next one
        // Converting to premultiplied alpha first keeps the colour of transparent pixels from
        // bleeding into the edges during smooth scaling. The aspect ratio is ignored, so a source
        // that is not square is stretched to size by size.
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                    .scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return QPixmap::fromImage(image);
    }
    return QPixmap::fromImage(draw_logo(size));
}

namespace {

// `type` is the widget's class name and becomes the selector, for both the normal and the focus
// rule.
QString text_area_sheet(const char* type, bool muted) {
    QString sheet = QStringLiteral(
                        "%TYPE% { background-color: %BG%; color: @ICE; border: 1px solid @LINE; "
                        "border-radius: 0px;"
                        " padding: 10px 12px; selection-background-color: @CYAN_DIM; "
                        "selection-color: @ICE; %BODY% }"
                        " %TYPE%:focus { border-color: @CYAN; }")
                        .replace(QLatin1String("%TYPE%"), QLatin1String(type))
                        .replace(QLatin1String("%BG%"),
                                 muted ? QStringLiteral("@VOID") : QStringLiteral("@PANEL"))
                        .replace(QLatin1String("%BODY%"), css_font(FONT_BODY));
    // Colours come last because the %BG% replacement itself inserts an @ name.
    return fill_colours(sheet);
}

}  // namespace

// The widget's own sheet takes precedence over the window's, which is how text areas get FONT_BODY
// instead of FONT_UI.
void style_text(QPlainTextEdit* text, bool muted) {
    text->setStyleSheet(text_area_sheet("QPlainTextEdit", muted));
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Breaks inside a word too long for the line, such as a long link, so the text needs no
    // sideways scrolling.
    text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The sheet already draws the border, so the built-in frame is switched off.
    text->setFrameShape(QFrame::NoFrame);
}

// Repeats the overload above because the two editor classes share no base with these wrap setters;
// change both together.
void style_text(QTextEdit* text, bool muted) {
    text->setStyleSheet(text_area_sheet("QTextEdit", muted));
    text->setLineWrapMode(QTextEdit::WidgetWidth);
    text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text->setFrameShape(QFrame::NoFrame);
}

void style_listbox(QListWidget* list) {
    QString sheet = QStringLiteral(
        "QListWidget { background-color: @PANEL; color: @ICE; border: 1px solid @LINE; "
        "border-radius: 0px;"
        " outline: none; %UI% }"
        " QListWidget:focus { border-color: @CYAN; }"
        " QListWidget::item { padding: 3px 6px; border: none; }"
        " QListWidget::item:selected { background-color: @CYAN; color: @SEND_INK; }");
    sheet.replace(QLatin1String("%UI%"), css_font(FONT_UI));
    list->setStyleSheet(fill_colours(sheet));
    list->setFrameShape(QFrame::NoFrame);
}

QPainterPath round_rect_path(qreal x1, qreal y1, qreal x2, qreal y2, qreal radius) {
    // A box of 100 by 20 with radius 16 gets min(16, 50, 10) = 10. Reversed corners make the
    // minimum negative, and the outer max turns that into 0, which gives square corners.
    const qreal r = std::max<qreal>(0.0, std::min({radius, (x2 - x1) / 2.0, (y2 - y1) / 2.0}));
    const std::array<QPointF, 12> p{{
        {x1 + r, y1},
        {x2 - r, y1},
        {x2, y1},
        {x2, y1 + r},
        {x2, y2 - r},
        {x2, y2},
        {x2 - r, y2},
        {x1 + r, y2},
        {x1, y2},
        {x1, y2 - r},
        {x1, y1 + r},
        {x1, y1},
    }};
    auto mid = [](QPointF a, QPointF b) { return (a + b) / 2.0; };
    QPainterPath path;
    // Starts halfway between the last and first points, at (x1 + r/2, y1), which is also where the
    // last curve ends.
    path.moveTo(mid(p[11], p[0]));
    // For a box from (0, 0) to (100, 20) with r = 10, the path starts at (5, 0), runs straight to
    // (50, 0) and (95, 0), then bends around control point (100, 0) to (100, 5). The modulo pairs
    // the last point with the first and so closes the loop.
    for (std::size_t i = 0; i < p.size(); ++i)
        path.quadTo(p[i], mid(p[i], p[(i + 1) % p.size()]));
    path.closeSubpath();
    return path;
}

QPainterPath round_rect(QPainter& painter, qreal x1, qreal y1, qreal x2, qreal y2, qreal radius,
                        const QBrush& fill, const QPen& outline) {
    QPainterPath path = round_rect_path(x1, y1, x2, y2, radius);
    // Save and restore keep the brush, pen and antialiasing set here from leaking into the
    // caller's later drawing.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(fill);
    painter.setPen(outline);
    // The pen is centred on the path, so half its width falls outside the given box: a 2 pixel
    // outline reaches 1 pixel beyond it.
    painter.drawPath(path);
    painter.restore();
    return path;
}

}  // namespace tavrin
