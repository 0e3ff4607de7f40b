#include "support/offscreen_screens.h"

#include <qpa/qplatformnativeinterface.h>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

namespace testing_support {

namespace {

// The offscreen platform hands out two functions by name; both take its native
// interface as their last argument.
using GetConfiguration = QJsonObject (*)(QPlatformNativeInterface*);
using SetConfiguration = void (*)(const QJsonObject&, QPlatformNativeInterface*);

QPlatformNativeInterface* offscreen() {
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("offscreen")) return nullptr;
    return QGuiApplication::platformNativeInterface();
}

}  // namespace

QJsonObject offscreenScreen(const QString& name, int x, int y, int width, int height, double dpr) {
    return QJsonObject{{"name", name},         {"x", x},           {"y", y},
                       {"width", width},       {"height", height}, {"logicalDpi", 96},
                       {"logicalBaseDpi", 96}, {"dpr", dpr}};
}

QJsonArray offscreenScreens() {
    QPlatformNativeInterface* native = offscreen();
    if (native == nullptr) return {};
    auto get =
        reinterpret_cast<GetConfiguration>(native->nativeResourceForIntegration("configuration"));
    return get != nullptr ? get(native).value(QStringLiteral("screens")).toArray() : QJsonArray{};
}

bool setOffscreenScreens(const QJsonArray& screens) {
    QPlatformNativeInterface* native = offscreen();
    if (native == nullptr) return false;
    auto get =
        reinterpret_cast<GetConfiguration>(native->nativeResourceForIntegration("configuration"));
    auto set = reinterpret_cast<SetConfiguration>(
        native->nativeResourceForIntegration("setConfiguration"));
    if (get == nullptr || set == nullptr) return false;
    QJsonObject configuration = get(native);
    configuration[QStringLiteral("screens")] = screens;
    set(configuration, native);
    QCoreApplication::processEvents();
    return true;
}

RestoreScreens::~RestoreScreens() {
    setOffscreenScreens(saved_);
    if (saved_.isEmpty() || !qGuiApp) return;
    // Qt's primary screen is the first it knows: one put back after another became
    // primary comes second. Left alone for a moment, it is first again.
    const QString primary = saved_.first()[QStringLiteral("name")].toString();
    const QScreen* now = QGuiApplication::primaryScreen();
    if (now != nullptr && now->name() == primary) return;
    setOffscreenScreens(QJsonArray{saved_.first()});
    setOffscreenScreens(saved_);
}

}  // namespace testing_support
