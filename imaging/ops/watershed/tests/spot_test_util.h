// Helpers of the spot-graph tests: line gradients and marks of a label image, the conditions of
// the recorded check boxes, a call run on a
// thread with a small stack (deep trees must not be walked by recursion), and an address-space
// limit under which the largest label's table cannot be had.
#pragma once

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "imaging/testing/image_test_util.h"
#include "services/platform/box.h"

namespace spot_test {

// The "Cond: " line of every recorded check box, in order; a box from elsewhere shows whole.
inline std::vector<std::string> Conditions(const KvRecordingBoxHandler& boxes) {
    std::vector<std::string> out;
    for (const KvBox& b : boxes.Boxes()) {
        const std::string from = "File \"wshbrightspots\"";
        const auto cond = b.text.find("\r\nCond: ");
        if (b.text.find(from) == std::string::npos || cond == std::string::npos) {
            out.push_back(b.text);
            continue;
        }
        const auto start = cond + 8;
        out.push_back(b.text.substr(start, b.text.find("\r\n", start) - start));
    }
    return out;
}

// A gradient of 0 on regions and the values in order on the line pixels.
inline QelImage<QelReal> LineGradient(const QelImage<QelLong>& labels,
                                      const std::vector<double>& values) {
    qel_test::Pixels<QelReal> out;
    std::size_t k = 0;
    for (QelLong v : qel_test::Read(labels)) out.push_back(v == -1 ? values.at(k++) : 0.0);
    return QelImage<QelReal>(labels.GetRoD().Rect(), 1, out.data());
}

// True on the pixels of the marked labels.
inline QelImage<QelBool> Marks(const QelImage<QelLong>& labels,
                               const std::vector<QelLong>& marked) {
    qel_test::Pixels<QelBool> out;
    for (QelLong v : qel_test::Read(labels))
        out.push_back(std::find(marked.begin(), marked.end(), v) != marked.end());
    return QelImage<QelBool>(labels.GetRoD().Rect(), 1, reinterpret_cast<const bool*>(out.data()));
}

// Runs f on a new thread with a stack of the given size and waits for it; an exception from f
// is thrown again here.
inline void OnSmallStack(const std::function<void()>& f, std::size_t stack = 256 * 1024) {
    struct Call {
        const std::function<void()>* f;
        std::exception_ptr error;
    } call{&f, nullptr};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stack);
    pthread_t thread;
    const int started = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
            auto* c = static_cast<Call*>(p);
            try {
                (*c->f)();
            } catch (...) {
                c->error = std::current_exception();
            }
            return nullptr;
        },
        &call);
    pthread_attr_destroy(&attr);
    if (started != 0) throw std::runtime_error("no thread");
    pthread_join(thread, nullptr);
    if (call.error) std::rethrow_exception(call.error);
}

// Sets the address-space limit a few GiB (or `headroom` bytes) above what the process maps
// already, so that a table of 2^31 pointers cannot be had.
inline void LimitAddressSpace(rlim_t headroom = rlim_t{4} << 30) {
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    const rlim_t limit = static_cast<rlim_t>(pages) * 4096 + headroom;
    const rlimit r{limit, limit};
    setrlimit(RLIMIT_AS, &r);
}

// For EXPECT_EXIT: runs f under that limit and ends the process with 3 when f threw the
// allocator's out-of-memory exception, 4 for any other exception, 5 when it returned.
inline void ExitByOutOfMemory(const std::function<void()>& f, rlim_t headroom = rlim_t{4} << 30) {
    LimitAddressSpace(headroom);
    try {
        f();
    } catch (const KvExcepOutOfMemory&) {
        std::_Exit(3);
    } catch (...) {
        std::_Exit(4);
    }
    std::_Exit(5);
}

}  // namespace spot_test
