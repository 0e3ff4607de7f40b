// Writes chunks of bytes to a device on a thread of its own, so that a producer
// (the JPEG encoder) goes on filling the next chunk while earlier ones go to the
// file. The producer never waits for the device: it takes a free chunk, fills it
// and queues it; written chunks go back to a pool that the caller keeps from one
// file to the next, so that their memory is not fresh each time. Written to a file,
// each chunk is also sent on to the disk on that thread (chunk_writer.cpp).
#pragma once

#include <QString>
#include <QtGlobal>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QIODevice;

namespace codecs {

// Chunk buffers kept between files (used by one writer at a time).
struct ChunkPool {
    static constexpr std::size_t kChunkSize = 128 * 1024;
    std::vector<std::unique_ptr<unsigned char[]>> owned;
    std::vector<unsigned char*> free;
};

class ChunkWriter {
  public:
    // The device is written only from the writer's thread until finish().
    ChunkWriter(QIODevice& out, ChunkPool& pool);
    ~ChunkWriter();  // finishes
    ChunkWriter(const ChunkWriter&) = delete;
    ChunkWriter& operator=(const ChunkWriter&) = delete;

    // A free chunk of ChunkPool::kChunkSize bytes, the caller's until it is
    // written or given back.
    unsigned char* take();
    void giveBack(unsigned char* chunk);
    // Queues the first `bytes` of a taken chunk and returns at once. False (and
    // the chunk still the caller's) when an earlier write failed.
    bool write(unsigned char* chunk, std::size_t bytes);
    // Waits until every queued chunk is written and ends the thread. False when
    // any write failed.
    bool finish();
    // The device's error text after a failed write.
    QString error() const;

  private:
    void run();

    QIODevice& out_;
    ChunkPool& pool_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<unsigned char*, std::size_t>> queue_;
    bool busy_ = false;
    bool failed_ = false;
    bool stop_ = false;
    QString error_;
    qint64 written_;  // the device's position after the bytes written so far
    std::thread thread_;
};

}  // namespace codecs
