// Test support: an operation gives the same bits whatever the pool's size and wherever its
// batches run. A case's body computes the operation once and returns its result as bytes; the
// body runs with one thread, then with N and 4N threads (N the processors, at least 2) with every
// batch sent to the pool (with every part, and with the fewest parts a class independent of the
// cut takes there), every batch run on the calling thread (one part where the task class allows
// it), and as the pattern decides.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/core/task_pattern.h"
#include "imaging/testing/image_test_util.h"
#include "services/kernel/task.h"

namespace qel_test {

// Runs the test body with batches placed as given, and puts the measured place back after.
class BatchPlace {
public:
    explicit BatchPlace(QelBatchPlace place) { QelSetBatchPlace(place); }
    ~BatchPlace() { QelSetBatchPlace(QelBatchPlace::Measured); }
    BatchPlace(const BatchPlace&) = delete;
    BatchPlace& operator=(const BatchPlace&) = delete;
};

using Bytes = std::vector<std::uint8_t>;

// An image's pixels as bytes, in sweep order.
template <class T>
Bytes PixelBytes(const QelImage<T>& image) {
    const auto pixels = Read(image);
    Bytes out(pixels.size() * sizeof(pixels[0]));
    if (!out.empty()) std::memcpy(out.data(), pixels.data(), out.size());
    return out;
}

// Plain values (a reduction's results) as bytes.
template <class T>
Bytes ValueBytes(const std::vector<T>& values) {
    Bytes out(values.size() * sizeof(T));
    if (!out.empty()) std::memcpy(out.data(), values.data(), out.size());
    return out;
}

struct ThreadCountsCase {
    std::string kind;
    std::function<Bytes()> run;
};

// Expects every case to give, at N and 4N threads and in every place, the bytes it gives with
// one thread (which must not be empty). The pool is built once per size for all the cases.
inline void ExpectSameBitsAtEveryPoolSize(const std::vector<ThreadCountsCase>& cases) {
    const int n = std::max(KvTask::GetNProcessors(), 2);
    std::vector<Bytes> one;
    {
        const PoolSize pool(1);
        for (const ThreadCountsCase& c : cases) {
            one.push_back(c.run());
            ASSERT_FALSE(one.back().empty()) << c.kind;
        }
    }
    for (const int threads : {n, 4 * n}) {
        const PoolSize pool(threads);
        for (const QelBatchPlace place : {QelBatchPlace::Pool, QelBatchPlace::PoolFewParts,
                                          QelBatchPlace::Caller, QelBatchPlace::Measured}) {
            const BatchPlace placed(place);
            const char* where = place == QelBatchPlace::Pool           ? "pool"
                                : place == QelBatchPlace::PoolFewParts ? "pool, fewest parts"
                                : place == QelBatchPlace::Caller       ? "caller"
                                                                       : "measured";
            for (std::size_t i = 0; i < cases.size(); ++i)
                EXPECT_EQ(cases[i].run(), one[i])
                    << cases[i].kind << ", " << threads << " threads, " << where;
        }
    }
}

}  // namespace qel_test
