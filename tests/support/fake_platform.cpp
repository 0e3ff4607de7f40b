/*
 * Answers platform calls from scripted fields and in-memory rasters, and records most calls so
 * that a test can check them afterwards. Hooks run in the middle of a call, so their place
 * relative to the recording and the failure checks decides what a test sees. Failures come either
 * as a returned text or as a thrown exception.
 */
#include "fake_platform.h"

#include <QWidget>
#include <algorithm>

namespace testing_support {

FakePlatform::FakePlatform(int width, int height) : screen(width, height) {
    paintPattern(screen);
}

imaging::Raster& FakePlatform::shownScreen() {
    const auto other = otherScreens.find(drawingScreen().name);
    return other != otherScreens.end() ? other->second : screen;
}

platform::GrabResult FakePlatform::grabScreen(int left, int top, imaging::Raster& into) {
    log.emplace_back("grab");
    // Recorded before the hook and the failure checks, so a failed grab counts too.
    grabs.push_back({drawingScreen().name, QRect(left, top, into.width(), into.height())});
    if (onGrab) onGrab();
    // Looked up after onGrab, so pixels the hook paints are in the grab; the local name hides the
    // primary screen's member.
    const imaging::Raster& screen = shownScreen();
    if (!grabFailure.isEmpty()) return {grabFailure};
    if (grabFails) return {QStringLiteral("grab failed")};
    for (int y = 0; y < into.height(); ++y) {
        for (int x = 0; x < into.width(); ++x) {
            const int sx = left + x;
            const int sy = top + y;
            // Parts beyond the screen become default pixels: with left = -2, columns 0 and 1 of
            // the target lie outside.
            const bool inside = sx >= 0 && sy >= 0 && sx < screen.width() && sy < screen.height();
            into.setPixel(x, y, inside ? screen.pixel(sx, sy) : imaging::TRGBStr{});
        }
    }
    return {};
}

void FakePlatform::playSoundFile(const std::string& path) {
    if (onSound) onSound();
    // Thrown before logging, so a failed sound leaves no entry, unlike a failed grab.
    if (soundThrows) throw std::runtime_error("sound service failed");
    log.push_back("sound:" + path);
}

void FakePlatform::windowGoingAtOnce(WId window) {
    const QWidget* w = QWidget::find(window);
    // An opacity of -1 marks an id for which Qt finds no widget.
    kindChanges.push_back({window, true, w != nullptr && w->isVisible(),
                           w != nullptr ? w->windowOpacity() : -1.0});
}

void FakePlatform::windowBack(WId window) {
    const QWidget* w = QWidget::find(window);
    kindChanges.push_back({window, false, w != nullptr && w->isVisible(),
                           w != nullptr ? w->windowOpacity() : -1.0});
}

void FakePlatform::messageBeep(platform::Beep kind) {
    log.emplace_back(kind == platform::Beep::Ok ? "beep:ok" : "beep:info");
}

void FakePlatform::setClipboardPicture(imaging::RasterView picture) {
    // On failure the earlier picture stays and nothing is logged.
    if (clipboardFails) throw std::runtime_error("clipboard unavailable");
    log.emplace_back("clipboard");
    clipboard = imaging::Raster::uninitialized(picture.width(), picture.height());
    for (int y = 0; y < picture.height(); ++y)
        std::copy_n(picture.scanLine(y), static_cast<std::size_t>(picture.width()) * 3,
                    clipboard.scanLine(y));
}

void FakePlatform::clearClipboard() {
    log.emplace_back("clipboard:clear");
    clipboard.clear();
}

std::optional<platform::SaveDialogChoice> FakePlatform::runSaveDialog(
    const platform::SaveDialogSettings& settings) {
    log.emplace_back("dialog");
    dialogRuns.push_back(settings);
    if (onSaveDialog) onSaveDialog();
    std::optional<platform::SaveDialogChoice> answer;
    if (!dialogAnswers.empty()) {
        // Taken after onSaveDialog, so the hook can still queue the answer; a scripted cancel is
        // used up as well.
        answer.swap(dialogAnswers.front());
        dialogAnswers.pop_front();
    }
    return answer;
}

int FakePlatform::count(const std::string& entry) const {
    // Matches whole entries: "sound" does not count "sound:a.wav".
    return static_cast<int>(std::count(log.begin(), log.end(), entry));
}

void paintPattern(imaging::Raster& r, int seed) {
    for (int y = 0; y < r.height(); ++y) {
        for (int x = 0; x < r.width(); ++x) {
            // Red repeats every 256 columns; x / 37 in green tells such columns apart (0 at x = 0,
            // 6 at x = 256).
            imaging::TRGBStr p{static_cast<std::uint8_t>((x * 7 + seed) & 0xFF),
                               static_cast<std::uint8_t>((y * 5 + x / 37) & 0xFF),
                               static_cast<std::uint8_t>((x + y * 3 + 11) & 0xFF)};
            // Changes blue by one level; neighbours still differ in red or green.
            if (p == imaging::toPixel(imaging::clSilver)) p.B ^= 1;
            r.setPixel(x, y, p);
        }
    }
}

}  // namespace testing_support
