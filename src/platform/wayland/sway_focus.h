// sway opens every new window on the output that holds its focus, wherever the
// window asks to be: a full-screen window meant for another output lands on the
// focused one. Before a window that covers a screen is shown, the program asks
// sway, over its own IPC socket ($SWAYSOCK), to move the focus to that screen's
// output. sway warps the pointer to an output it focuses only when the pointer is
// on another one; a drawing there needs the pointer there anyway.
//
// The socket speaks i3's IPC: a message is "i3-ipc", its payload's length and its
// type (32 bits each, in the machine's byte order), then the payload; the answer
// has the same frame. GET_OUTPUTS answers a JSON array of the outputs, each with
// its "name", its logical "rect" and whether it is "focused"; RUN_COMMAND runs a
// command and answers a JSON array of results.
#pragma once

#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class SwayMessage : std::uint32_t {
    RunCommand = 0,
    GetOutputs = 3,
};

// One output as GET_OUTPUTS describes it.
struct SwayOutput {
    QString name;
    QRect logical;
    bool active = true;
    bool focused = false;
};

// The outputs of a GET_OUTPUTS answer; nothing when it is not one.
std::optional<std::vector<SwayOutput>> parseSwayOutputs(const QByteArray& json);

// The command that focuses the active output whose logical place starts at
// `corner` (a screen's top-left corner, which Qt places at the output's logical
// corner whatever the scale), or one that holds that point; empty when that output
// has the focus already, when none lies there, or when its name could not be
// quoted safely.
QString swayFocusCommand(const std::vector<SwayOutput>& outputs, QPoint corner);

// Whether a RUN_COMMAND answer says that every command succeeded.
bool swayCommandSucceeded(const QByteArray& json);

// One connection to sway's socket; every call waits at most `timeout` for the
// answer, so that a compositor that does not answer never holds the program.
class SwayIpc {
  public:
    explicit SwayIpc(const std::string& socketPath,
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(500));
    ~SwayIpc();
    SwayIpc(const SwayIpc&) = delete;
    SwayIpc& operator=(const SwayIpc&) = delete;

    bool connected() const { return fd_ >= 0; }
    // The answer's payload; nothing when the socket failed or the answer is not one
    // to this message (the connection is then closed).
    std::optional<QByteArray> ask(SwayMessage type, const QByteArray& payload = {});

  private:
    int fd_ = -1;
};

// Asks sway at `socketPath` to focus the output at `corner` when another one has
// the focus; true when the focus is there now (or was already).
bool swayFocusOutputAt(const std::string& socketPath, QPoint corner);

}  // namespace platform
