// The one light look shared by every window: palette, type, the named widget styles (a Qt style
// sheet keyed on the `styleClass` property), the logo and window icon, and the rounded-rectangle
// shape the custom widgets draw.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>
#include <QString>

class QPainter;
class QWidget;
class QPlainTextEdit;
class QTextEdit;
class QListWidget;

namespace tavrin {

// --- palette ---
inline const QColor VOID{0xEE, 0xF6, 0xFA};   // window background
inline const QColor NAVY{0xD9, 0xEA, 0xF3};   // secondary panels, footer, disabled fills, chips
inline const QColor PANEL{0xFF, 0xFF, 0xFF};  // cards, header, fields
inline const QColor CYAN{0x08, 0x99, 0xB2};   // accent
inline const QColor CYAN_BRIGHT{0x2A, 0xD4, 0xEF};  // hover fill of primary buttons
inline const QColor CYAN_DIM{0xD6, 0xF3, 0xF8};  // hover of plain buttons, user bubbles, selection
inline const QColor CYAN_PRESSED{0x06, 0x7A, 0x90};  // primary buttons while pressed
inline const QColor ICE{0x0C, 0x24, 0x36};           // body text
inline const QColor MIST{0x4A, 0x65, 0x78};          // muted text, placeholders, disabled text
inline const QColor LINE{0xB9, 0xD6, 0xE2};          // borders and separators
inline const QColor SEND_INK{0x06, 0x20, 0x2C};      // text on cyan fills

// --- type ---
struct FontSpec {
    int points;
    bool semibold;
};
inline constexpr FontSpec FONT_BRAND{15, true};
inline constexpr FontSpec FONT_TITLE{13, true};
inline constexpr FontSpec FONT_SECTION{11, true};
inline constexpr FontSpec FONT_BODY{11, false};
inline constexpr FontSpec FONT_UI{10, false};
inline constexpr FontSpec FONT_SMALL{9, false};
inline constexpr FontSpec FONT_CAPTION{8, false};
inline constexpr FontSpec FONT_BUTTON{9, true};

// The family every font uses: Segoe UI when installed, else the first installed of a few
// close humanist sans-serifs (Noto Sans, Open Sans, DejaVu Sans), else the system's sans-serif.
// Needs a QGuiApplication; decided once.
QString ui_font_family();
QFont make_font(FontSpec spec);
// The same font as style sheet declarations ("font-family: …; font-size: …pt; font-weight: …;").
// A window's style sheet decides its children's fonts, so widgets that need another font name
// it in their own style sheet.
QString css_font(FontSpec spec);

// --- named styles ---
// Style classes understood by the theme's style sheet, set with set_style_class:
//   frames  "Card" (PANEL), "Navy" (NAVY), "Void" (VOID), "Rule" (a 1-pixel LINE separator)
//   labels  "Heading", "Section", "Muted", "Brand", "Cyan", "Panel"
//   buttons "Accent" (primary QPushButton; plain QPushButton is the outlined default)
//   check boxes "Panel"
void set_style_class(QWidget* widget, const char* name);

// The style sheet of every named style.
QString theme_style_sheet();

// Paints the window's background VOID, sets its icon and installs the named styles on it (and so
// on all its children). Returns the style sheet it installed.
QString apply_theme(QWidget* window);

// The application root: the folder holding brand/, website/brand/ and launcher/.
std::filesystem::path app_root();

// Gives the window the icon file launcher/tavrin.ico under `root`; when that is missing or
// unreadable, the drawn logo, so the window never goes without an icon.
void set_window_icon(QWidget* window, const std::filesystem::path& root = app_root());

// brand/tavrin-logo.png, website/brand/tavrin-logo.png, launcher/tavrin.ico under `root`.
std::vector<std::filesystem::path> logo_candidates(const std::filesystem::path& root = app_root());

// A square logo of `size` pixels: the first candidate file that loads, scaled smoothly, else
// the drawn mark (two cyan rings and a centre disc on transparency).
QPixmap load_logo_photo(int size = 40, const std::filesystem::path& root = app_root());
// The drawn mark alone.
QImage draw_logo(int size);

// A multi-line text area in the theme: PANEL (VOID when muted), ICE text, CYAN_DIM selection,
// FONT_BODY, a 1-pixel LINE ring that turns CYAN with focus, 12 × 10 pixels of inner padding,
// wrapping at word boundaries.
void style_text(QPlainTextEdit* text, bool muted = false);
void style_text(QTextEdit* text, bool muted = false);
// A list box in the theme: PANEL, ICE text, FONT_UI, LINE/CYAN ring, selected row CYAN with
// SEND_INK text.
void style_listbox(QListWidget* list);

// The outline of a rounded rectangle from (x1, y1) to (x2, y2). The radius is limited to half
// the width and half the height (and never below 0). The twelve corner-doubled points
//   (x1+r,y1) (x2−r,y1) (x2,y1) (x2,y1+r) (x2,y2−r) (x2,y2) (x2−r,y2) (x1+r,y2) (x1,y2)
//   (x1,y2−r) (x1,y1+r) (x1,y1)
// form a closed polygon smoothed as a quadratic B-spline: each point is the control point of a
// curve between the midpoints of its two edges, so the doubled points bend the outline around
// each corner and the straight runs stay straight.
QPainterPath round_rect_path(qreal x1, qreal y1, qreal x2, qreal y2, qreal radius);
// Draws that shape with the fill and outline and returns it.
QPainterPath round_rect(QPainter& painter, qreal x1, qreal y1, qreal x2, qreal y2, qreal radius,
                        const QBrush& fill, const QPen& outline);

}  // namespace tavrin
