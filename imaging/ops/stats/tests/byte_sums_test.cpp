/*
 * Checks that the SSE2 kernel, the AVX2 kernel when the processor is above the baseline build, and
 * the dispatching AddByteSums under each vector build all give the same sum and sum of squares as
 * the plain form. Inputs are random bytes and all-255 bytes, read from offsets 0 and 3, at lengths
 * around 32 and 65536. Each sum starts from 7 and 9, so a kernel that overwrites its accumulators
 * instead of adding to them fails.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "imaging/ops/stats/byte_sums.h"
#include "imaging/testing/image_test_util.h"
#include "services/platform/cpu.h"

namespace {

// The defaulted == lets EXPECT_EQ compare both totals at once.
struct Sums {
    std::uint64_t sum = 0, squares = 0;
    bool operator==(const Sums&) const = default;
};

using Form = void (*)(const std::uint8_t*, std::size_t, std::uint64_t&, std::uint64_t&);

Sums Sum(Form form, const std::uint8_t* p, std::size_t n) {
    Sums s{7, 9};  // added to, not overwritten
    form(p, n, s.sum, s.squares);
    return s;
}

// Each kernel, and the choice on every build.
TEST(AddByteSums, EveryFormGivesTheExactSums) {
    std::vector<Form> forms;
#if defined(__x86_64__)
    forms.push_back(detail::sse2::AddByteSums);
    if (detail::ProcessorVectorBuild() != detail::VectorBuild::Baseline)
        forms.push_back(detail::avx2::AddByteSums);
#endif
    // Random bytes, and bytes of 255 over several blocks (the largest lane sums).
    std::vector<std::uint8_t> random(300000), bright(3 * 65536 + 77, 255);
    std::mt19937 gen(3);
    for (auto& v : random) v = static_cast<std::uint8_t>(gen());
    // Lengths are 0, 1, values just below, at and past 32 and 65536, and one several blocks long.
    const std::size_t lengths[] = {0, 1, 31, 32, 33, 65535, 65536, 65536 + 45, 196600};
    for (const std::vector<std::uint8_t>* bytes : {&random, &bright})
        for (std::size_t offset : {0, 3})
            for (std::size_t n : lengths) {
                // The plain form serves as the reference for every kernel.
                const Sums expected = Sum(detail::AddByteSumsPlain, bytes->data() + offset, n);
                for (Form form : forms)
                    EXPECT_EQ(Sum(form, bytes->data() + offset, n), expected)
                        << n << " from " << offset;
                for (const detail::VectorBuild build : qel_test::VectorBuilds) {
                    const qel_test::UseVectorBuild use(build);
                    EXPECT_EQ(Sum(detail::AddByteSums, bytes->data() + offset, n), expected)
                        << n << " from " << offset << ", build " << int(build);
                }
            }
    const Sums all = Sum(detail::AddByteSums, bright.data(), bright.size());
    // With 3·65536 + 77 = 196685 bytes, the expected sum is 7 + 255·196685 = 50154682; 65025 below
    // is 255².
    EXPECT_EQ(all.sum, 7 + 255ull * bright.size());
    EXPECT_EQ(all.squares, 9 + 65025ull * bright.size());
}

}  // namespace
