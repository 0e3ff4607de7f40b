// The application object. An error raised inside an event handler would end a
// Qt program; here it is caught, shown with its own text, and the event loop
// goes on, so a failed operation never takes the user's picture with it.
#pragma once

#include <QApplication>
#include <functional>

namespace platform {
class Platform;
}

namespace vcl {

class Application : public QApplication {
    Q_OBJECT
  public:
    // Takes no command-line options: only the program name is handed to Qt.
    explicit Application(const char* programName);
    ~Application() override;

    // Where errors from event handlers are reported; null shows nothing.
    void setPlatform(platform::Platform* platform) { platform_ = platform; }

    bool notify(QObject* receiver, QEvent* event) override;

    // Reports the exception being handled (call from inside a catch block).
    void reportCurrentException();

  private:
    platform::Platform* platform_ = nullptr;
};

// Runs an event handler of ours. An error it raises is reported the same way, but
// is caught here, before it could unwind through the toolkit's own code.
void runHandler(const std::function<void()>& handler);

}  // namespace vcl
