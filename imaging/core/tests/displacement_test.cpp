/*
 * Checks QelDisplacementArray, a plain list of 64-bit offsets, and QelDisplacementVectorArray
 * against a 100 x 50 target, where pixel (x, y) of channel c lies at x + 100·y + 5000·c. The
 * builders turn an element image into offsets in scan order. They do this plainly, reflected, or
 * only for the pixels at one end of each row (the L2R forms). Each builder first discards what the
 * array held and throws when it chooses no pixel. The filters, Disarrange, FromPointList and
 * SurroundPath then work on or replace those offsets, and each test traces its result to exact
 * numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "imaging/core/displacement.h"
#include "imaging/core/image.h"
#include "services/kernel/exception.h"
#include "services/testing/thrown_message.h"

namespace {

using Offsets = std::vector<std::int64_t>;

// Accepts either a bare offset array or an array of structs with an offset field; if constexpr
// keeps the member access out of the bare case.
template <class E>
Offsets OffsetsOf(const QelArray<E>& a) {
    Offsets o;
    for (const E* p = a.GetStart(); p != a.GetEnd(); ++p) {
        if constexpr (std::is_same_v<E, std::int64_t>)
            o.push_back(*p);
        else
            o.push_back(p->offset);
    }
    return o;
}

const std::string kNoPixelText = " Un elemento estructurante ha de tener como mínimo un pixel";

// Targets with XSz 100 (and YSz 50), whatever their pixel type.
const QelRaster kRealTarget(QelRect{0, 0, 0, 0, 99, 49, 0, 0}, 1, QelPixelType::Real);

// A full 3 x 3 element centred on the origin. In scan order its offsets run -101, -100, -99, -1,
// 0, 1, 99, 100, 101.
QelImage<QelBool> Square3x3() {
    return QelImage<QelBool>(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 1, true);
}

TEST(QelDisplacementArray, SquareElementInEveryForm) {
    const QelImage<QelBool> e = Square3x3();
    QelDisplacementArray a;
    const struct {
        const char* name;
        // All builders share this signature, so one table of member pointers drives them all.
        void (QelDisplacementArray::*build)(const QelRaster&, const QelImage<QelBool>&);
        Offsets expected;
    } cases[] = {
        {"FromNonZeroPixels",
         &QelDisplacementArray::FromNonZeroPixels,
         {-101, -100, -99, -1, 0, 1, 99, 100, 101}},
        {"FromPixels",
         &QelDisplacementArray::FromPixels,
         {-101, -100, -99, -1, 0, 1, 99, 100, 101}},
        {"SymmetricFromNonZeroPixels",
         &QelDisplacementArray::SymmetricFromNonZeroPixels,
         {101, 100, 99, 1, 0, -1, -99, -100, -101}},
        {"FromNonZeroPixelsL2RIn", &QelDisplacementArray::FromNonZeroPixelsL2RIn, {-99, 1, 101}},
        {"FromNonZeroPixelsL2ROut", &QelDisplacementArray::FromNonZeroPixelsL2ROut, {-101, -1, 99}},
        {"SymmetricFromNonZeroPixelsL2RIn",
         &QelDisplacementArray::SymmetricFromNonZeroPixelsL2RIn,
         {101, 1, -99}},
        {"SymmetricFromNonZeroPixelsL2ROut",
         &QelDisplacementArray::SymmetricFromNonZeroPixelsL2ROut,
         {99, -1, -101}},
    };
    // L2RIn keeps the right end of each row (x = 1), giving -99, 1, 101, and L2ROut keeps the left
    // end. The symmetric L2R forms reflect the element first, so its right end is the negated left
    // end: 101, 1, -99.
    for (const auto& c : cases) {
        (a.*c.build)(kRealTarget, e);
        EXPECT_EQ(OffsetsOf(a), c.expected) << c.name;
    }
    // The origin alone gives 0 in the plain and the L2R forms.
    QelImage<QelBool> origin(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 1, false);
    origin(0, 0, 0, 0, 0) = true;
    for (const auto& c : cases) {
        // FromPixels takes all nine pixels whatever their value, so it can never give the single
        // offset 0 here.
        if (std::string(c.name) == "FromPixels") continue;
        (a.*c.build)(kRealTarget, origin);
        EXPECT_EQ(OffsetsOf(a), Offsets{0}) << c.name;
    }
}

TEST(QelDisplacementArray, FiltersKeepOrderAndStorage) {
    QelDisplacementArray a;
    a.FromNonZeroPixels(kRealTarget, Square3x3());
    const std::int64_t* block = a.GetStart();
    // b is a separate copy, so filtering a leaves b's nine offsets for the second check.
    QelDisplacementArray b(a);
    a.GreaterDisplacements(0);
    EXPECT_EQ(OffsetsOf(a), (Offsets{1, 99, 100, 101}));
    // The filter works in place: the survivors keep scan order and the storage block stays the
    // same.
    EXPECT_EQ(a.GetStart(), block);
    b.LessDisplacements(0);
    EXPECT_EQ(OffsetsOf(b), (Offsets{-101, -100, -99, -1}));
    // No offset exceeds 101, so filtering down to an empty array is not an error.
    a.GreaterDisplacements(101);
    EXPECT_EQ(a.GetLength(), 0u);
}

// Two channels: the channel part is a whole plane count (100 x 50) and keeps its sign under the
// per-channel reflection, loses it under whole negation.
TEST(QelDisplacementArray, ChannelsAndTheTwoReflections) {
    // An element of x = 0..1 in two channels, with x = 1 set in both channels.
    QelImage<QelBool> e(QelRect{0, 0, 0, 0, 1, 0, 0, 0}, 2, false);
    e(1, 0, 0, 0, 0) = e(1, 0, 0, 0, 1) = true;
    QelDisplacementArray a;
    a.FromNonZeroPixels(kRealTarget, e);
    // Plain: 1 and 1 + 5000. Symmetric: -1 and -1 + 5000 = 4999. Symmetric L2RIn: -(1 + 5000) =
    // -5001.
    EXPECT_EQ(OffsetsOf(a), (Offsets{1, 5001}));
    a.SymmetricFromNonZeroPixels(kRealTarget, e);
    EXPECT_EQ(OffsetsOf(a), (Offsets{-1, 4999}));
    a.SymmetricFromNonZeroPixelsL2RIn(kRealTarget, e);
    EXPECT_EQ(OffsetsOf(a), (Offsets{-1, -5001}));
}

TEST(QelDisplacementArray, ElementsWithoutPixels) {
    const QelImage<QelBool> none(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 1, false);
    QelDisplacementArray a;
    a.FromNonZeroPixels(kRealTarget, Square3x3());
    // This block comes from the first nine-entry build; the loop checks that failed builders keep
    // it.
    const std::int64_t* block = a.GetStart();
    const struct {
        const char* name;
        void (QelDisplacementArray::*build)(const QelRaster&, const QelImage<QelBool>&);
    } required[] = {
        {"FromNonZeroPixels", &QelDisplacementArray::FromNonZeroPixels},
        {"SymmetricFromNonZeroPixels", &QelDisplacementArray::SymmetricFromNonZeroPixels},
        {"FromNonZeroPixelsL2RIn", &QelDisplacementArray::FromNonZeroPixelsL2RIn},
        {"FromNonZeroPixelsL2ROut", &QelDisplacementArray::FromNonZeroPixelsL2ROut},
        {"SymmetricFromNonZeroPixelsL2RIn", &QelDisplacementArray::SymmetricFromNonZeroPixelsL2RIn},
        {"SymmetricFromNonZeroPixelsL2ROut",
         &QelDisplacementArray::SymmetricFromNonZeroPixelsL2ROut},
    };
    for (const auto& c : required) {
        // Refilling first shows that a failed builder empties the array even when it held entries.
        a.FromPixels(kRealTarget, Square3x3());
        EXPECT_EQ(ThrownMessage([&] { (a.*c.build)(kRealTarget, none); }),
                  std::string("QelDisplacementArray::") + c.name + kNoPixelText);
        EXPECT_EQ(a.GetLength(), 0u) << c.name << ": earlier entries are discarded";
        EXPECT_EQ(a.GetStart(), block) << "the storage stays";
    }
    // FromPixels ignores values, so an all-false element still gives nine offsets; only an element
    // with no pixels makes it throw.
    a.FromPixels(kRealTarget, none);
    EXPECT_EQ(a.GetLength(), 9u);
    // FromEqualPixels is not refused when nothing matches. false matches all nine pixels and true
    // matches none, leaving the array simply empty.
    a.FromEqualPixels<QelBool>(kRealTarget, none, false);
    EXPECT_EQ(a.GetLength(), 9u);
    a.FromEqualPixels<QelBool>(kRealTarget, none, true);
    EXPECT_EQ(a.GetLength(), 0u);
    EXPECT_EQ(ThrownMessage([&] { a.FromPixels(kRealTarget, QelImage<QelBool>()); }),
              "QelDisplacementArray::FromPixels" + kNoPixelText);
}

TEST(QelDisplacementArray, EqualPixelsPlainAndReflected) {
    // The rows at y = 0 and y = 1 hold 3, -2, 3 and 0, 3, 7. The 3s sit at (-1,0), (1,0) and
    // (0,1), which are offsets -1, 1 and 100.
    const QelImage<QelShort> e(QelRect{-1, 0, 0, 0, 1, 1, 0, 0}, 1,
                               std::vector<QelShort>{3, -2, 3, 0, 3, 7}.data());
    QelDisplacementArray a;
    a.FromEqualPixels<QelShort>(kRealTarget, e, 3);
    EXPECT_EQ(OffsetsOf(a), (Offsets{-1, 1, 100}));
    a.SymmetricFromEqualPixels<QelShort>(kRealTarget, e, 3);
    EXPECT_EQ(OffsetsOf(a), (Offsets{1, -1, -100}));
    // A one-pixel element holding 1 compared with 2: no match and no exception.
    a.FromEqualPixels<QelLong>(
        kRealTarget, QelImage<QelLong>(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, 1, QelLong(1)), QelLong(2));
    EXPECT_EQ(a.GetLength(), 0u);
}

TEST(QelDisplacementArray, FromPointList) {
    QelPointList points;
    QelDisplacementArray a;
    // An empty point list gives an empty array without the no-pixel refusal.
    a.FromPointList(kRealTarget, points);
    EXPECT_EQ(a.GetLength(), 0u);
    points.Put({2, 3, 0, 0});
    points.Put({-1, 0, 0, 0});
    // Points are converted in the order they were put: (2, 3) gives 2 + 3·100 = 302 and (-1, 0)
    // gives -1.
    a.FromPointList(kRealTarget, points);
    EXPECT_EQ(OffsetsOf(a), (Offsets{302, -1}));
    EXPECT_EQ(points.GetLength(), 2) << "the list is only read";
}

TEST(QelDisplacementArray, SurroundPathWalksTheRingClockwise) {
    QelImage<QelBool> ring = Square3x3();
    // Clearing the centre leaves an eight-pixel ring.
    ring(0, 0, 0, 0, 0) = false;
    QelDisplacementArray a;
    a.SurroundPath(kRealTarget, ring);
    // The walk starts at (1, 0) and then visits (1,1), (0,1), (-1,1), (-1,0), (-1,-1), (0,-1) and
    // (1,-1).
    EXPECT_EQ(OffsetsOf(a), (Offsets{1, 101, 100, 99, -1, -101, -100, -99}));
    EXPECT_FALSE(ring(1, 0, 0, 0, 0) == false) << "the element is not changed";

    // No true pixel on the positive x axis.
    QelImage<QelBool> open = ring;
    open = QelCopy(ring);
    // Without (1, 0) the path has no start, even though the rest of the ring is still there.
    open(1, 0, 0, 0, 0) = false;
    EXPECT_EQ(ThrownMessage([&] { a.SurroundPath(kRealTarget, open); }),
              "SurroundPath: path start not found");
    // The failed walk still leaves the array empty.
    EXPECT_EQ(a.GetLength(), 0u);
    // A region without the row y = 0.
    const QelImage<QelBool> high(QelRect{0, 2, 0, 0, 3, 4, 0, 0}, 1, true);
    // This element covers rows 2..4 only, so a search along y = 0 finds nothing.
    EXPECT_EQ(ThrownMessage([&] { a.SurroundPath(kRealTarget, high); }),
              "SurroundPath: path start not found");
    // An empty element fails in the frame, before the array is touched.
    a.FromNonZeroPixels(kRealTarget, Square3x3());
    EXPECT_EQ(ThrownMessage([&] { a.SurroundPath(kRealTarget, QelImage<QelBool>()); }),
              "QelAddFrame: It is not allowed add a frame to an empty image");
    EXPECT_EQ(a.GetLength(), 9u);
}

TEST(QelDisplacementArray, DisarrangeGathersAlongTheSpreadOutOrder) {
    const struct {
        int n;
        Offsets expected;
    } cases[] = {
        {1, {0}},
        {2, {0, 1}},
        {5, {0, 4, 3, 1, 2}},
        {8, {0, 7, 6, 1, 2, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        QelDisplacementArray a;
        // The entries are 0..n-1, so the result lists original indices. For n = 5 the order is
        // first, last, fourth, second, third.
        for (int i = 0; i < c.n; ++i) a.Put(i);
        a.Put(99);
        a.LessDisplacements(99);  // leaves room: the reordering makes the capacity exact
        a.Disarrange();
        EXPECT_EQ(OffsetsOf(a), c.expected) << c.n;
        EXPECT_EQ(a.GetCapacity(), static_cast<unsigned>(c.n));
    }
    // Any offset value is an ordinary entry, the largest 32-bit one included.
    QelDisplacementArray big;
    // Three entries again go out first, third, second, as in the payload arrays, whatever their
    // values.
    for (std::int64_t v : {5, 2147483647, 7}) big.Put(v);
    big.Disarrange();
    EXPECT_EQ(OffsetsOf(big), (Offsets{5, 7, 2147483647}));
}

TEST(QelDisplacementVectorArray, VectorsPlainAndBack) {
    QelDisplacementVectorArray v;
    v.FromNonZeroPixels(kRealTarget, Square3x3());
    ASSERT_EQ(v.GetLength(), 9u);
    // Entry 0 of the square is pixel (-1, -1): offset -101 with coordinates -1, -1, 0, 0.
    const QelDisplacementVector first = v[0];
    EXPECT_EQ(first.offset, -101);
    EXPECT_EQ((std::vector<int>{first.x, first.y, first.z, first.t}),
              (std::vector<int>{-1, -1, 0, 0}));
    EXPECT_EQ(v[5].offset, 1);
    EXPECT_EQ(v[5].x, 1);
    EXPECT_EQ(v[5].y, 0);
    // In the symmetric form each entry keeps its scan offset but carries negated coordinates, so
    // entry 0 is still -101, now with (1, 1).
    v.SymmetricFromNonZeroPixels(kRealTarget, Square3x3());
    EXPECT_EQ(v[0].offset, -101);
    EXPECT_EQ(v[0].x, 1);
    EXPECT_EQ(v[0].y, 1);
    // The offsets above 99 are 100 and 101; the 101 entry carries (-1, -1), the negation of pixel
    // (1, 1).
    v.GreaterDisplacements(99);
    EXPECT_EQ(OffsetsOf(v), (Offsets{100, 101}));
    EXPECT_EQ(v[1].x, -1);
    EXPECT_EQ(v[1].y, -1);
    // Below 101 leaves only 100, so the vector Put below lands at index 1.
    v.LessDisplacements(101);
    EXPECT_EQ(OffsetsOf(v), (Offsets{100}));

    // Put stores vectors planar.
    v.Put(QelDisplacementVector{7, 1, 2, 3, 4});
    // The z and t passed in read back as 0, while y keeps its 2.
    EXPECT_EQ(v[1].z, 0);
    EXPECT_EQ(v[1].t, 0);
    EXPECT_EQ(v[1].y, 2);

    const QelImage<QelBool> none(QelRect{0, 0, 0, 0, 1, 1, 0, 0}, 1, false);
    // The vector array refuses an all-false element in both forms, naming its own class.
    EXPECT_EQ(ThrownMessage([&] { v.FromNonZeroPixels(kRealTarget, none); }),
              "QelDisplacementVectorArray::FromNonZeroPixels" + kNoPixelText);
    EXPECT_EQ(ThrownMessage([&] { v.SymmetricFromNonZeroPixels(kRealTarget, none); }),
              "QelDisplacementVectorArray::SymmetricFromNonZeroPixels" + kNoPixelText);
}

// The worst-case count is computed in 64 bits: an element whose pixel count wraps in 32 bits is
// refused instead of reserving a wrapped, too small block.
TEST(QelDisplacementArray, ImpossibleElementSizeIsOutOfMemory) {
    // A view over one pixel's storage with a huge region: nothing is read before the check.
    const QelImage<QelBool> one(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, 1, true);
    // 65536 x 65536 pixels is 2^32, which becomes 0 in 32-bit arithmetic; both array kinds must
    // throw KvExcepOutOfMemory instead.
    const QelImage<QelBool> huge(QelRoDRef(0, 0, 0, 0, 65535, 65535, 0, 0), one.GetRaster());
    QelDisplacementArray a;
    EXPECT_THROW(a.FromNonZeroPixels(kRealTarget, huge), KvExcepOutOfMemory);
    QelDisplacementValueArray<QelBool> v;
    EXPECT_THROW(v.FromPixels(kRealTarget, huge), KvExcepOutOfMemory);
}

}  // namespace
