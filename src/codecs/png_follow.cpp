/*
 * Decodes a PNG on a background thread while another program is still writing it. The PngFollower
 * constructor watches the folder and starts the thread, which runs State::follow(): it waits for
 * the file to appear, reads what has been written so far and feeds it to StreamingPng, which puts
 * finished rows into the raster through PictureRows. The caller's finish() says that the writer is
 * done, waits for a limited time and joins the thread. Pixels reach the raster before the file is
 * fully checked, so its contents count only when finish() returns true.
 */
#include "codecs/png_follow.h"

#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "codecs/png_fast.h"

namespace codecs {

namespace {

// NotThere means no file was opened, or following never began; Unusable means the attempt failed
// after that. finish() turns everything but Read into false.
enum class Outcome { Read, NotThere, Unusable, Stopped };

using png_rows::bigEndian;

// A PNG file fed in pieces as they are read: chunk by chunk, every chunk's CRC
// checked, the compressed rows inflated as they come and each row unfiltered and
// put into the raster at once. Only 8-bit RGB or RGBA without interlacing, as
// portals write them; anything else is left to the ordinary reader.
class StreamingPng {
  public:
    StreamingPng(QSize expected, QPoint origin, int left, int top, imaging::Raster& into)
        : expected_(expected), origin_(origin), left_(left), top_(top), into_(into) {}
    ~StreamingPng() {
        // inflating_ is set only after inflateInit() succeeded, so a stream that was never set up
        // is not ended.
        if (inflating_) inflateEnd(&z_);
    }
    // A copy would share zlib's internal state, and both destructors would end it.
    StreamingPng(const StreamingPng&) = delete;
    StreamingPng& operator=(const StreamingPng&) = delete;

    // False when the file cannot be read this way (broken, another size or kind).
    bool feed(const std::uint8_t* data, std::size_t n) {
        // Each step takes at least one byte, so the loop ends. Bytes after a complete picture are
        // dropped.
        while (n > 0 && !failed_ && !complete_) {
            const std::size_t used = step(data, n);
            data += used;
            n -= used;
        }
        return !failed_;
    }
    bool complete() const { return complete_; }
    // The picture's size, once its header has been read.
    QSize size() const { return size_; }

  private:
    enum class Stage { Signature, Head, Body, Crc };

    // Takes what it can of the bytes for the current stage; returns how many.
    std::size_t step(const std::uint8_t* data, std::size_t n) {
        switch (stage_) {
            case Stage::Signature:
            case Stage::Head:
            case Stage::Crc: {
                // The signature has 8 bytes, a chunk's head 4 of length and 4 of type, and its CRC
                // 4. A piece may end inside any of them: if 3 bytes of a head are in small_, the
                // next call takes at most 5 more.
                const std::size_t want = stage_ == Stage::Signature ? 8
                                         : stage_ == Stage::Head    ? 8
                                                                    : 4;
                const std::size_t take = std::min(n, want - small_.size());
                small_.insert(small_.end(), data, data + take);
                if (small_.size() == want) finishSmall();
                return take;
            }
            case Stage::Body: {
                const std::size_t take = std::min<std::size_t>(n, left_in_chunk_);
                // The CRC is summed alongside the decoding, so rows are in the raster before their
                // chunk is verified. A mismatch later fails the whole read.
                crc_ = crc32(crc_, data, static_cast<uInt>(take));
                if (isData_) {
                    inflateSome(data, take);
                } else if (isHeader_) {
                    header_.insert(header_.end(), data, data + take);
                }
                left_in_chunk_ -= take;
                if (left_in_chunk_ == 0) stage_ = Stage::Crc;
                return take;
            }
        }
        return n;
    }

    // Acts on a completed signature, head or CRC and chooses the next stage. After a good CRC the
    // next chunk's head follows, until IEND completes the picture.
    void finishSmall() {
        const std::vector<std::uint8_t> got = std::move(small_);
        // A moved-from vector has no guaranteed contents, and the next stage must start with an
        // empty one.
        small_.clear();
        switch (stage_) {
            case Stage::Signature: {
                static const std::uint8_t kSignature[8] = {0x89, 'P',  'N',  'G',
                                                           '\r', '\n', 0x1A, '\n'};
                if (std::memcmp(got.data(), kSignature, 8) != 0) return fail();
                stage_ = Stage::Head;
                return;
            }
            case Stage::Head: {
                const std::uint32_t length = bigEndian(got.data());
                // PNG limits a chunk's length to 2^31 - 1.
                if (length > 0x7FFFFFFFu) return fail();
                std::memcpy(type_, got.data() + 4, 4);
                const bool header = std::memcmp(type_, "IHDR", 4) == 0;
                // The header comes first and once.
                if (header != (chunks_ == 0)) return fail();
                isHeader_ = header;
                isData_ = std::memcmp(type_, "IDAT", 4) == 0;
                if (isHeader_ && length != 13) return fail();
                // An unknown chunk that a reader must understand (a palette, say).
                if (!isHeader_ && !isData_ && (type_[0] & 0x20) == 0 &&
                    std::memcmp(type_, "IEND", 4) != 0 && std::memcmp(type_, "PLTE", 4) != 0)
                    return fail();
                // A chunk's CRC covers its type and data but not its length, so the sum starts
                // with the type.
                crc_ = crc32(0, type_, 4);
                left_in_chunk_ = length;
                ++chunks_;
                // A chunk without data, such as IEND, has no body to wait for.
                stage_ = length == 0 ? Stage::Crc : Stage::Body;
                return;
            }
            case Stage::Crc: {
                if (bigEndian(got.data()) != crc_) return fail();
                stage_ = Stage::Head;
                // The header is interpreted only now that its CRC has matched.
                if (isHeader_) return startPicture();
                if (std::memcmp(type_, "IEND", 4) == 0) {
                    // The end chunk is accepted only if the zlib stream has ended and every row
                    // has come in, so a file with missing rows never counts as complete.
                    if (!ended_ || row_ != height_) return fail();
                    complete_ = true;
                }
                return;
            }
            case Stage::Body:
                return;
        }
    }

    // Checks the header and sets up everything the rows need. header_ holds exactly 13 bytes here,
    // as finishSmall() refused any other length: width, height, then depth, colour type,
    // compression, filter and interlace at h[8] to h[12].
    void startPicture() {
        const std::uint8_t* h = header_.data();
        const std::uint32_t width = bigEndian(h), height = bigEndian(h + 4);
        if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) return fail();
        const QSize size(static_cast<int>(width), static_cast<int>(height));
        if (!PictureRows::fits(size, expected_)) return fail();
        size_ = size;
        if (h[8] != 8 || (h[9] != 2 && h[9] != 6) || h[10] != 0 || h[11] != 0 || h[12] != 0)
            return fail();
        bpp_ = h[9] == 2 ? 3 : 4;
        height_ = height;
        rowBytes_ = static_cast<std::size_t>(width) * bpp_;
        // A filter byte before each row, and room for the unfilter's 4-byte reads.
        current_.assign(rowBytes_ + 1 + 16, 0);
        // The zeros serve as the row above the first one, as the filters expect.
        previous_.assign(rowBytes_ + 1 + 16, 0);
        // This may already fill part of the raster with black, and may throw when memory runs out;
        // run() catches that.
        rows_ = std::make_unique<PictureRows>(size, expected_, origin_, left_, top_, into_);
        if (inflateInit(&z_) != Z_OK) return fail();
        inflating_ = true;
    }

    // Inflates one piece of the compressed stream, which may span several IDAT chunks and break
    // anywhere. z_ keeps the decoder's state and filled_ the position within the row, so the next
    // piece continues where this one stopped.
    void inflateSome(const std::uint8_t* data, std::size_t n) {
        if (!inflating_) return fail();  // no header yet
        if (ended_) return;              // bytes after the stream's end are ignored
        z_.next_in = const_cast<Bytef*>(data);
        z_.avail_in = static_cast<uInt>(n);
        while (z_.avail_in > 0 && !ended_ && !failed_) {
            // Once every row is in, only the stream's end may follow: a byte more of
            // pixels would not belong to the picture.
            const bool allRows = row_ == height_;
            std::uint8_t beyond[1];
            // Output is limited to the rest of one row, so that each row is finished before the
            // next begins. After the last row a single spare byte is offered: if zlib fills it,
            // the stream holds more than the picture. The spare byte also lets zlib read on to the
            // stream's checksum.
            z_.next_out = allRows ? beyond : current_.data() + filled_;
            z_.avail_out = allRows ? 1u : static_cast<uInt>(rowBytes_ + 1 - filled_);
            const int status = inflate(&z_, Z_NO_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END) return fail();
            if (allRows) {
                if (z_.avail_out == 0) return fail();
            } else {
                // For 100 RGB pixels a row takes 301 bytes with its filter byte. If 101 are still
                // free, filled_ becomes 200 and the next output goes there.
                filled_ = rowBytes_ + 1 - z_.avail_out;
                if (filled_ == rowBytes_ + 1) finishRow();
            }
            if (status == Z_STREAM_END) ended_ = true;
        }
    }

    // Unfilters the row in current_, passes on its visible pixels and makes it the row above for
    // the next one.
    void finishRow() {
        filled_ = 0;
        std::uint8_t* row = current_.data() + 1;
        if (!png_rows::unfilter(current_[0], row, previous_.data() + 1, rowBytes_, bpp_))
            return fail();
        const std::int64_t y = row_++;
        // Rows below the needed ones are still decoded, because the end of the stream and of the
        // file must be checked.
        if (y < rows_->rowsNeeded()) {
            const PictureRows::Span to = rows_->span(y);
            // Null for rows above the visible part; they were unfiltered only because later rows
            // may build on them.
            if (to.to != nullptr) {
                png_rows::toBgr(row + bpp_ * to.x0, bpp_, to.to, to.x1 - to.x0);
                rows_->put(y);
            }
            // Reached once, on the last needed row; a reduced picture is copied into the raster
            // here.
            if (y + 1 == rows_->rowsNeeded()) rows_->finish();
        }
        // Swapping avoids a copy. The old contents of current_ are overwritten in full by the next
        // row.
        current_.swap(previous_);
    }

    // Only sets the flag, so callers must return at once; feed() then stops and reports it.
    void fail() { failed_ = true; }

    const QSize expected_;
    const QPoint origin_;
    const int left_, top_;
    imaging::Raster& into_;

    Stage stage_ = Stage::Signature;
    std::vector<std::uint8_t> small_;
    std::uint8_t type_[4] = {};
    std::uint32_t crc_ = 0;
    // Bytes of the current chunk's data still to come; above 0 throughout the Body stage.
    std::size_t left_in_chunk_ = 0;
    int chunks_ = 0;
    bool isHeader_ = false, isData_ = false;
    std::vector<std::uint8_t> header_;

    z_stream z_{};
    bool inflating_ = false, ended_ = false;
    int bpp_ = 0;
    // row_ counts finished rows, so it is also the index of the row being filled.
    std::uint32_t height_ = 0, row_ = 0;
    std::size_t rowBytes_ = 0, filled_ = 0;
    std::vector<std::uint8_t> current_, previous_;
    std::unique_ptr<PictureRows> rows_;
    QSize size_;

    bool failed_ = false, complete_ = false;
};

// Owns one file descriptor and closes it on destruction or when another replaces it. A negative
// value means none, so the result of a failed open can be stored directly.
class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

// Everything the caller and the thread share. answered and stop are atomic and go from caller to
// thread; finished and outcome come back under the mutex. The raster is only referenced, so it
// must outlive the thread.
struct PngFollower::State {
    QString path;
    QByteArray file, folder, name;
    QSize expected;
    QPoint origin;
    int left = 0, top = 0;
    imaging::Raster& into;

    Descriptor watch, wake;
    std::atomic<bool> answered{false}, stop{false};
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    Outcome outcome = Outcome::Stopped;
    QSize size;  // the picture's, once read
    std::thread thread;

    State(const QString& p, QSize e, QPoint o, int l, int t, imaging::Raster& i)
        : path(p), expected(e), origin(o), left(l), top(t), into(i) {}

    // Wakes a poll in waitForNews(). Callers set their flag first, so the woken thread finds it.
    // The result can be ignored: a write that fails because the counter is full leaves the
    // descriptor readable anyway.
    void signal() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake.get(), &one, sizeof one);
    }

    // Waits for something to happen to the folder, or for the caller, at most
    // `ms`; then takes the folder's news. True when `name` was created or moved in.
    bool waitForNews(int ms) {
        pollfd fds[2] = {{watch.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
        // A timeout or an interrupted poll counts as no news; the callers loop and check their
        // flags again.
        if (::poll(fds, 2, ms) <= 0) return false;
        if (fds[1].revents & POLLIN) {
            std::uint64_t count;
            // Reading resets the counter; otherwise each later poll would return at once.
            [[maybe_unused]] const ssize_t n = ::read(wake.get(), &count, sizeof count);
        }
        bool appeared = false;
        alignas(inotify_event) char buffer[4096];
        // Drains the queue until the non-blocking read finds nothing. Changes to the file's
        // contents are not reported in the result; they just end the wait early.
        for (;;) {
            const ssize_t n = ::read(watch.get(), buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                if ((e->mask & (IN_CREATE | IN_MOVED_TO)) && e->len > 0 &&
                    name == QByteArray(e->name))
                    appeared = true;
                // Events vary in length: each header is followed by len bytes of name, padded with
                // zeros.
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        return appeared;
    }

    Outcome follow() {
        // The file comes into being after the request.
        Descriptor in;
        for (;;) {
            // Read before the look at the folder. If the answer was already in and the file still
            // cannot be opened, it is not coming; an answer that arrives during the wait gets one
            // more round.
            const bool answeredBefore = answered;
            if (stop) return Outcome::Stopped;
            // Once answered, opening is tried even without an event for the name.
            if (waitForNews(100) || answeredBefore) {
                // With O_NOFOLLOW, a symbolic link under that name is not opened.
                in.reset(::open(file.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
                if (in.get() >= 0) break;
                if (answeredBefore) return Outcome::NotThere;
            }
        }
        struct stat opened {};
        if (::fstat(in.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return Outcome::Unusable;

        StreamingPng png(expected, origin, left, top, into);
        std::vector<std::uint8_t> buffer(64 * 1024);
        while (!png.complete()) {
            if (stop) return Outcome::Stopped;
            // Taken before the read, for the same reason: an end of file seen after the answer is
            // final, while an answer arriving just after the read leads to another read.
            const bool answeredBefore = answered;
            const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
            if (n > 0) {
                if (!png.feed(buffer.data(), static_cast<std::size_t>(n))) return Outcome::Unusable;
                continue;
            }
            if (n < 0 && errno != EINTR) return Outcome::Unusable;
            // All there is for now; once the writer is done, all there will be.
            if (n == 0 && answeredBefore) return Outcome::Unusable;
            // Also reached after an interrupted read. A write to the file ends the wait sooner
            // than 20 ms.
            waitForNews(20);
        }
        // Read whole. It counts once the writer is done, if the file under that name
        // is still the one read, and no longer than what was read.
        while (!answered) {
            if (stop) return Outcome::Stopped;
            waitForNews(100);
        }
        struct stat now {
        }, named{};
        if (::fstat(in.get(), &now) != 0 || ::stat(file.constData(), &named) != 0)
            return Outcome::Unusable;
        // Device and inode together identify a file, so one replaced under the same name is
        // noticed.
        if (named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
            return Outcome::Unusable;
        // The file offset equals the bytes read. If 500000 were read and the file now has 500100,
        // it grew afterwards and is refused.
        if (::lseek(in.get(), 0, SEEK_CUR) != now.st_size) return Outcome::Unusable;
        size = png.size();
        return Outcome::Read;
    }

    void run() {
        // Stands if follow() throws. An exception leaving the thread's function would end the
        // program.
        Outcome result = Outcome::Unusable;
        try {
            result = follow();
        } catch (...) {
            // Out of memory for the row buffers: the ordinary reader takes over.
        }
        {
            // Setting finished under the mutex keeps finish() from missing the notification
            // between its check and its wait.
            std::lock_guard lock(mutex);
            outcome = result;
            finished = true;
        }
        done.notify_all();
    }
};

PngFollower::PngFollower(const QString& path, QSize expected, QPoint origin, int left, int top,
                         imaging::Raster& into)
    : state_(std::make_unique<State>(path, expected, origin, left, top, into)) {
    State& s = *state_;
    const QFileInfo info(path);
    // Absolute, so a later change of the working directory does not matter.
    s.file = QFile::encodeName(info.absoluteFilePath());
    s.folder = QFile::encodeName(info.absolutePath());
    s.name = QFile::encodeName(info.fileName());
    // Non-blocking, because waitForNews() reads until nothing is left.
    s.watch.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    s.wake.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    // Watching starts before the look for an older file, so nothing falls between.
    const bool watching =
        s.watch.get() >= 0 && s.wake.get() >= 0 && !s.name.isEmpty() &&
        ::inotify_add_watch(s.watch.get(), s.folder.constData(),
                            IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE) >= 0;
    struct stat older {};
    // A file that already exists is not the one awaited. lstat also counts a dangling link as
    // existing. No thread starts then, and finish() returns false without waiting.
    if (!watching || ::lstat(s.file.constData(), &older) == 0) {
        s.finished = true;
        s.outcome = Outcome::NotThere;
        return;
    }
    try {
        // Started last, when all the fields it uses are set. The reference stays valid because the
        // destructor joins the thread before State is freed.
        s.thread = std::thread([&s] { s.run(); });
    } catch (const std::system_error&) {
        s.finished = true;
        s.outcome = Outcome::NotThere;
    }
}

PngFollower::~PngFollower() {
    State& s = *state_;
    // The flag is set before the signal, and the thread joined before its State goes away. After
    // finish() there is nothing left to join.
    s.stop = true;
    if (s.thread.joinable()) {
        s.signal();
        s.thread.join();
    }
}

const QString& PngFollower::path() const {
    return state_->path;
}

QSize PngFollower::pictureSize() const {
    // Read without the lock, so it is meant for after finish(). It is set only when the picture
    // was read.
    return state_->size;
}

bool PngFollower::finish(std::chrono::milliseconds wait) {
    State& s = *state_;
    s.answered = true;
    if (s.thread.joinable()) {
        s.signal();
        std::unique_lock lock(s.mutex);
        // The condition is checked before waiting, so a thread that finished earlier causes no
        // delay.
        if (!s.done.wait_for(lock, wait, [&s] { return s.finished; })) {
            // The thread needs the mutex to store its result. It notices stop at its next check,
            // so the join can outlast `wait` by the step in progress.
            lock.unlock();
            s.stop = true;
            s.signal();
        }
    }
    if (s.thread.joinable()) s.thread.join();
    // No lock is needed after the join. A read that completed just as the time ran out still
    // counts, and a second call returns the same answer.
    return s.finished && s.outcome == Outcome::Read;
}

}  // namespace codecs
