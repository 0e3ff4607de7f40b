// Picture buttons, looked at pixel by pixel: a raised button covers its whole area
// with its face; a flat one draws nothing of its own but its picture, and a thin
// frame while the pointer is over it, so that what lies behind it shows.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QTest>
#include <functional>

#include "vcl/speed_button.h"

namespace {

using Style = vcl::SpeedButton::Style;

// What lies behind the button (the chalk colour indicator behind 透明化, the
// launcher's panel behind its buttons), and the picture's own colour.
const QColor kBehind(255, 0, 0);
const QColor kPicture(0, 160, 0);
const QRect kButton(2, 0, 46, 30);
const QSize kPictureSize(16, 16);

struct Scene {
    QWidget back;
    vcl::SpeedButton* button;

    explicit Scene(Style style) {
        QPalette pal = back.palette();
        pal.setColor(QPalette::Window, kBehind);
        back.setPalette(pal);
        back.setAutoFillBackground(true);
        back.resize(60, 40);
        button = new vcl::SpeedButton(&back, style, QStringLiteral("透明化"), QString(),
                                      kPictureSize.width(), kPictureSize.height());
        QPixmap picture(kPictureSize);
        picture.fill(kPicture);
        button->setIcon(QIcon(picture));
        button->setGeometry(kButton);
        back.move(400, 300);
        back.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&back));
        // The pointer starts beside the button, within the window.
        QTest::mouseMove(&back, QPoint(55, 35));
    }

    QImage shot() { return back.grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

// Where the picture may lie: centred, one pixel lower and further right while
// pressed.
QRect pictureArea() {
    QRect r(QPoint(kButton.left() + (kButton.width() - kPictureSize.width()) / 2,
                   kButton.top() + (kButton.height() - kPictureSize.height()) / 2),
            kPictureSize);
    return r.adjusted(0, 0, 1, 1);
}

struct Count {
    int edge = 0, edgeBehind = 0;      // the button's outermost ring of pixels
    int inside = 0, insideBehind = 0;  // within the ring, outside the picture
    int picture = 0;                   // pixels of the picture's colour
};

Count look(const QImage& img) {
    Count c;
    for (int y = kButton.top(); y <= kButton.bottom(); ++y) {
        for (int x = kButton.left(); x <= kButton.right(); ++x) {
            const QColor p = img.pixelColor(x, y);
            const bool behind = p == kBehind;
            c.picture += p == kPicture ? 1 : 0;
            if (x == kButton.left() || x == kButton.right() || y == kButton.top() ||
                y == kButton.bottom()) {
                ++c.edge;
                c.edgeBehind += behind ? 1 : 0;
            } else if (!pictureArea().contains(x, y)) {
                ++c.inside;
                c.insideBehind += behind ? 1 : 0;
            }
        }
    }
    return c;
}

TEST(SpeedButton, FlatButtonsShowWhatLiesBehindThemAndOnlyAFrameOnHover) {
    Scene s(Style::Flat);
    const QPoint middle = kButton.center() - kButton.topLeft();
    struct Step {
        const char* name;
        std::function<void()> act;
        bool frame;
    };
    const Step steps[] = {
        {"idle", [] {}, false},
        {"pointer over it", [&] { QTest::mouseMove(s.button, middle); }, true},
        {"pressed", [&] { QTest::mousePress(s.button, Qt::LeftButton, {}, middle); }, true},
        {"released", [&] { QTest::mouseRelease(s.button, Qt::LeftButton, {}, middle); }, true},
        {"pointer gone", [&] { QTest::mouseMove(&s.back, QPoint(55, 35)); }, false},
        {"disabled, pointer over it",
         [&] {
             s.button->setEnabled(false);
             QTest::mouseMove(s.button, middle);
         },
         false},
    };
    for (const Step& step : steps) {
        step.act();
        const Count c = look(s.shot());
        EXPECT_EQ(c.insideBehind, c.inside) << step.name << ": no face of its own";
        EXPECT_EQ(c.edgeBehind, step.frame ? 0 : c.edge) << step.name;
        if (s.button->isEnabled()) {
            EXPECT_EQ(c.picture, 16 * 16) << step.name;
        }
    }
    EXPECT_TRUE(s.button->hovered());
}

TEST(SpeedButton, RaisedButtonsCoverTheirWholeArea) {
    Scene s(Style::Raised);
    const QPoint middle = kButton.center() - kButton.topLeft();
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"idle", [] {}},
        {"pointer over it", [&] { QTest::mouseMove(s.button, middle); }},
        {"pressed", [&] { QTest::mousePress(s.button, Qt::LeftButton, {}, middle); }},
        {"released", [&] { QTest::mouseRelease(s.button, Qt::LeftButton, {}, middle); }},
    };
    for (const auto& [name, act] : steps) {
        act();
        const Count c = look(s.shot());
        EXPECT_EQ(c.edgeBehind + c.insideBehind, 0) << name;
        EXPECT_EQ(c.picture, 16 * 16) << name;
    }
}

}  // namespace
