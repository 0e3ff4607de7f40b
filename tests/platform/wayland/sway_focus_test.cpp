// Moving sway's focus to the output of the drawing's screen: which output the
// screen's corner names, and the talk over the IPC socket against a stand-in for
// sway that records what it was sent and answers as scripted.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/wayland/sway_focus.h"

namespace {

using platform::SwayOutput;

// Two outputs as sway 1.7 describes them (trimmed of what is not read).
const QByteArray kOutputs = R"([
 {"id": 4, "type": "output", "name": "HEADLESS-1", "active": true, "primary": false,
  "rect": {"x": 0, "y": 0, "width": 1920, "height": 1080}, "scale": 2.0, "focused": true,
  "current_workspace": "1"},
 {"id": 7, "type": "output", "name": "HEADLESS-2", "active": true, "primary": false,
  "rect": {"x": 1920, "y": 0, "width": 1280, "height": 720}, "scale": 1.0, "focused": false,
  "current_workspace": "2"}
])";

// Covers the three functions that need no socket: parsing the output list, choosing the command
// for a corner, and judging the reply. The parsed list is the input for the cases below, so the
// ASSERTs stop the test before a missing or short list is indexed.
TEST(SwayFocus, TheOutputAtTheScreensCornerIsFocusedUnlessItHasTheFocus) {
    const auto parsed = platform::parseSwayOutputs(kOutputs);
    ASSERT_TRUE(parsed.has_value());
    ASSERT_EQ(parsed->size(), 2u);
    EXPECT_EQ((*parsed)[1].name, QStringLiteral("HEADLESS-2"));
    EXPECT_EQ((*parsed)[1].logical, QRect(1920, 0, 1280, 720));
    EXPECT_TRUE((*parsed)[0].focused);
    EXPECT_FALSE((*parsed)[1].focused);

    // Takes the list by value, so each case changes a copy of its own and `two` stays as parsed
    // for the others.
    auto with = [](std::vector<SwayOutput> outputs, auto change) {
        change(outputs);
        return outputs;
    };
    const std::vector<SwayOutput> two = *parsed;
    const struct {
        const char* what;
        std::vector<SwayOutput> outputs;
        // HEADLESS-2 covers x 1920 to 3199 and y 0 to 719, so (2000, 100) is inside it without
        // being its corner, while (5000, 0) is past both outputs.
        QPoint corner;
        // Empty means nothing is to be sent: the output has the focus already, is inactive or
        // absent, or has a name with a quote in it. Such a quote would end the quoted string
        // early, and the rest of the name, here exit, would be read as a command of its own.
        QString command;
    } cases[] = {
        {"the projector", two, {1920, 0}, QStringLiteral("focus output \"HEADLESS-2\"")},
        {"the laptop, which has the focus", two, {0, 0}, {}},
        {"a corner inside an output (not its own)",
         two,
         {2000, 100},
         QStringLiteral("focus output \"HEADLESS-2\"")},
        {"no output there", two, {5000, 0}, {}},
        {"an output switched off", with(two, [](auto& o) { o[1].active = false; }), {1920, 0}, {}},
        {"a name that cannot be quoted",
         with(two, [](auto& o) { o[1].name = QStringLiteral("A\"; exit"); }),
         {1920, 0},
         {}},
        {"a name with a space",
         with(two, [](auto& o) { o[1].name = QStringLiteral("Dell U2720 1"); }),
         {1920, 0},
         QStringLiteral("focus output \"Dell U2720 1\"")},
        {"an output left of the laptop at a negative place",
         with(two, [](auto& o) { o[1].logical = QRect(-1280, 200, 1280, 720); }),
         {-1280, 200},
         QStringLiteral("focus output \"HEADLESS-2\"")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(platform::swayFocusCommand(c.outputs, c.corner), c.command);
    }

    // Valid JSON that is not a list gives no value, just as text that is not JSON does.
    EXPECT_FALSE(platform::parseSwayOutputs("{\"error\": 1}").has_value());
    EXPECT_FALSE(platform::parseSwayOutputs("not json").has_value());
    EXPECT_TRUE(platform::swayCommandSucceeded(R"([{"success": true}])"));
    EXPECT_FALSE(platform::swayCommandSucceeded(R"([{"success": false, "error": "x"}])"));
    // An empty list of results reports no success, so it counts as a failure.
    EXPECT_FALSE(platform::swayCommandSucceeded("[]"));
}

// A stand-in for sway's socket: takes one connection, and for each message it reads
// answers the next scripted reply (type, payload), or, with none left, keeps
// silent until the connection closes.
class FakeSway {
  public:
    // The type goes into the reply header as given, unchecked against the request, which lets a
    // case script an answer of the wrong kind.
    struct Reply {
        std::uint32_t type;
        QByteArray payload;
    };
    struct Message {
        std::uint32_t type;
        QByteArray payload;
    };

    explicit FakeSway(std::vector<Reply> replies) : replies_(std::move(replies)) {
        // The process id keeps parallel test runs apart and the counter keeps instances within one
        // run apart. The path has to stay short, since sun_path holds only about a hundred bytes.
        path_ = "/tmp/screenchalk-sway-test-" + std::to_string(::getpid()) + "-" +
                std::to_string(counter_++);
        ::unlink(path_.c_str());
        listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies at most one byte less than the array holds; the zeroed struct supplies the
        // terminator.
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener_, 1), 0);
        // Started only once the socket is listening, so a client can connect as soon as the
        // constructor returns, even before the thread reaches accept.
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeSway() {
        finish();
        ::close(listener_);
        ::unlink(path_.c_str());
    }
    const std::string& path() const { return path_; }
    // What it was sent, once the client has closed its connection (or never made
    // one).
    const std::vector<Message>& finish() {
        // A test calls this and the destructor calls it again; after the first join the thread is
        // no longer joinable, so the second call just returns. The shutdown wakes an accept that
        // no client ever answered, which would otherwise block the join for ever.
        if (thread_.joinable()) {
            ::shutdown(listener_, SHUT_RDWR);
            // received_ has no lock: the thread alone writes it, and it is read only after this
            // join.
            thread_.join();
        }
        return received_;
    }

  private:
    void serve() {
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        // The nth message gets the nth reply, so an empty script goes silent after the first
        // message.
        for (std::size_t next = 0;; ++next) {
            // The header is 14 bytes: the 6 of "i3-ipc", then the payload length at offset 6 and
            // the type at offset 10, 4 bytes each in the machine's own byte order.
            char header[14];
            if (!readAll(fd, header, sizeof header)) break;
            Message m;
            std::uint32_t length = 0;
            m.type = 0xffffffffu;
            if (std::memcmp(header, "i3-ipc", 6) != 0) break;
            std::memcpy(&length, header + 6, 4);
            std::memcpy(&m.type, header + 10, 4);
            m.payload.resize(length);
            // With a length of 0, as in a request for the outputs, this succeeds without calling
            // recv.
            if (!readAll(fd, m.payload.data(), length)) break;
            // Recorded before the reply is chosen, so a message that gets no answer is still
            // listed.
            received_.push_back(m);
            if (next >= replies_.size()) {
                // Silent: wait for the client to give up and close.
                char c;
                while (::recv(fd, &c, 1, 0) > 0) {
                }
                break;
            }
            const Reply& r = replies_[next];
            const auto n = static_cast<std::uint32_t>(r.payload.size());
            char out[14];
            std::memcpy(out, "i3-ipc", 6);
            std::memcpy(out + 6, &n, 4);
            std::memcpy(out + 10, &r.type, 4);
            ::send(fd, out, sizeof out, MSG_NOSIGNAL);
            ::send(fd, r.payload.constData(), n, MSG_NOSIGNAL);
        }
        ::close(fd);
    }
    // A stream socket may deliver a message in pieces, so this loops until size bytes have
    // arrived. It returns false if the peer closes or an error comes first.
    static bool readAll(int fd, char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::recv(fd, data, size, 0);
            if (n <= 0) return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    static inline std::atomic<int> counter_{0};
    std::vector<Reply> replies_;
    std::vector<Message> received_;
    std::string path_;
    int listener_ = -1;
    std::thread thread_;
};

// Message types of the IPC protocol, used both ways: a reply carries the type of its request.
constexpr std::uint32_t kCommand = 0, kOutputsType = 3;

TEST(SwayFocus, TheFocusIsAskedOfSwayOverItsSocket) {
    const QByteArray ok = R"([{"success": true}])";
    const QByteArray failed = R"([{"success": false, "error": "no such output"}])";
    const QByteArray focusProjector = "focus output \"HEADLESS-2\"";
    const struct {
        const char* what;
        QPoint corner;
        std::vector<FakeSway::Reply> replies;
        // Also true when the output had the focus already and no command was needed.
        bool focused;
        // The messages sway must have been sent.
        std::vector<std::uint32_t> sent;
    } cases[] = {
        {"the projector takes the focus",
         {1920, 0},
         {{kOutputsType, kOutputs}, {kCommand, ok}},
         true,
         {kOutputsType, kCommand}},
        {"the laptop has it already: no command",
         {0, 0},
         {{kOutputsType, kOutputs}},
         true,
         {kOutputsType}},
        {"sway refuses the command",
         {1920, 0},
         {{kOutputsType, kOutputs}, {kCommand, failed}},
         false,
         {kOutputsType, kCommand}},
        {"an answer of another kind", {1920, 0}, {{kCommand, ok}}, false, {kOutputsType}},
        {"an answer that is no list of outputs",
         {1920, 0},
         {{kOutputsType, "{}"}},
         false,
         {kOutputsType}},
        {"no answer at all", {1920, 0}, {}, false, {kOutputsType}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSway sway(c.replies);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(platform::swayFocusOutputAt(sway.path(), c.corner), c.focused);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5))
            << "a silent compositor does not hold the program";
        const std::vector<FakeSway::Message>& received = sway.finish();
        std::vector<std::uint32_t> sent;
        for (const auto& m : received) sent.push_back(m.type);
        EXPECT_EQ(sent, c.sent);
        // Two messages mean that a command followed the query, and each such case asks for the
        // projector's corner, so one expected payload serves them all.
        if (sent.size() == 2) {
            EXPECT_TRUE(received[0].payload.isEmpty());
            EXPECT_EQ(received[1].payload, focusProjector);
        }
    }
    // With no socket to connect to, the call reports failure.
    EXPECT_FALSE(platform::swayFocusOutputAt("/nonexistent/sway.sock", {0, 0}));
    EXPECT_FALSE(platform::swayFocusOutputAt("", {0, 0}));
}

}  // namespace
