/*
 * Passes one buffer at a time from a producer to a background thread. write() fills the slot and
 * sets busy_; run() empties it and clears busy_, both signalling through wake_. A failure stays
 * recorded, so later chunks are refused.
 */
#include "capture/chunk_writer.h"

#include <QIODevice>

namespace capture {

// thread_ is declared last, so everything run() uses is initialised before it starts.
ChunkWriter::ChunkWriter(QIODevice& out) : out_(out), thread_([this] { run(); }) {}

ChunkWriter::~ChunkWriter() {
    finish();
}

bool ChunkWriter::write(const char* data, std::size_t bytes) {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return !busy_; });
    if (failed_) return false;
    data_ = data;
    bytes_ = bytes;
    busy_ = true;
    wake_.notify_all();
    return true;
}

bool ChunkWriter::finish() {
    {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !busy_; });
        stop_ = true;
        wake_.notify_all();
    }
    // Already joined when the destructor follows an explicit finish().
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    return !failed_;
}

QString ChunkWriter::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

void ChunkWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return busy_ || stop_; });
        if (!busy_) return;  // stopped with nothing left
        const char* data = data_;
        const auto bytes = static_cast<qint64>(bytes_);
        // Unlocked so that error() need not wait for the device; busy_ stays true, which keeps
        // write() from replacing the slot.
        lock.unlock();
        const bool ok = out_.write(data, bytes) == bytes;
        const QString error = ok ? QString() : out_.errorString();
        lock.lock();
        if (!ok) {
            failed_ = true;
            error_ = error;
        }
        busy_ = false;
        wake_.notify_all();
    }
}

}  // namespace capture
