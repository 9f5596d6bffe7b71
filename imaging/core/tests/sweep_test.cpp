#include <gtest/gtest.h>

#include "imaging/core/sweep.h"

namespace {

TEST(QelGenericSweep, RowSweepVisitsEveryPixelOnce) {
    const QelRoDRef box(1, 2, 0, 0, 4, 5, 1, 0);
    const QelRaster r(QelRect{0, 0, 0, 0, 9, 9, 2, 0}, 2, QelPixelType::Byte);
    int runs = 0, pixels = 0;
    for (QelGenericSweep1 s(box, r); s.GetStart1(); s.Next()) {
        ++runs;
        for (auto* p = static_cast<unsigned char*>(s.GetStart1()); p <= s.GetEnd1(); ++p) ++pixels;
    }
    EXPECT_EQ(runs, 4 * 2 * 2);
    EXPECT_EQ(pixels, 4 * 4 * 2 * 2);
}

}  // namespace
