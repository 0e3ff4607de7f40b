#include "application.h"

#include "platform/error_report.h"

namespace vcl {

namespace {
// QApplication keeps references to argc and argv for its whole life, so they
// live in static storage; they hold the program name and nothing else.
struct Arguments {
    int argc = 1;
    char name[64] = {};
    char* argv[2] = {name, nullptr};
};

Arguments& argumentsFor(const char* programName) {
    static Arguments args;
    std::size_t i = 0;
    for (; programName != nullptr && programName[i] != '\0' && i + 1 < sizeof args.name; ++i) {
        args.name[i] = programName[i];
    }
    args.name[i] = '\0';
    args.argc = 1;
    return args;
}
}  // namespace

Application::Application(const char* programName)
    : QApplication(argumentsFor(programName).argc, argumentsFor(programName).argv) {}

Application::~Application() = default;

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportCurrentException();
    }
    return false;
}

void Application::reportCurrentException() {
    if (platform_ != nullptr) platform::reportCurrentError(*platform_);
}

void runHandler(const std::function<void()>& handler) {
    if (!handler) return;
    try {
        handler();
    } catch (...) {
        auto* app = qobject_cast<Application*>(QCoreApplication::instance());
        if (app == nullptr) throw;
        app->reportCurrentException();
    }
}

}  // namespace vcl
