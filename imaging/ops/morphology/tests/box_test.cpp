#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "imaging/ops/morphology/box.h"
#include "imaging/ops/morphology/tests/morph_test_util.h"
#include "imaging/ops/morphology/tests/reference.h"
#include "imaging/testing/image_test_util.h"

namespace {

using morph_test::Same;
using qel_test::PoolSize;
using qel_test::Read;
using qel_test::Row;
using qel_test::ThrownMessage;

QelRect BoxX(int b, int e) {
    return QelRect{b, 0, 0, 0, e, 0, 0, 0};
}

// A row of ten values on x 0..9 with every window's extremes distinct.
const std::vector<QelShort> kRow = {5, -3, 9, 0, 7, 2, -8, 4, 1, 6};

std::vector<QelShort> Windows(int from, int to, int lo, int hi, bool max) {
    std::vector<QelShort> out;
    for (int x = from; x <= to; ++x) {
        QelShort m = kRow[x + lo];
        for (int k = lo; k <= hi; ++k)
            m = max ? std::max(m, kRow[x + k]) : std::min(m, kRow[x + k]);
        out.push_back(m);
    }
    return out;
}

TEST(QelBoxMorphology, WindowsAndRegionsOfTheFourPlainForms) {
    const auto in = Row<QelShort>(kRow);
    // x [-1, 2]: dilation and erosion read x - 2 .. x + 1, addition and subtraction x - 1 .. x + 2.
    const auto d = QelDilate(in, BoxX(-1, 2));
    EXPECT_EQ(d.GetRoD().Rect(), (QelRect{2, 0, 0, 0, 8, 0, 0, 0}));
    EXPECT_EQ(Read(d), Windows(2, 8, -2, 1, true));
    EXPECT_EQ(Read(QelErode(in, BoxX(-1, 2))), Windows(2, 8, -2, 1, false));
    const auto a = QelMinAdd(in, BoxX(-1, 2));
    EXPECT_EQ(a.GetRoD().Rect(), (QelRect{1, 0, 0, 0, 7, 0, 0, 0}));
    EXPECT_EQ(Read(a), Windows(1, 7, -1, 2, true));
    EXPECT_EQ(Read(QelMinSub(in, BoxX(-1, 2))), Windows(1, 7, -1, 2, false));

    // A box off the origin, which only the dilation takes: [B + 2, E + 1].
    const auto off = QelDilate(in, BoxX(1, 2));
    EXPECT_EQ(off.GetRoD().Rect(), (QelRect{2, 0, 0, 0, 10, 0, 0, 0}));
    std::vector<QelShort> expected;
    for (int x = 2; x <= 10; ++x)
        expected.push_back(std::max(kRow[x - 2], x - 1 <= 9 ? kRow[x - 1] : kRow[x - 2]));
    EXPECT_EQ(Read(off), expected);

    // Narrower than the box: an empty image, no error.
    EXPECT_TRUE(QelErode(Row<QelShort>({1, 2}), BoxX(-1, 1)).GetRoD().EmptyP());
    EXPECT_TRUE(QelDilate(QelImage<QelShort>(), BoxX(-1, 1)).GetRoD().EmptyP());
}

TEST(QelBoxMorphology, ChecksAndTheirMessages) {
    const auto in = Row<QelByte>({1, 2, 3, 4});
    const QelRect crossed{1, 0, 0, 0, 0, 0, 0, 0};
    const QelRect offOrigin = BoxX(1, 2);
    const QelRect crossedT{0, 0, 0, 1, 0, 0, 0, 0};
    EXPECT_EQ(ThrownMessage([&] { QelDilate(in, crossed); }),
              "QelDilate: empty rectangle is not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelDilate(in, crossedT); }),
              "QelDilate: empty rectangle is not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelDilateEx(in, crossed); }),
              "QelDilateEx: empty rectangle is not allowed");
    for (const QelRect& box : {crossed, offOrigin, QelRect{0, -2, 0, 0, 0, -1, 0, 0}}) {
        EXPECT_EQ(ThrownMessage([&] { QelErode(in, box); }),
                  "QelErode: empty rectangle is not allowed or origin is out of rectange");
        EXPECT_EQ(ThrownMessage([&] { QelMinAdd(in, box); }),
                  "QelMinAdd: empty rectangle is not allowed or origin is out of rectange");
        EXPECT_EQ(ThrownMessage([&] { QelMinSub(in, box); }),
                  "QelMinSub: empty rectangle is not allowed or origin is out of rectange");
        EXPECT_EQ(ThrownMessage([&] { QelErodeEx(in, box); }),
                  "QelErodeEx: empty rectangle is not allowed or origin is out of rectange");
        EXPECT_EQ(ThrownMessage([&] { QelMinAddEx(in, box); }),
                  "QelMinAddEx: empty rectangle is not allowed or origin is out of rectange");
        EXPECT_EQ(ThrownMessage([&] { QelMinSubEx(in, box); }),
                  "QelMinSubEx: empty rectangle is not allowed or origin is out of rectange");
    }
    EXPECT_EQ(ThrownMessage([&] { QelDilateEx(in, offOrigin); }), "(nothing thrown)");
    EXPECT_EQ(ThrownMessage([&] { QelMorphGradientRect(in, offOrigin); }),
              "QelErode: empty rectangle is not allowed or origin is out of rectange");
}

TEST(QelBoxMorphology, BoxesWithoutPassesShareOrMove) {
    const auto in = Row<QelLong>({4, -1, 7, 3});
    const QelRect none{};
    using BoxOp = QelImage<QelLong> (*)(const QelImage<QelLong>&, const QelRect&);
    for (BoxOp op :
         {BoxOp{&QelDilate<QelLong>}, BoxOp{&QelErode<QelLong>}, BoxOp{&QelMinAdd<QelLong>},
          BoxOp{&QelMinSub<QelLong>}, BoxOp{&QelDilateEx<QelLong>}}) {
        const auto out = op(in, none);
        EXPECT_EQ(out.GetRoD().Get(), in.GetRoD().Get());
        EXPECT_EQ(out.GetData(), in.GetData());
    }
    for (BoxOp op : {BoxOp{&QelErodeEx<QelLong>}, BoxOp{&QelMinAddEx<QelLong>},
                     BoxOp{&QelMinSubEx<QelLong>}}) {
        const auto out = op(in, none);
        EXPECT_NE(out.GetData(), in.GetData());
        EXPECT_TRUE(Same(out, in));
    }
    // One-wide ranges off the origin move the dilation's result: a view reading p - c.
    const auto moved = QelDilate(in, QelRect{3, -2, 0, 0, 3, -2, 0, 0});
    EXPECT_EQ(moved.GetRoD().Rect(), (QelRect{3, -2, 0, 0, 6, -2, 0, 0}));
    EXPECT_EQ(moved.GetData(), in.GetData());
    EXPECT_EQ(Read(moved), Read(in));
    // With a pass on another axis the move applies as well.
    const auto img = qel_test::Image<QelLong>(4, 2, 1, {1, 9, 2, 8, 3, 4, 5, 6});
    const auto both = QelDilate(img, QelRect{-1, 5, 0, 0, 0, 5, 0, 0});
    EXPECT_EQ(both.GetRoD().Rect(), (QelRect{0, 5, 0, 0, 2, 6, 0, 0}));
    EXPECT_EQ(Read(both), (std::vector<QelLong>{9, 9, 8, 4, 5, 6}));
}

// Regions moved by boxes far off the image are computed without wrapping: an empty result,
// not a region at wrapped coordinates whose windows would read outside the image.
TEST(QelBoxMorphology, BoxesFarOffTheImageGiveEmptyImages) {
    const auto in =
        qel_test::Image<QelByte>(QelRect{10, 0, 0, 0, 20, 0, 0, 0}, 1, std::vector<QelByte>(11, 3));
    const int lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
    EXPECT_TRUE(QelDilate(in, QelRect{lo, 0, 0, 0, hi - 5, 0, 0, 0}).GetRoD().EmptyP());
    EXPECT_TRUE(QelMinAdd(in, QelRect{lo + 5, 0, 0, 0, hi, 0, 0, 0}).GetRoD().EmptyP());
    // Region-keeping forms only read what exists, whatever the shifts.
    EXPECT_EQ(Read(QelDilateEx(in, QelRect{lo, 0, 0, 0, hi, 0, 0, 0})),
              std::vector<QelByte>(11, 3));
    EXPECT_EQ(Read(QelErodeEx(in, QelRect{lo, 0, 0, 0, hi, 0, 0, 0})), std::vector<QelByte>(11, 3));
}

TEST(QelBoxMorphology, RegionKeepingEdges) {
    // x 1..2 on short: x gets the largest of x - 1, x - 2 where they exist; the first column
    // the type's minimum.
    const auto in = Row<QelShort>(kRow);
    const auto d = QelDilateEx(in, BoxX(1, 2));
    EXPECT_EQ(d.GetRoD().Get(), in.GetRoD().Get());
    std::vector<QelShort> expected = {-32768, kRow[0]};
    for (int x = 2; x < 10; ++x) expected.push_back(std::max(kRow[x - 1], kRow[x - 2]));
    EXPECT_EQ(Read(d), expected);
    const auto dd = QelDilateEx(Row<QelReal>({1.0, 2.0}), BoxX(1, 2));
    EXPECT_EQ(Read(dd), (std::vector<QelReal>{-1.7976931348623157e308, 1.0}));
    EXPECT_EQ(Read(QelDilateEx(Row<QelReal>({1.0, 2.0}), BoxX(3, 3))),
              (std::vector<QelReal>{-1.7976931348623157e308, -1.7976931348623157e308}));
    // A one-wide range off the origin runs as a pass: image(p - c), the minimum outside.
    EXPECT_EQ(Read(QelDilateEx(in, BoxX(-2, -2))),
              (std::vector<QelShort>{9, 0, 7, 2, -8, 4, 1, 6, -32768, -32768}));

    // x 0..w, w at least the width: running maxima from the row's start, and for the addition
    // from p to the row's end.
    std::vector<QelShort> running, toEnd(10);
    for (int x = 0; x < 10; ++x) running.push_back(x ? std::max(running.back(), kRow[x]) : kRow[x]);
    for (int x = 9; x >= 0; --x) toEnd[x] = x < 9 ? std::max(toEnd[x + 1], kRow[x]) : kRow[x];
    EXPECT_EQ(Read(QelDilateEx(in, BoxX(0, 12))), running);
    EXPECT_EQ(Read(QelMinAddEx(in, BoxX(0, 12))), toEnd);
    // x -w .. w: the row's extreme everywhere.
    EXPECT_EQ(Read(QelErodeEx(in, BoxX(-40, 40))), std::vector<QelShort>(10, -8));

    // All true stays all true under the erosion: only pixels inside count.
    const QelImage<QelBool> ones(QelRect{0, 0, 0, 0, 4, 3, 0, 0}, 2, true);
    EXPECT_TRUE(Same(QelErodeEx(ones, QelRect{-1, -1, 0, 0, 1, 1, 0, 0}), ones));
}

TEST(QelBoxMorphology, Gradients) {
    const QelImage<QelByte> flat(QelRect{0, 0, 0, 0, 5, 4, 0, 0}, 2, QelByte{77});
    const auto g = QelRMGrad(flat);
    EXPECT_EQ(g.GetRoD().Rect(), (QelRect{1, 1, 0, 0, 4, 3, 0, 0}));
    EXPECT_EQ(g.GetCSz(), 2);
    EXPECT_EQ(Read(g), std::vector<QelByte>(2 * 4 * 3, 0));
    EXPECT_TRUE(QelRMGrad(QelImage<QelByte>(QelRect{0, 0, 0, 0, 1, 9, 0, 0}, 1, QelByte{1}))
                    .GetRoD()
                    .EmptyP());
    // A step: the gradient is the step's height where the 3 x 3 window meets both sides.
    const auto step =
        qel_test::Image<QelByte>(4, 3, 1, {0, 0, 200, 200, 0, 0, 200, 200, 0, 0, 200, 200});
    EXPECT_EQ(Read(QelRMGrad(step)), (std::vector<QelByte>{200, 200}));
    EXPECT_EQ(Read(QelMorphGradientRect(step, BoxX(0, 1))),
              (std::vector<QelByte>{0, 200, 0, 0, 200, 0, 0, 200, 0}));
}

// Boxes that take every path: direct windows, log-step tables and van Herk blocks, several axes,
// off the origin (dilation only) and wider than some inputs.
const QelRect kBoxes[] = {
    {-1, -1, 0, 0, 1, 1, 0, 0},  {-3, 0, 0, 0, 4, 0, 0, 0},   {0, -5, 0, 0, 0, 2, 0, 0},
    {-2, -1, -1, 0, 1, 3, 1, 1}, {-6, -4, 0, -1, 6, 4, 1, 0}, {0, 0, -2, 0, 1, 0, 2, 0},
    {-9, -9, 0, 0, 9, 9, 0, 0},
};
const QelRect kOffOrigin[] = {{2, -3, 0, 0, 5, -1, 0, 0}, {-7, 1, 1, 0, -2, 6, 1, 0}};

template <class T>
void CheckAgainstReferences(unsigned seed) {
    for (const auto& [name, in] : morph_test::Inputs<T>(seed)) {
        SCOPED_TRACE(name);
        for (const QelRect& box : kBoxes) {
            SCOPED_TRACE(::testing::Message()
                         << box.BeginX << "," << box.BeginY << "," << box.BeginZ << ","
                         << box.BeginT << " .. " << box.EndX << "," << box.EndY << "," << box.EndZ
                         << "," << box.EndT);
            const auto e = ref::FullElement(box);
            EXPECT_TRUE(Same(QelDilate(in, box), ref::Plain(in, e, true, true)));
            EXPECT_TRUE(Same(QelErode(in, box), ref::Plain(in, e, false, true)));
            EXPECT_TRUE(Same(QelMinAdd(in, box), ref::Plain(in, e, true, false)));
            EXPECT_TRUE(Same(QelMinSub(in, box), ref::Plain(in, e, false, false)));
            EXPECT_TRUE(Same(QelDilateEx(in, box), ref::KeepingBox(in, box, true, true, true)));
            EXPECT_TRUE(Same(QelMinAddEx(in, box), ref::KeepingBox(in, box, true, false, false)));
            EXPECT_TRUE(Same(QelErodeEx(in, box), ref::KeepingBox(in, box, false, true, false)));
            EXPECT_TRUE(Same(QelMinSubEx(in, box), ref::KeepingBox(in, box, false, false, false)));
        }
        for (const QelRect& box : kOffOrigin) {
            EXPECT_TRUE(
                Same(QelDilate(in, box), ref::Plain(in, ref::FullElement(box), true, true)));
            EXPECT_TRUE(Same(QelDilateEx(in, box), ref::KeepingBox(in, box, true, true, true)));
        }
    }
}

// Every pixel type, at one thread and at eight, on both builds of the loops, against the
// per-pixel references; doubles full of ties, NaN and both zeros.
TEST(QelBoxMorphology, EqualTheReferencesForEveryTypePoolSizeAndBuild) {
    morph_test::ForEveryTypePoolSizeAndBuild(11, [](auto type, unsigned seed) {
        CheckAgainstReferences<typename decltype(type)::type>(seed);
    });
}

}  // namespace
