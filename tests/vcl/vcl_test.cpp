#include <gtest/gtest.h>

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/error_texts.h"
#include "support/fake_platform.h"
#include "vcl/application.h"
#include "vcl/canvas.h"
#include "vcl/caption.h"
#include "vcl/compose.h"
#include "vcl/speed_button.h"
#include "vcl/spin_edit.h"
#include "vcl/timer.h"
#include "vcl/vanish.h"

namespace {

using testing_support::FakePlatform;

// The cast yields null unless the running application object is a vcl::Application, so one must
// exist before a test calls this.
vcl::Application& app() {
    return *qobject_cast<vcl::Application*>(QCoreApplication::instance());
}

// Lends the application a platform for one scope. Declare it after the FakePlatform: locals die in
// reverse order, so the pointer is cleared while the fake still exists.
struct ReportTo {
    explicit ReportTo(FakePlatform& p) { app().setPlatform(&p); }
    ~ReportTo() { app().setPlatform(nullptr); }
};

// An error raised in a handler is shown with its own text and the program goes on.
TEST(ErrorReport, HandlerErrorsAreShownAndTheEventLoopGoesOn) {
    FakePlatform fake;
    ReportTo report(fake);
    QWidget window;
    vcl::SpeedButton button(&window, vcl::SpeedButton::Style::Flat, "x", QString(), 16, 16);
    int clicks = 0;
    button.OnClick = [&] {
        // Both clicks throw, so a count of 2 shows that the first exception did not stop the
        // second click from being delivered.
        if (++clicks == 1) throw imaging::Error(imaging::texts::kDivisionByZero);
        throw 42;  // not even a standard error
    };
    window.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 2);
    ASSERT_EQ(fake.errors.size(), 2u);
    EXPECT_EQ(fake.errors[0], QString::fromUtf8(imaging::texts::kDivisionByZero));
    EXPECT_EQ(fake.errors[1], QString::fromUtf8(imaging::texts::kUnknownError));

    // An error escaping a plain Qt event handler is caught by the application.
    bool later = false;
    QTimer::singleShot(0, [] { throw std::runtime_error("boom"); });
    // Due after the throwing timer, so seeing this flag set shows that the loop kept running past
    // the exception.
    QTimer::singleShot(1, [&] { later = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return later; }, 2000));
    ASSERT_EQ(fake.errors.size(), 3u);
    EXPECT_EQ(fake.errors[2], QStringLiteral("boom"));
}

TEST(Timer, SameValuesChangeNothingAndRealChangesRestart) {
    vcl::Timer t;
    int fired = 0;
    t.OnTimer = [&] {
        ++fired;
        // Disabling from inside the handler keeps the count at one and leaves no time remaining,
        // hence the -1 below.
        t.setEnabled(false);
    };
    t.setInterval(1000);  // already 1000
    EXPECT_EQ(t.starts(), 0);
    t.setEnabled(true);
    t.setEnabled(true);
    t.setInterval(1000);
    EXPECT_EQ(t.starts(), 1);
    // A new interval on a running timer counts as a second start, whereas the repeated calls above
    // added none.
    t.setInterval(20);
    EXPECT_EQ(t.starts(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fired == 1; }, 2000));
    EXPECT_FALSE(t.enabled());
    EXPECT_EQ(t.remaining(), -1);
}

// The numeric field: the integer in the text, else the minimum; typed values kept
// until the focus leaves, then brought into range; arrows stay in range.
TEST(SpinEdit, ReadsTypedTextAndClampsOnlyWhenLeft) {
    QWidget window;
    vcl::SpinEdit field(&window, 1, 100, 1, 5);
    QLineEdit other(&window);
    window.show();
    window.activateWindow();
    // Keyboard focus needs an active window, and the clamping checked below depends on focus
    // moving between the two fields.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    int changes = 0;
    field.OnChange = [&] { ++changes; };

    struct Row {
        const char* text;
        int value;
    };
    // 150 and -3 lie outside 1..100 yet come back unclamped, while empty text, a lone minus and a
    // number too big for a 32-bit int give the minimum, 1. Each text differs from the one before,
    // so six changes are expected.
    for (const Row& r : {Row{"42", 42}, Row{"150", 150}, Row{"-3", -3}, Row{"", 1}, Row{"-", 1},
                         Row{"99999999999", 1}}) {
        field.setText(QString::fromUtf8(r.text));
        EXPECT_EQ(field.value(), r.value) << r.text;
    }
    EXPECT_EQ(changes, 6);

    field.editor()->setFocus();
    // Selecting everything makes the typed digits replace the text left by the last row instead of
    // adding to it.
    field.editor()->selectAll();
    QTest::keyClicks(field.editor(), "150");
    EXPECT_EQ(field.text(), QStringLiteral("150")) << "kept as typed while focused";
    EXPECT_EQ(field.value(), 150);
    QTest::keyClicks(field.editor(), "x");  // not a digit: refused
    EXPECT_EQ(field.text(), QStringLiteral("150"));
    other.setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(field.text(), QStringLiteral("100")) << "clamped when the focus left";

    field.stepUp();
    EXPECT_EQ(field.value(), 100);
    field.setValue(1);
    field.stepDown();
    EXPECT_EQ(field.value(), 1);
    field.editor()->setFocus();
    QTest::keyClick(field.editor(), Qt::Key_Up);
    EXPECT_EQ(field.value(), 2);
}

TEST(SpinEdit, ArrowsStepByTheIncrementWithinTheRange) {
    QWidget window;
    vcl::SpinEdit angle(&window, -360, 360, 5, 30);
    angle.stepUp();
    EXPECT_EQ(angle.value(), 35);
    angle.setValue(358);
    EXPECT_EQ(angle.value(), 358);
    // 358 is kept although it is off the step grid; 358 + 5 = 363 then stops at the maximum, 360.
    angle.stepUp();
    EXPECT_EQ(angle.value(), 360);
    // Unlike typed text, a value set from code is brought into range at once.
    angle.setValue(-1000);
    EXPECT_EQ(angle.value(), -360);
}

// Lines have exactly the pen's colour (no anti-aliasing), round ends, and never
// reach outside the raster.
TEST(Canvas, LinesAreSolidWithRoundEndsAndClipped) {
    imaging::Raster r(40, 20);
    r.fill(imaging::toPixel(imaging::clWhite));
    vcl::Canvas c(&r);
    c.setPenColor(imaging::clBlue);
    c.setPenWidth(6);
    c.moveTo(10, 10);
    const QRect damaged = c.lineTo(30, 10);
    EXPECT_EQ(c.penPos(), (imaging::TPoint{30, 10}));
    int blue = 0;
    for (int y = 0; y < r.height(); ++y) {
        for (int x = 0; x < r.width(); ++x) {
            const imaging::TRGBStr p = r.pixel(x, y);
            const bool isBlue = p == imaging::toPixel(imaging::clBlue);
            // A blended shade at any pixel would fail here, which is how the absence of
            // anti-aliasing is checked.
            ASSERT_TRUE(isBlue || p == imaging::toPixel(imaging::clWhite)) << x << "," << y;
            if (isBlue) {
                ++blue;
                ASSERT_TRUE(damaged.contains(x, y)) << x << "," << y;
            }
        }
    }
    // A stroke 20 long and 6 wide covers about 120 pixels, so a bound of 100 leaves room for
    // rounding at the edges.
    EXPECT_GT(blue, 20 * 5);
    // With a half width of 3, x = 8 is inside the cap around x = 10, while y = 6 is four rows off
    // the centre line and stays white.
    EXPECT_EQ(r.pixel(8, 10), imaging::toPixel(imaging::clBlue)) << "round end beyond the point";
    EXPECT_EQ(r.pixel(20, 6), imaging::toPixel(imaging::clWhite));

    c.setPenWidth(0);  // drawn one pixel wide
    c.moveTo(-5, 0);
    c.lineTo(100, 0);
    EXPECT_EQ(r.pixel(39, 0), imaging::toPixel(imaging::clBlue));
}

}  // namespace

// The fast row kernels agree with the plain loop at every length (the vector
// loop's tail and its over-reads are where they could go wrong), and never write
// past the row.
TEST(Compose, FastRowsMatchThePlainLoop) {
    // The fixed seed gives the same pixels on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    const imaging::TRGBStr key{10, 20, 30};
    for (vcl::ComposeMode mode :
         {vcl::ComposeMode::Opaque, vcl::ComposeMode::OverUnderlay, vcl::ComposeMode::KeyToClear}) {
        for (int n = 0; n <= 70; ++n) {
            // Exactly n pixels, so any read past the row is a sanitizer error.
            std::vector<imaging::TRGBStr> top(static_cast<std::size_t>(n));
            std::vector<imaging::TRGBStr> under(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i) {
                // About a third of the pixels are the key; the rest share its last channel, 30, so
                // a match has to be decided by the other two.
                top[i] = rng() % 3 == 0 ? key
                                        : imaging::TRGBStr{static_cast<std::uint8_t>(rng()),
                                                           static_cast<std::uint8_t>(rng()), 30};
                under[i] = {static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                            static_cast<std::uint8_t>(rng())};
            }
            // The extra element at index n takes part in the comparison, so a write past the row
            // by only one of the routines shows up as a mismatch.
            std::vector<std::uint32_t> fast(static_cast<std::size_t>(n) + 1, 0xDEADBEEF);
            std::vector<std::uint32_t> plain(static_cast<std::size_t>(n) + 1, 0xDEADBEEF);
            vcl::composeRow(top.data(), under.data(), key, mode, fast.data(), n);
            vcl::composeRowPortable(top.data(), under.data(), key, mode, plain.data(), n);
            ASSERT_EQ(fast, plain) << "mode " << static_cast<int>(mode) << " n " << n;
            // Checks the plain loop against a value worked out by hand, since comparing the two
            // routines cannot reveal an error they share. A key pixel over {1, 2, 3} must give
            // 0xFF010203.
            if (n > 0 && top[0] == key && mode == vcl::ComposeMode::OverUnderlay) {
                EXPECT_EQ(plain[0], 0xFF000000u | (std::uint32_t{under[0].R} << 16) |
                                        (std::uint32_t{under[0].G} << 8) | under[0].B);
            }
        }
    }
}

// A window that must leave no trace in a grab taken right after it goes: fully
// see-through before it hides, and a menu or hint also off every screen (KDE's
// manager fades those out whatever their opacity); a framed window keeps its place
// for when it comes back.
TEST(Vanish, SeeThroughBeforeHidingAndMenusOffEveryScreen) {
    vcl::VanishingMenu menu;
    menu.addAction(QStringLiteral("拡大"));
    QWidget plain;
    plain.setGeometry(30, 40, 50, 60);
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first time" : "shown again");
        menu.popup(QPoint(200, 100));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
        EXPECT_EQ(menu.windowOpacity(), 1.0) << "whole while it shows";
        EXPECT_EQ(menu.pos(), QPoint(200, 100));
        menu.close();
        EXPECT_FALSE(menu.isVisible());
        EXPECT_EQ(menu.windowOpacity(), 0.0);
        EXPECT_FALSE(menu.frameGeometry().intersects(desktop)) << "still on a screen";
    }

    plain.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plain));
    const QPoint place = plain.pos();
    vcl::vanishBeforeHiding(&plain);
    EXPECT_EQ(plain.windowOpacity(), 0.0);
    EXPECT_EQ(plain.pos(), place) << "a window with a frame keeps its place";
}

namespace {

// The window system's title of a native window on X11 (_NET_WM_NAME as UTF-8);
// nothing elsewhere.
std::optional<std::string> x11Title(WId id) {
    if (QGuiApplication::platformName() != QLatin1String("xcb") || id == 0) return std::nullopt;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 != nullptr ? x11->connection() : nullptr;
    if (c == nullptr) return std::nullopt;
    const char* name = "_NET_WM_NAME";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    if (atom == nullptr) return std::nullopt;
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c,
                               xcb_get_property(c, 0, static_cast<xcb_window_t>(id), atom->atom,
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                               nullptr);
    std::free(atom);
    if (reply == nullptr) return std::nullopt;
    std::string title(static_cast<const char*>(xcb_get_property_value(reply)),
                      static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    std::free(reply);
    return title;
}

}  // namespace

// A window whose caption is empty keeps an empty title on the window system (on
// X11 Qt would write the program's name) each time its native window is made, and
// a native window that goes, closed as the window manager's close button closes it
// or destroyed, stays gone: it is not made anew in the middle of its destruction
// (then on the screen it was made for, which may have been unplugged meanwhile).
TEST(Caption, AnEmptyCaptionIsKeptAndAGoneWindowIsNotMadeAnew) {
    enum Way { ClosedByTheWindowSystem, Destroyed };
    for (const Way way : {ClosedByTheWindowSystem, Destroyed}) {
        SCOPED_TRACE(way == ClosedByTheWindowSystem ? "closed" : "destroyed");
        QWidget window;
        vcl::setCaption(&window, QString());
        window.setGeometry(40, 50, 60, 70);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round == 0 ? "first shown" : "shown again");
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            ASSERT_NE(window.internalWinId(), 0u);
            if (const auto title = x11Title(window.internalWinId())) {
                EXPECT_EQ(*title, "") << "the title the window manager shows";
            }
            ASSERT_NE(window.windowHandle(), nullptr);
            if (way == ClosedByTheWindowSystem) {
                window.windowHandle()->close();
            } else {
                window.hide();
                window.windowHandle()->destroy();
            }
            QCoreApplication::processEvents();
            EXPECT_FALSE(window.isVisible());
            EXPECT_EQ(window.internalWinId(), 0u) << "the native window was made anew";
            EXPECT_FALSE(window.testAttribute(Qt::WA_WState_Created));
        }
    }
}
