// Results compared over every build of the hot loops and pool sizes, for tests that force each
// path: the widest build on one thread gives the bits every other combination must give.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "imaging/testing/image_test_util.h"

namespace qel_test {

// f() (an image or a value, see StoredBytes) on every build of VectorBuilds, each with the pool
// at 1 and at 8 threads: every result must equal the first.
template <class F>
void ExpectSameOnEveryBuild(const std::string& what, const F& f) {
    std::string first;
    for (const ::detail::VectorBuild build : VectorBuilds) {
        const UseVectorBuild use(build);
        for (const int threads : {1, 8}) {
            const PoolSize pool(threads);
            const std::string bytes = StoredBytes(f());
            if (build == VectorBuilds[0] && threads == 1)
                first = bytes;
            else
                EXPECT_TRUE(bytes == first) << what << ": build " << static_cast<int>(build) << ", "
                                            << threads << " threads";
        }
    }
}

}  // namespace qel_test
