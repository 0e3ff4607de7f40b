// Writes chunks of bytes to a device on a thread of its own, so that a producer
// (the JPEG encoder) fills its next buffer while the last one goes to the file.
// One chunk is in flight at a time: a buffer handed over may be reused once the
// next hand-over (or finish()) has returned.
#pragma once

#include <QString>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

class QIODevice;

namespace capture {

class ChunkWriter {
  public:
    // The device is written only from the writer's thread until finish().
    explicit ChunkWriter(QIODevice& out);
    ~ChunkWriter();  // finishes
    ChunkWriter(const ChunkWriter&) = delete;
    ChunkWriter& operator=(const ChunkWriter&) = delete;

    // Waits for the chunk before, then starts writing this one. False (and nothing
    // started) when an earlier write failed.
    bool write(const char* data, std::size_t bytes);
    // Waits for the last chunk and ends the thread. False when any write failed.
    bool finish();
    // The device's error text after a failed write.
    QString error() const;

  private:
    void run();

    QIODevice& out_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    const char* data_ = nullptr;
    std::size_t bytes_ = 0;
    bool busy_ = false;
    bool failed_ = false;
    bool stop_ = false;
    QString error_;
    std::thread thread_;
};

}  // namespace capture
