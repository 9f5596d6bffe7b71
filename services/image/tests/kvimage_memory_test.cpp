// Service image rasters and the store of large counted blocks.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "services/image/kvimage.h"
#include "services/kernel/memory.h"

namespace {

constexpr std::size_t MiB = std::size_t{1} << 20;

long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Puts the idle cap back after each test.
class CountedMemory : public ::testing::Test {
protected:
    void TearDown() override { KvSetIdleMemoryCap(m_IdleCap); }

private:
    std::size_t m_IdleCap = KvGetIdleMemoryCap();
};

// Image rasters of a megabyte and more come from the same store, uncounted: the next image of
// about that size (a copy included) takes the released raster's warm pages; small rasters and
// the store's neighbours are untouched, and a copy's pixels are its own.
TEST_F(CountedMemory, LargeImageRastersAreReusedUncounted) {
    KvSetIdleMemoryCap(0);
    KvSetIdleMemoryCap(64 * MiB);
    const std::size_t before = KvGetMemSz();
    auto image = std::make_unique<KvImage>("big", 1024, 1024, 3);  // 3 MiB
    EXPECT_EQ(KvGetMemSz(), before);
    std::memset(image->GetRaster(), 7, static_cast<std::size_t>(image->GetRasterSize()));
    const std::uint8_t* first = image->GetRaster();
    image.reset();
    EXPECT_EQ(KvGetIdleMemory(), 3 * MiB);

    const long faults = MinorFaults();
    KvImage again("again", 1000, 1024, 3);  // within 1/8 of the block
    std::memset(again.GetRaster(), 9, static_cast<std::size_t>(again.GetRasterSize()));
    EXPECT_LT(MinorFaults() - faults, 16);
    EXPECT_EQ(again.GetRaster(), first);
    EXPECT_EQ(KvGetIdleMemory(), 0u);

    KvImage copy(again);
    EXPECT_NE(copy.GetRaster(), again.GetRaster());
    again.GetRaster()[0] = 1;
    EXPECT_EQ(copy.GetRaster()[0], 9);
    EXPECT_EQ(copy.GetRaster()[copy.GetRasterSize() - 1], 9);
    KvImage small("small", 16, 16, 1);
    small = copy;  // a large raster replaces a small one
    EXPECT_EQ(small.GetRasterSize(), copy.GetRasterSize());
    EXPECT_EQ(KvGetMemSz(), before);
}

}  // namespace
