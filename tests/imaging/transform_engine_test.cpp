// Sharing rows with the helper thread when the work throws: the exception reaches the
// caller, no new rows are started, and nothing still runs the work after the call has
// returned (its captures live in the caller's frame).

#include "imaging/transform_engine.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace imaging {
namespace {

// The helper thread on for any amount of work; with this much work per row every
// chunk is a single row.
const detail::Engine kShared{detail::Isa::Portable, true, 0};
constexpr int kRows = 64;
constexpr std::int64_t kWork = std::int64_t{kRows} << 15;

// Waits until flag is set, or gives up after a long while (a helper that never joins).
bool waitFor(const std::atomic<bool>& flag) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

// Counts the threads inside the work while it lives.
struct Inside {
    explicit Inside(std::atomic<int>& n) : count(n) { ++count; }
    ~Inside() { --count; }
    std::atomic<int>& count;
};

std::string runAndCatch(const detail::RowBody& body) {
    try {
        detail::forRowChunks(kRows, kWork, kShared, body);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

TEST(ForRowChunks, ThrowOnTheCallerWaitsForTheHelperAndStartsNoMoreRows) {
    std::atomic<int> inside{0};
    std::atomic<int> started{0};
    std::atomic<bool> helperBusy{false};
    int insideAtCatch = -1;
    try {
        detail::forRowChunks(kRows, kWork, kShared, [&](int, int, int worker) {
            const Inside in(inside);
            ++started;
            if (worker == 1) {
                helperBusy = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                return;
            }
            waitFor(helperBusy);  // throw while the helper is inside its row
            throw std::runtime_error("caller");
        });
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        insideAtCatch = inside.load();
        EXPECT_STREQ(e.what(), "caller");
    }
    EXPECT_EQ(insideAtCatch, 0);
    EXPECT_LE(started.load(), 3);  // the caller's row, the helper's, perhaps one taken just then
}

TEST(ForRowChunks, ThrowOnTheHelperReachesTheCaller) {
    std::atomic<bool> helperThrew{false};
    const std::string caught = runAndCatch([&](int, int, int worker) {
        if (worker == 1) {
            helperThrew = true;
            throw std::runtime_error("helper");
        }
        waitFor(helperThrew);
    });
    if (!helperThrew) GTEST_SKIP() << "the helper thread never joined";
    EXPECT_EQ(caught, "helper");
}

TEST(ForRowChunks, WhenBothThrowTheCallersExceptionWinsAndTheNextCallRunsEveryRow) {
    std::atomic<bool> callerIn{false};
    std::atomic<bool> helperThrew{false};
    const std::string caught = runAndCatch([&](int, int, int worker) {
        if (worker == 1) {
            waitFor(callerIn);  // the caller has a row of its own
            helperThrew = true;
            throw std::runtime_error("helper");
        }
        callerIn = true;
        waitFor(helperThrew);
        throw std::runtime_error("caller");
    });
    if (!helperThrew) GTEST_SKIP() << "the helper thread never joined";
    EXPECT_EQ(caught, "caller");

    std::vector<std::atomic<int>> done(kRows);
    detail::forRowChunks(kRows, kWork, kShared, [&](int first, int last, int) {
        for (int y = first; y < last; ++y) ++done[static_cast<std::size_t>(y)];
    });
    for (int y = 0; y < kRows; ++y) EXPECT_EQ(done[static_cast<std::size_t>(y)].load(), 1) << y;
}

}  // namespace
}  // namespace imaging
