/*
 * Moves sway's focus to the output at a given screen corner by exchanging two messages over one
 * Unix socket connection. swayFocusOutputAt asks for the outputs, parses the JSON answer, picks
 * the target, and sends a focus command only when one is needed. SwayIpc carries one request and
 * its answer at a time, so an answer must be read to its end before the next request goes out.
 * Failures come back as empty optionals, an empty command or false.
 */
#include "platform/wayland/sway_focus.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// Spelled as single characters so that no terminating zero is counted: the magic is 6 bytes and
// the header 6 + 2 * 4 = 14.
constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr std::size_t kHeader = sizeof kMagic + 2 * sizeof(std::uint32_t);
// Far more than any answer of the messages asked here; a longer one is no answer.
constexpr std::uint32_t kLongestAnswer = 16u << 20;

// A stream socket may take only part of the data, so the rest is sent in further rounds.
// MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE could end the process.
bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool readAll(int fd, char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;  // closed, or the timeout passed (EAGAIN)
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A name sway's command parser reads back as it is inside double quotes.
bool quotable(const QString& name) {
    if (name.isEmpty()) return false;
    for (const QChar c : name)
        if (c == u'"' || c == u'\\' || c.category() == QChar::Other_Control) return false;
    return true;
}

}  // namespace

std::optional<std::vector<SwayOutput>> parseSwayOutputs(const QByteArray& json) {
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isArray()) return std::nullopt;
    std::vector<SwayOutput> outputs;
    for (const QJsonValue value : document.array()) {
        // An element that is not an object becomes an output with an empty rectangle, which
        // swayFocusCommand never picks.
        const QJsonObject output = value.toObject();
        const QJsonObject rect = output.value(QLatin1String("rect")).toObject();
        SwayOutput o;
        o.name = output.value(QLatin1String("name")).toString();
        o.logical =
            QRect(rect.value(QLatin1String("x")).toInt(), rect.value(QLatin1String("y")).toInt(),
                  rect.value(QLatin1String("width")).toInt(),
                  rect.value(QLatin1String("height")).toInt());
        // A missing "active" counts as active, a missing "focused" as not focused.
        o.active = output.value(QLatin1String("active")).toBool(true);
        o.focused = output.value(QLatin1String("focused")).toBool(false);
        outputs.push_back(std::move(o));
    }
    return outputs;
}

QString swayFocusCommand(const std::vector<SwayOutput>& outputs, QPoint corner) {
    // An exact top-left match goes first, and containment is tried only when there is none. With
    // outputs at (0, 0) and (1920, 0), each 1920 x 1080, the corner (1920, 0) matches the second
    // exactly, while (2000, 10) finds it by containment.
    const SwayOutput* target = nullptr;
    for (const SwayOutput& o : outputs)
        if (o.active && !o.logical.isEmpty() && o.logical.topLeft() == corner) target = &o;
    if (target == nullptr)
        for (const SwayOutput& o : outputs)
            if (o.active && o.logical.contains(corner)) target = &o;
    if (target == nullptr || target->focused || !quotable(target->name)) return {};
    return QStringLiteral("focus output \"%1\"").arg(target->name);
}

bool swayCommandSucceeded(const QByteArray& json) {
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isArray() || document.array().isEmpty()) return false;
    for (const QJsonValue result : document.array())
        if (!result.toObject().value(QLatin1String("success")).toBool(false)) return false;
    return true;
}

SwayIpc::SwayIpc(const std::string& socketPath, std::chrono::milliseconds timeout) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for its terminating zero, which the copy below includes. On every
    // early return fd_ stays -1, and ask() then answers nothing.
    if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    // 500 ms becomes 0 s and 500000 us. A timeout of zero would mean waiting without limit.
    timeval wait{};
    wait.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    wait.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

SwayIpc::~SwayIpc() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<QByteArray> SwayIpc::ask(SwayMessage type, const QByteArray& payload) {
    if (fd_ < 0) return std::nullopt;
    // After a failure the stream may stand in the middle of a frame, so the connection is given up
    // rather than reused; later calls return nothing at once.
    auto fail = [this]() -> std::optional<QByteArray> {
        ::close(fd_);
        fd_ = -1;
        return std::nullopt;
    };
    char header[kHeader];
    const auto length = static_cast<std::uint32_t>(payload.size());
    const auto kind = static_cast<std::uint32_t>(type);
    std::memcpy(header, kMagic, sizeof kMagic);
    std::memcpy(header + sizeof kMagic, &length, sizeof length);
    std::memcpy(header + sizeof kMagic + sizeof length, &kind, sizeof kind);
    if (!sendAll(fd_, header, sizeof header) ||
        !sendAll(fd_, payload.constData(), static_cast<std::size_t>(payload.size())))
        return fail();
    std::uint32_t answerLength = 0, answerKind = 0;
    if (!readAll(fd_, header, sizeof header) || std::memcmp(header, kMagic, sizeof kMagic) != 0)
        return fail();
    std::memcpy(&answerLength, header + sizeof kMagic, sizeof answerLength);
    std::memcpy(&answerKind, header + sizeof kMagic + sizeof answerLength, sizeof answerKind);
    // The length is checked before the buffer is allocated, since it comes from the other side.
    if (answerKind != kind || answerLength > kLongestAnswer) return fail();
    // An empty payload is still an answer: readAll succeeds for zero bytes.
    QByteArray answer(static_cast<qsizetype>(answerLength), Qt::Uninitialized);
    if (!readAll(fd_, answer.data(), answerLength)) return fail();
    return answer;
}

bool swayFocusOutputAt(const std::string& socketPath, QPoint corner) {
    SwayIpc sway(socketPath);
    const std::optional<QByteArray> answer = sway.ask(SwayMessage::GetOutputs);
    if (!answer) return false;
    const std::optional<std::vector<SwayOutput>> outputs = parseSwayOutputs(*answer);
    if (!outputs) return false;
    const QString command = swayFocusCommand(*outputs, corner);
    // An empty command has several causes; only an active, focused output holding the corner
    // counts as success.
    if (command.isEmpty()) {
        for (const SwayOutput& o : *outputs)
            if (o.focused && o.active && o.logical.contains(corner)) return true;
        return false;
    }
    const std::optional<QByteArray> done = sway.ask(SwayMessage::RunCommand, command.toUtf8());
    return done && swayCommandSucceeded(*done);
}

}  // namespace platform
