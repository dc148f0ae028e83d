/*
 * Checks the theme's logo, window icon, rounded shapes, style sheet and fonts by their results:
 * pixels of rendered images, elements of painter paths, and the palette and font a widget ends up
 * with. Logo and icon tests pass a fresh temporary root, so the files placed there decide whether
 * a file or the drawn mark is used. The ThemeTest fixture brings up the shared QApplication before
 * each test body; the radius cases compare plain path geometry and go without it.
 */
#include "ui/theme.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QWidget>

#include "qt_app.hpp"
#include "support/temp_dir.hpp"

namespace tavrin {
namespace {

using testing::TempDir;

class ThemeTest : public ::testing::Test {
  protected:
    // Pixmaps, widgets and font lookups need a live QApplication; qt_app() hands back the same one
    // after the first call.
    void SetUp() override { testing::qt_app(); }
};

TEST_F(ThemeTest, WithoutLogoFilesTheDrawnMarkIsUsed) {
    TempDir root;  // holds none of the logo files
    const QImage logo = load_logo_photo(42, root.path()).toImage();
    ASSERT_EQ(logo.size(), QSize(42, 42));
    // Transparent corner, the outer ring at the top centre, the inner ring, the centre disc.
    EXPECT_EQ(logo.pixelColor(0, 0).alpha(), 0);
    // Column 21 is the middle of the 42 pixel mark, so going down it crosses the outer ring at y =
    // 3, the inner ring at 7, the gap at 13 and the disc at 21. Ring pixels may be partly covered,
    // hence the loose alpha bounds.
    const QColor outer = logo.pixelColor(21, 3);
    EXPECT_GT(outer.alpha(), 120);
    EXPECT_NEAR(outer.red(), 8, 12);
    EXPECT_NEAR(outer.green(), 153, 12);
    const QColor inner = logo.pixelColor(21, 7);
    EXPECT_GT(inner.alpha(), 100);
    EXPECT_GT(inner.green(), 190);  // the bright ring, (42, 212, 239)
    const QColor centre = logo.pixelColor(21, 21);
    EXPECT_NEAR(centre.alpha(), 230, 3);
    EXPECT_NEAR(centre.blue(), 178, 4);
    // Between the inner ring and the disc nothing is drawn.
    EXPECT_EQ(logo.pixelColor(21, 13).alpha(), 0);
}

TEST_F(ThemeTest, FirstLoadableLogoFileWinsAndIsScaled) {
    TempDir root;
    // An unreadable first candidate is skipped; the second one serves.
    testing::write_file(root / "brand" / "tavrin-logo.png", "not an image");
    QImage red(10, 10, QImage::Format_ARGB32);
    red.fill(QColor(200, 0, 0));
    std::filesystem::create_directories(root / "website" / "brand");
    // Without a saved file the loader would fall back to the drawn mark and the size check would
    // still pass, so a failed save stops the test here.
    ASSERT_TRUE(red.save(
        QString::fromStdString((root / "website" / "brand" / "tavrin-logo.png").string())));

    const QImage logo = load_logo_photo(32, root.path()).toImage();
    ASSERT_EQ(logo.size(), QSize(32, 32));
    EXPECT_EQ(logo.pixelColor(16, 16), QColor(200, 0, 0));
    // The list names places to look, not files found: this root holds two files and still gives
    // three candidates.
    EXPECT_EQ(logo_candidates(root.path()).size(), 3u);
}

TEST_F(ThemeTest, WindowIconFallsBackToTheDrawnMark) {
    TempDir root;
    QWidget window;
    set_window_icon(&window, root.path());
    EXPECT_FALSE(window.windowIcon().isNull());
}

struct RadiusCase {
    const char* name;
    QRectF box;
    qreal radius;
    qreal effective;
};

class RoundRectRadius : public ::testing::TestWithParam<RadiusCase> {};

TEST_P(RoundRectRadius, IsLimitedToHalfTheSmallerSide) {
    const auto& c = GetParam();
    // Edges are passed, not a size: the capsule box at (1, 1), 94 by 40, becomes right 95 and
    // bottom 41. Half its smaller side is 20, so a radius of 100 must give the same path as 20; a
    // radius of -4 must act as 0.
    const QPainterPath drawn =
        round_rect_path(c.box.left(), c.box.top(), c.box.right(), c.box.bottom(), c.radius);
    const QPainterPath expected =
        round_rect_path(c.box.left(), c.box.top(), c.box.right(), c.box.bottom(), c.effective);
    ASSERT_EQ(drawn.elementCount(), expected.elementCount());
    for (int i = 0; i < drawn.elementCount(); ++i) {
        EXPECT_EQ(QPointF(drawn.elementAt(i)), QPointF(expected.elementAt(i))) << "element " << i;
    }
    EXPECT_EQ(drawn.boundingRect(), c.box);
}

INSTANTIATE_TEST_SUITE_P(Cases, RoundRectRadius,
                         ::testing::Values(RadiusCase{"capsule", QRectF(1, 1, 94, 40), 100, 20},
                                           RadiusCase{"narrow", QRectF(0, 0, 10, 60), 12, 5},
                                           RadiusCase{"fits", QRectF(1, 1, 94, 40), 12, 12},
                                           RadiusCase{"negative", QRectF(0, 0, 20, 20), -4, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ThemeTest, RoundRectBendsAroundCornersAndKeepsEdgesStraight) {
    const QPainterPath path = round_rect_path(0, 0, 100, 40, 12);
    // The corner itself is cut off; the middle of every edge is on the outline's inside.
    EXPECT_FALSE(path.contains(QPointF(0.5, 0.5)));
    EXPECT_FALSE(path.contains(QPointF(99.5, 39.5)));
    EXPECT_TRUE(path.contains(QPointF(50, 0.5)));
    EXPECT_TRUE(path.contains(QPointF(0.5, 20)));
    EXPECT_TRUE(path.contains(QPointF(99.5, 20)));
    // A capsule: the left end reaches x = 0 only around the middle.
    const QPainterPath capsule = round_rect_path(0, 0, 100, 40, 60);
    EXPECT_TRUE(capsule.contains(QPointF(0.5, 20)));
    // The radius 60 is cut to 20, so the end is an arc around (20, 20); the point (0.5, 4) is
    // about 25 from there and falls outside.
    EXPECT_FALSE(capsule.contains(QPointF(0.5, 4)));
}

TEST_F(ThemeTest, RoundRectDrawsFillAndReturnsTheShape) {
    QImage image(50, 30, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    const QPainterPath shape = round_rect(painter, 1, 1, 49, 29, 12, CYAN, QPen(LINE));
    painter.end();
    // Corners (1, 1) and (49, 29) give 48 by 28; the pen's width is not counted in the returned
    // shape.
    EXPECT_EQ(shape.boundingRect(), QRectF(1, 1, 48, 28));
    EXPECT_EQ(image.pixelColor(25, 15), CYAN);
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white));
}

TEST_F(ThemeTest, ApplyThemeInstallsTheNamedStyles) {
    QWidget window;
    const QString sheet = apply_theme(&window);
    EXPECT_EQ(window.styleSheet(), sheet);
    EXPECT_EQ(window.palette().color(QPalette::Window), VOID);
    for (const char* style :
         {"\"Card\"", "\"Navy\"", "\"Heading\"", "\"Section\"", "\"Muted\"", "\"Brand\"",
          "\"Cyan\"", "\"Panel\"", "\"Accent\"", "QLineEdit", "QCheckBox", "QScrollBar"}) {
        EXPECT_TRUE(sheet.contains(QLatin1String(style))) << style;
    }
    EXPECT_FALSE(sheet.contains(QLatin1Char('@'))) << "every colour name is filled in";
    EXPECT_TRUE(sheet.contains(CYAN.name()));

    // A styled label picks up its colour from the sheet.
    auto* muted = new QLabel("muted", &window);
    set_style_class(muted, "Muted");
    window.show();
    // Style sheet rules reach a label's palette and font when it is polished, so that has to
    // happen before they are read.
    muted->ensurePolished();
    EXPECT_EQ(muted->palette().color(QPalette::WindowText), MIST);
    EXPECT_EQ(muted->font().pointSize(), FONT_SMALL.points);
    // A class changed on a widget already on screen takes effect at once.
    set_style_class(muted, "Cyan");
    // No polish is requested here, so set_style_class must refresh the widget itself.
    EXPECT_EQ(muted->palette().color(QPalette::WindowText), CYAN);
}

TEST_F(ThemeTest, FontsUseOneInstalledFamily) {
    const QFont brand = make_font(FONT_BRAND);
    EXPECT_EQ(brand.family(), ui_font_family());
    EXPECT_EQ(brand.pointSize(), 15);
    EXPECT_EQ(brand.weight(), QFont::DemiBold);
    EXPECT_EQ(make_font(FONT_CAPTION).weight(), QFont::Normal);
    EXPECT_FALSE(ui_font_family().isEmpty());
}

}  // namespace
}  // namespace tavrin
