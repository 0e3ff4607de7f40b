#include "transform_engine.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "error_texts.h"

namespace imaging::detail {

bool cpuHasAvx2() noexcept {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has;
#else
    return false;
#endif
}

bool cpuHasAvx512() noexcept {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool has = cpuHasAvx2() && __builtin_cpu_supports("avx512f") &&
                            __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi");
    return has;
#else
    return false;
#endif
}

bool cpuSupports(Isa isa) noexcept {
    switch (isa) {
        case Isa::Portable:
            return true;
        case Isa::Avx2:
            return cpuHasAvx2();
        case Isa::Avx512:
            return cpuHasAvx512();
    }
    return false;
}

Engine bestEngine() noexcept {
    const Isa isa = cpuHasAvx512() ? Isa::Avx512 : cpuHasAvx2() ? Isa::Avx2 : Isa::Portable;
    return Engine{isa, true};
}

namespace {

// Work units per chunk: small enough to share well between the two threads, large
// enough that taking a chunk costs nothing beside the chunk's own work.
constexpr std::int64_t kChunkWork = std::int64_t{1} << 15;

// The one helper thread. A job is offered to it; it joins if it wakes while the job
// is still on offer. Never destroyed: it may be needed until the very end of the
// program, and a thread blocked on its condition does no harm at exit.
class Helper {
  public:
    static Helper* instance() noexcept {
        static Helper* const helper = start();
        return helper;
    }

    // Runs the job on the calling thread, with the helper if it joins in time.
    // Returns false (having done nothing) if another job holds the helper.
    bool run(int rows, int chunk, const RowBody& body) {
        std::unique_lock busy(busy_, std::try_to_lock);
        if (!busy.owns_lock()) return false;
        {
            std::lock_guard lock(m_);
            body_ = &body;
            rows_ = rows;
            chunk_ = chunk;
            next_.store(0, std::memory_order_relaxed);
            offered_ = true;
            joined_ = false;
            finished_ = false;
        }
        cv_.notify_all();
        // The helper may be inside body: whatever happens here, it must be done before
        // this frame (and body's captures) goes away.
        std::exception_ptr failure;
        try {
            work(0);
        } catch (...) {
            failure = std::current_exception();
            stop();
        }
        std::unique_lock lock(m_);
        offered_ = false;  // too late for a helper that has not woken yet
        cv_.wait(lock, [this] { return !joined_ || finished_; });
        const std::exception_ptr helperFailure = std::exchange(helperFailure_, nullptr);
        lock.unlock();
        if (failure) std::rethrow_exception(failure);
        if (helperFailure) std::rethrow_exception(helperFailure);
        return true;
    }

  private:
    static Helper* start() noexcept {
        try {
            auto* helper = new Helper;
            helper->thread_ = std::thread([helper] { helper->loop(); });
            return helper;
        } catch (...) {
            return nullptr;  // no thread: everything runs on the calling thread
        }
    }

    // No chunk is handed out after this; chunks already taken still run to their end.
    void stop() noexcept { next_.store(rows_, std::memory_order_relaxed); }

    void work(int worker) {
        for (;;) {
            const int first = next_.fetch_add(chunk_, std::memory_order_relaxed);
            if (first >= rows_) return;
            (*body_)(first, std::min(first + chunk_, rows_), worker);
        }
    }

    void loop() {
        std::unique_lock lock(m_);
        for (;;) {
            cv_.wait(lock, [this] { return offered_; });
            offered_ = false;
            joined_ = true;
            lock.unlock();
            std::exception_ptr failure;
            try {
                work(1);
            } catch (...) {
                failure = std::current_exception();
                stop();
            }
            lock.lock();
            helperFailure_ = std::move(failure);
            finished_ = true;
            cv_.notify_all();
        }
    }

    std::mutex busy_;  // one job at a time
    std::mutex m_;
    std::condition_variable cv_;
    const RowBody* body_ = nullptr;
    int rows_ = 0;
    int chunk_ = 1;
    std::atomic<int> next_{0};
    bool offered_ = false;
    bool joined_ = false;
    bool finished_ = false;
    std::exception_ptr helperFailure_;  // what the helper's share threw, for run() to rethrow
    std::thread thread_;
};

}  // namespace

void forRowChunks(int rows, std::int64_t work, const Engine& engine, const RowBody& body) {
    if (rows <= 0) return;
    if (engine.threads && rows >= 2 && work >= engine.minThreadedWork) {
        const std::int64_t perRow = std::max<std::int64_t>(1, work / rows);
        const int chunk = static_cast<int>(
            std::clamp<std::int64_t>(kChunkWork / perRow, 1, std::max(1, rows / 4)));
        Helper* helper = Helper::instance();
        if (helper != nullptr && helper->run(rows, chunk, body)) return;
    }
    body(0, rows, 0);
}

void requireRasterSize(std::int64_t width, std::int64_t height) {
    if (width < 0 || height < 0) throw Error(texts::kNegativeSize);
    if (width > INT_MAX || height > INT_MAX) throw Error(texts::kRasterTooLarge);
    Raster::checkSize(static_cast<int>(width), static_cast<int>(height));
}

}  // namespace imaging::detail
