// ScreenChalk: a chalk board over the screen.
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "capture/tform14.h"
#include "overlay/tform25.h"
#include "overlay/warm_up.h"
#include "platform/linux_platform.h"
#include "platform/qt_save_dialog.h"
#include "platform/session.h"
#include "shell/tform1.h"
#include "vcl/application.h"

namespace {
// Long enough for the launcher to be drawn first, far shorter than a person's reach
// for its button.
constexpr std::chrono::milliseconds kPrepareDelay{100};

// SCREENCHALK_PREPARE_DELAY_MS holds the preparation back for that many milliseconds
// (read once here): scripts/memory measures the launcher before it and after it.
std::chrono::milliseconds prepareDelay() {
    const char* value = std::getenv("SCREENCHALK_PREPARE_DELAY_MS");
    if (value == nullptr || *value == '\0') return kPrepareDelay;
    char* end = nullptr;
    const long ms = std::strtol(value, &end, 10);
    if (*end != '\0' || ms < 0 || ms > 3'600'000) return kPrepareDelay;
    return std::chrono::milliseconds{ms};
}
}  // namespace

int main(int, char**) {
    // On a Wayland desktop the windows stay on XWayland, where they can place
    // themselves, unless the user chose a Qt platform.
    platform::chooseQtPlatform();
    vcl::Application app("screenchalk");
    QApplication::setQuitOnLastWindowClosed(true);
    // Qt's own texts (the save dialog's) in Japanese, like the rest of the program.
    platform::installToolkitTranslations();

    platform::LinuxPlatform platform;
    app.setPlatform(&platform);

    // The three windows in their order; only the launcher is shown.
    shell::TForm1 form1(platform);
    overlay::TForm25 form25(platform, &form1);
    form1.setOverlay(&form25);
    capture::TForm14 form14(platform, &form1);
    form25.setSaveRegionWindow(&form14);

    form1.show();
    // While the launcher waits for its first click, the overlay gets ready for its
    // first showing, so that the first drawing of a run freezes as quickly as the rest.
    QTimer::singleShot(prepareDelay(), &form25, [&form25] { overlay::prepareWindow(form25); });
    return app.exec();
}
