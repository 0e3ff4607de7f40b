#include "codecs/chunk_writer.h"

#include <QFileDevice>
#include <QIODevice>
#include <cerrno>
#include <cstring>

#include <fcntl.h>

namespace codecs {

namespace {

// Sends bytes just written to a file on to the disk and waits until they are there.
// It runs on the writer's thread while the encoder goes on, so that the sync that
// ends a save has only the last chunk and the file's own records left, not the
// whole picture (bench/save_bench measures the save with it). A disk error
// shows up here as a failed write; a file system or device that has no such
// write-back leaves all of it to the final sync.
bool writeBack(QIODevice& out, qint64 from, qint64 bytes, QString& error) {
    auto* file = qobject_cast<QFileDevice*>(&out);
    if (file == nullptr || file->handle() < 0) return true;
    if (!file->flush()) {
        error = file->errorString();
        return false;
    }
    const int flags =
        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
    if (::sync_file_range(file->handle(), from, bytes, flags) == 0) return true;
    if (errno == EIO || errno == ENOSPC || errno == EDQUOT) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;  // not offered for this file (a pipe, a file system without it)
}

}  // namespace

ChunkWriter::ChunkWriter(QIODevice& out, ChunkPool& pool)
    : out_(out), pool_(pool), written_(out.pos()), thread_([this] { run(); }) {}

ChunkWriter::~ChunkWriter() {
    finish();
}

unsigned char* ChunkWriter::take() {
    std::lock_guard lock(mutex_);
    if (pool_.free.empty()) {
        pool_.owned.push_back(
            std::make_unique_for_overwrite<unsigned char[]>(ChunkPool::kChunkSize));
        return pool_.owned.back().get();
    }
    unsigned char* chunk = pool_.free.back();
    pool_.free.pop_back();
    return chunk;
}

void ChunkWriter::giveBack(unsigned char* chunk) {
    std::lock_guard lock(mutex_);
    pool_.free.push_back(chunk);
}

bool ChunkWriter::write(unsigned char* chunk, std::size_t bytes) {
    std::lock_guard lock(mutex_);
    if (failed_) return false;
    queue_.emplace_back(chunk, bytes);
    wake_.notify_all();
    return true;
}

bool ChunkWriter::finish() {
    {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return queue_.empty() && !busy_; });
        stop_ = true;
        wake_.notify_all();
    }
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
        wake_.wait(lock, [this] { return !queue_.empty() || stop_; });
        if (queue_.empty()) return;  // stopped with nothing left
        const auto [chunk, bytes] = queue_.front();
        queue_.pop_front();
        busy_ = true;
        const bool skip = failed_;  // after a failure the rest is only given back
        lock.unlock();
        bool ok = true;
        QString error;
        if (!skip) {
            ok = out_.write(reinterpret_cast<const char*>(chunk), static_cast<qint64>(bytes)) ==
                 static_cast<qint64>(bytes);
            if (!ok) error = out_.errorString();
            if (ok) ok = writeBack(out_, written_, static_cast<qint64>(bytes), error);
            written_ += static_cast<qint64>(bytes);
        }
        lock.lock();
        if (!ok) {
            failed_ = true;
            error_ = error;
        }
        pool_.free.push_back(chunk);
        busy_ = false;
        wake_.notify_all();
    }
}

}  // namespace codecs
