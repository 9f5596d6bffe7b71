// Dilations and erosions give the same bits with one thread, with the processors' count and with
// a pool four times larger, whether their batches run on the pool, on the calling thread as one
// part, or where the pattern decides: on small images (whose rows are cut into columns at 4N
// parts) and on a large one, whose parts read window rows beyond their bands.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/morphology/accumulate.h"
#include "imaging/ops/morphology/box.h"
#include "imaging/ops/morphology/dilate_distance.h"
#include "imaging/ops/morphology/element.h"
#include "imaging/ops/morphology/tests/morph_test_util.h"
#include "imaging/testing/image_test_util.h"
#include "imaging/testing/thread_counts.h"

namespace {

using qel_test::PixelBytes;

// A bool element on a box around the origin, true where keep(x, y) says.
template <class Keep>
QelImage<QelBool> Element(int r, const Keep& keep) {
    const int side = 2 * r + 1;
    qel_test::Pixels<QelBool> bits(static_cast<std::size_t>(side) * side);
    for (int y = -r; y <= r; ++y)
        for (int x = -r; x <= r; ++x) bits[(y + r) * side + (x + r)] = keep(x, y) ? 1 : 0;
    return qel_test::Image<QelBool>(QelRect{-r, -r, 0, 0, r, r, 0, 0}, 1, bits);
}

// A 5 x 5 element of three groups (1 to 3 by column), for the accumulations.
QelImage<QelLong> Groups() {
    qel_test::Pixels<QelLong> groups(25);
    for (int i = 0; i < 25; ++i) groups[i] = 1 + (i % 5) % 3;
    return qel_test::Image<QelLong>(QelRect{-2, -2, 0, 0, 2, 2, 0, 0}, 1, groups);
}

struct Size {
    int w, h;
};

// An odd origin, so that parts do not start on aligned pixels.
template <class T>
QelImage<T> Random(const Size& s, int c, unsigned seed) {
    const QelRect box{-5, 3, 0, 0, -5 + s.w - 1, 3 + s.h - 1, 0, 0};
    return morph_test::RandomImage<T>(box, c, seed);
}

TEST(MorphologyThreadCounts, ElementsBoxesAndAccumulationsGiveTheSameBits) {
    const QelImage<QelBool> square = Element(1, [](int, int) { return true; });
    const QelImage<QelBool> disk = Element(3, [](int x, int y) { return x * x + y * y <= 9; });
    // No origin and a hole: the region-keeping forms start from the image's extreme.
    const QelImage<QelBool> ring = Element(2, [](int x, int y) { return x * x + y * y >= 2; });
    const QelImage<QelLong> groups = Groups();
    const QelRect box3{-1, -1, 0, 0, 1, 1, 0, 0}, box5{-2, -2, 0, 0, 2, 2, 0, 0};
    // 37 x 23 and 32 x 32 stay below the grain; 400 x 300 has rows for 32 parts.
    for (const Size size : {Size{37, 23}, Size{32, 32}, Size{400, 300}}) {
        SCOPED_TRACE(std::to_string(size.w) + " x " + std::to_string(size.h));
        const QelImage<QelByte> bytes = Random<QelByte>(size, 1, 3);
        const QelImage<QelBool> bits = Random<QelBool>(size, 1, 4);
        // Doubles full of ties, both zeros and NaN, in two channels.
        const QelImage<QelReal> reals = Random<QelReal>(size, 2, 5);
        const QelImage<QelReal> real = Random<QelReal>(size, 1, 6);
        qel_test::ExpectSameBitsAtEveryPoolSize({
            {"erosion by a 3x3 element, byte", [&] { return PixelBytes(QelErode(bytes, square)); }},
            {"dilation by a 3x3 element, double",
             [&] { return PixelBytes(QelDilate(reals, square)); }},
            {"erosion by a disk, bool (counting)",
             [&] { return PixelBytes(QelErode(bits, disk)); }},
            {"Minkowski addition by a disk, byte (counting)",
             [&] { return PixelBytes(QelMinAdd(bytes, disk)); }},
            {"region-keeping erosion by a ring, double",
             [&] { return PixelBytes(QelErodeEx(reals, ring)); }},
            {"region-keeping dilation by a disk, byte",
             [&] { return PixelBytes(QelDilateEx(bytes, disk)); }},
            {"source coordinates of an erosion by a ring, double",
             [&] { return PixelBytes(QelErodeCoordsEx(real, ring)); }},
            {"dilation by a 3x3 box, byte", [&] { return PixelBytes(QelDilate(bytes, box3)); }},
            {"erosion by a 5x5 box, double", [&] { return PixelBytes(QelErode(reals, box5)); }},
            {"region-keeping erosion by a 5x5 box, double",
             [&] { return PixelBytes(QelErodeEx(reals, box5)); }},
            {"region-keeping dilation by a 3x3 box, bool",
             [&] { return PixelBytes(QelDilateEx(bits, box3)); }},
            {"grouped sum, byte", [&] { return PixelBytes(QelDilateSum<QelLong>(bytes, groups)); }},
            {"grouped sum, double",
             [&] { return PixelBytes(QelDilateSumEx<QelReal>(real, groups)); }},
            {"weighted median accumulation",
             [&] { return PixelBytes(QelDilateWMAcum(real, groups, 1, 0.5)); }},
            {"gradient accumulation", [&] { return PixelBytes(QelDilateGradAcum(reals, groups)); }},
            {"dilation with distance",
             [&] {
                 const QelImage<QelReal> distance(disk.GetRoD(), 1, 2.5);
                 return PixelBytes(QelDilateAndDistanceEx(real, disk, distance));
             }},
        });
    }
}

}  // namespace
