// Every picture compiled into the program: a valid SVG of its intended natural size,
// drawn on a transparent background, and something visible when QIcon renders it the
// way the buttons and menus do.
#include <gtest/gtest.h>
#include <QDirIterator>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <map>
#include <ostream>
#include <string>

namespace {

// One row of the table below; GoogleTest also hands it to each PictureTest case as its parameter.
struct Picture {
    const char* path;
    QSize size;
};

// Shared by the completeness test and the per-picture tests. A picture added to the resources
// needs a row here, and a row whose file is not compiled in fails as well.
const Picture kPictures[] = {
    {":/app/screenchalk.svg", {32, 32}},       {":/launcher/draw_now.svg", {32, 32}},
    {":/launcher/clock5.svg", {32, 32}},       {":/launcher/clock10.svg", {32, 32}},
    {":/launcher/clock15.svg", {32, 32}},      {":/overlay/back.svg", {36, 36}},
    {":/overlay/line_straight.svg", {40, 24}}, {":/overlay/line_free.svg", {40, 24}},
    {":/overlay/chalk_red.svg", {40, 24}},     {":/overlay/chalk_blue.svg", {40, 24}},
    {":/overlay/chalk_yellow.svg", {40, 24}},  {":/overlay/chalk_white.svg", {40, 24}},
    {":/overlay/chalk_black.svg", {40, 24}},   {":/overlay/transparent.svg", {40, 24}},
    {":/overlay/eraser.svg", {40, 30}},        {":/overlay/show_again.svg", {40, 30}},
    {":/overlay/cut.svg", {40, 30}},           {":/overlay/deselect.svg", {40, 30}},
    {":/overlay/image_clear.svg", {40, 30}},   {":/overlay/capture.svg", {40, 30}},
    {":/menu/enlarge.svg", {16, 16}},          {":/menu/shrink.svg", {16, 16}},
    {":/menu/rotate_right.svg", {16, 16}},     {":/menu/rotate_left.svg", {16, 16}},
    {":/menu/mirror_lr.svg", {16, 16}},        {":/menu/mirror_tb.svg", {16, 16}},
};

// GoogleTest finds this by argument-dependent lookup and shows the path in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const Picture& p, std::ostream* os) {
    *os << p.path;
}

// Even the sparsest picture (an outline and a cross-hair) covers more than this.
int enough(QSize size) {
    // One twentieth of the area, rounded down: 40x24 gives 960 / 20 = 48 pixels, 16x16 gives 12.
    return size.width() * size.height() / 20;
}

// Counts a pixel with any alpha above zero, so faint antialiased edges count too.
int visiblePixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += qAlpha(image.pixel(x, y)) > 0;
    return n;
}

TEST(Resources, EveryCompiledPictureIsListedWithItsSize) {
    std::map<QString, bool> listed;
    // False means not met yet; the walk through the resources turns it true, and what is still
    // false afterwards is missing.
    for (const Picture& p : kPictures) listed[p.path] = false;
    for (QDirIterator it(":/", {"*.svg"}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        if (path.startsWith(":/qt-project.org")) continue;  // Qt's own resources
        // Has to stop the test here: the assignment below would otherwise insert the unknown path
        // and mark it as found.
        ASSERT_TRUE(listed.count(path)) << path.toStdString() << " has no intended size here";
        listed[path] = true;
    }
    for (const auto& [path, found] : listed)
        EXPECT_TRUE(found) << path.toStdString() << " is not compiled in";
}

class PictureTest : public testing::TestWithParam<Picture> {};

TEST_P(PictureTest, IsValidAtItsNaturalSize) {
    QSvgRenderer svg(QString(GetParam().path));
    ASSERT_TRUE(svg.isValid());
    EXPECT_EQ(svg.defaultSize(), GetParam().size);
    // A view box starting at the origin with the natural size makes one SVG unit one pixel at that
    // size.
    EXPECT_EQ(svg.viewBox(), QRect(QPoint(0, 0), GetParam().size));
}

TEST_P(PictureTest, DrawsOnATransparentBackground) {
    const QSize size = GetParam().size;
    QImage image(size, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so without this the alpha counts would mean nothing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QSvgRenderer(QString(GetParam().path)).render(&painter);
    painter.end();

    const int area = size.width() * size.height();
    const int visible = visiblePixels(image);
    EXPECT_GT(visible, enough(size)) << "hardly anything drawn";
    EXPECT_LT(visible, area) << "no transparent background";
    // The count above would pass with a single clear pixel; a fixed corner also catches a
    // background that nearly fills the picture.
    EXPECT_EQ(qAlpha(image.pixel(0, size.height() - 1)), 0) << "bottom-left corner not transparent";
}

TEST_P(PictureTest, RendersThroughQIcon) {
    const QSize size = GetParam().size;
    const QIcon icon(QString(GetParam().path));
    const QPixmap pixmap = icon.pixmap(size);
    ASSERT_FALSE(pixmap.isNull());
    EXPECT_EQ(pixmap.size(), size);
    EXPECT_GT(visiblePixels(pixmap.toImage()), enough(size));
    // Twice the size has four times the area, so the threshold grows too: 16x16 needs more than 12
    // visible pixels, 32x32 more than 51.
    EXPECT_GT(visiblePixels(icon.pixmap(size * 2).toImage()), enough(size * 2))
        << "no sharp rendering at twice the size";
}

std::string testName(const testing::TestParamInfo<Picture>& info) {
    // ":/menu/enlarge.svg" loses ":/" and ".svg" and ends as "menu_enlarge", since GoogleTest
    // accepts no slash in a parameter name. Keeping the folder keeps equal file names in different
    // folders distinct.
    std::string name = QString(info.param.path).mid(2).chopped(4).toStdString();
    for (char& c : name)
        if (c == '/') c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(All, PictureTest, testing::ValuesIn(kPictures), testName);

}  // namespace

int main(int argc, char** argv) {
    // No display is needed, also not when ctest lists the cases (that run gets no
    // environment from the test's properties).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Built after the platform variable is set, because the constructor reads it, and before the
    // tests run, because QPixmap needs a living QGuiApplication.
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
