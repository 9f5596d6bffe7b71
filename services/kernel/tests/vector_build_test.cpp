// The one choice of vector build: the processor's widest, capped for tests and benchmarks.
#include <gtest/gtest.h>

#include "services/platform/cpu.h"

namespace {

using detail::VectorBuild;

// The processor's own widest build bounds every choice, whatever the cap.
TEST(VectorBuild, TheCapLimitsTheChoiceAndGivesItBack) {
    const VectorBuild processor = detail::ProcessorVectorBuild();
    // The cap in force before the test, put back at the end so that later tests see the same
    // choice.
    const VectorBuild before = detail::VectorBuildCap();
    for (const VectorBuild cap : {VectorBuild::Baseline, VectorBuild::Wide, VectorBuild::Widest}) {
        detail::CapVectorBuild(cap);
        const VectorBuild chosen = detail::ChosenVectorBuild();
        // The choice is the narrower of cap and processor by the enum's order: capping at Widest
        // on a processor that reaches only Wide chooses Wide.
        EXPECT_EQ(chosen, std::min(cap, processor));
        EXPECT_EQ(detail::VectorBuildP(VectorBuild::Baseline), true);
        EXPECT_EQ(detail::VectorBuildP(VectorBuild::Wide), chosen != VectorBuild::Baseline);
        EXPECT_EQ(detail::VectorBuildP(VectorBuild::Widest), chosen == VectorBuild::Widest);
        int runs = 0;
        // Whatever build is chosen, the loop runs its body exactly once here.
        detail::RunVectorLoop([&]() KV_VECTOR_BODY { ++runs; });
        EXPECT_EQ(runs, 1);
    }
    detail::CapVectorBuild(before);
    EXPECT_EQ(detail::ChosenVectorBuild(), std::min(before, processor));
}

}  // namespace
