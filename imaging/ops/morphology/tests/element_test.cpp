#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "imaging/ops/morphology/box.h"
#include "imaging/ops/morphology/element.h"
#include "imaging/ops/morphology/tests/morph_test_util.h"
#include "imaging/ops/morphology/tests/reference.h"
#include "imaging/testing/image_test_util.h"

namespace {

using morph_test::Same;
using qel_test::PoolSize;
using qel_test::Read;
using qel_test::Row;
using qel_test::ThrownMessage;

// An element over a box from its pixels in sweep order.
QelImage<QelBool> Element(const QelRect& box, const std::vector<int>& bits) {
    std::vector<unsigned char> bytes(bits.begin(), bits.end());
    return QelImage<QelBool>(box, 1, reinterpret_cast<const bool*>(bytes.data()));
}

const std::vector<QelShort> kShortRow = {5, -3, 9, 0, 7, 2, -8, 4, 1, 6};

TEST(QelElementMorphology, RegionsAndReadsOfAnElementOffTheOrigin) {
    const auto in = Row<QelShort>(kShortRow);
    const auto e = Element(QelRect{2, 0, 0, 0, 4, 0, 0, 0}, {1, 1, 1});
    const auto d = QelDilate(in, e);
    EXPECT_EQ(d.GetRoD().Rect(), (QelRect{4, 0, 0, 0, 11, 0, 0, 0}));
    std::vector<QelShort> expected;
    for (int x = 4; x <= 11; ++x)
        expected.push_back(std::max({kShortRow[x - 4], kShortRow[x - 3], kShortRow[x - 2]}));
    EXPECT_EQ(Read(d), expected);
    const auto a = QelMinAdd(in, e);
    EXPECT_EQ(a.GetRoD().Rect(), (QelRect{-2, 0, 0, 0, 5, 0, 0, 0}));
    expected.clear();
    for (int x = -2; x <= 5; ++x)
        expected.push_back(std::min({kShortRow[x + 2], kShortRow[x + 3], kShortRow[x + 4]}));
    EXPECT_EQ(Read(QelMinSub(in, e)), expected);

    // The box counts, not the true pixels: a 5 x 5 box holding a 3 x 3 square.
    std::vector<int> bits(25, 0);
    for (int y = 1; y <= 3; ++y)
        for (int x = 1; x <= 3; ++x) bits[y * 5 + x] = 1;
    const auto square5 = Element(QelRect{-2, -2, 0, 0, 2, 2, 0, 0}, bits);
    const auto img = morph_test::RandomImage<QelByte>(QelRect{0, 0, 0, 0, 9, 8, 0, 0}, 1, 3);
    const auto d5 = QelDilate(img, square5);
    EXPECT_EQ(d5.GetRoD().Rect(), (QelRect{2, 2, 0, 0, 7, 6, 0, 0}));
    EXPECT_TRUE(Same(
        d5,
        QelDilate(img, QelRect{-1, -1, 0, 0, 1, 1, 0, 0}).Cut(QelRect{2, 2, 0, 0, 7, 6, 0, 0})));
    // Wider than the input: an empty image.
    EXPECT_TRUE(QelErode(Row<QelShort>({1, 2}), e).GetRoD().EmptyP());
}

// An element far off the origin moves the region past the 32-bit range: an empty result, not
// one at wrapped coordinates.
TEST(QelElementMorphology, ElementsFarOffTheOriginGiveEmptyImages) {
    const auto in = qel_test::Image<QelShort>(QelRect{10, 0, 0, 0, 20, 0, 0, 0}, 1,
                                              std::vector<QelShort>(11, 3));
    const int hi = std::numeric_limits<int>::max();
    const QelImage<QelBool> far(QelRect{hi - 2, 0, 0, 0, hi, 0, 0, 0}, 1, true);
    EXPECT_TRUE(QelDilate(in, far).GetRoD().EmptyP());
    const QelImage<QelBool> farLeft(QelRect{-hi, 0, 0, 0, 2 - hi, 0, 0, 0}, 1, true);
    EXPECT_TRUE(QelMinSub(in, farLeft).GetRoD().EmptyP());
    // The region-keeping forms read nothing there: the start value.
    EXPECT_EQ(Read(QelDilateEx(in, far)), std::vector<QelShort>(11, 3));
}

TEST(QelElementMorphology, ChecksAndTheirMessages) {
    const auto in = Row<QelByte>({1, 2, 3});
    const QelImage<QelBool> two(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, 2, true);
    const QelImage<QelBool> none(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, 1, false);
    EXPECT_EQ(ThrownMessage([&] { QelDilate(in, two); }),
              "QelDilate: Multichannel structuring elements are not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelMinSub(in, two); }),
              "QelMinSub: Multichannel structuring elements are not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelErodeEx(in, two); }),
              "QelErodeEx: Multichannel structuring elements are not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelErodeCoordsEx(in, two); }),
              "QelErodeCoordsEx: Multichannel structuring elements are not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelErode(in, none); }),
              "QelDisplacementArray::SymmetricFromNonZeroPixels Un elemento estructurante ha de "
              "tener como mínimo un pixel");
    EXPECT_EQ(ThrownMessage([&] { QelMinAdd(in, none); }),
              "QelDisplacementArray::FromNonZeroPixels Un elemento estructurante ha de tener como "
              "mínimo un pixel");
    // The element's check comes before the input's channels.
    const QelImage<QelByte> rgb(QelRect{0, 0, 0, 0, 2, 0, 0, 0}, 3, QelByte{1});
    EXPECT_EQ(ThrownMessage([&] { QelDilateCoordsEx(rgb, two); }),
              "QelDilateCoordsEx: Multichannel structuring elements are not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelDilateCoordsEx(rgb, none); }),
              "QelDilateCoordsEx: It only allows monochannel images");

    // Region-keeping forms: no true pixel gives the start value everywhere; with an empty input
    // the start cannot be taken.
    EXPECT_EQ(Read(QelDilateEx(in, none)), (std::vector<QelByte>{1, 1, 1}));
    EXPECT_EQ(Read(QelMinSubEx(in, none)), (std::vector<QelByte>{3, 3, 3}));
    EXPECT_EQ(ThrownMessage([&] { QelErodeEx(QelImage<QelByte>(), none); }),
              "QelMax:Valor indefinido por imagen vacia");
    const QelImage<QelBool> origin(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, 1, true);
    EXPECT_TRUE(QelDilateEx(QelImage<QelByte>(), origin).GetRoD().EmptyP());
}

TEST(QelElementMorphology, RegionKeepingEdges) {
    // One true pixel at (1, 0): image(p - 1), the first column the input's minimum (the
    // erosion's maximum); the addition the other way round.
    const auto in = qel_test::Image<QelLong>(4, 2, 1, {4, 8, -2, 6, 3, 1, 9, 5});
    const auto e = Element(QelRect{1, 0, 0, 0, 1, 0, 0, 0}, {1});
    EXPECT_EQ(Read(QelDilateEx(in, e)), (std::vector<QelLong>{-2, 4, 8, -2, -2, 3, 1, 9}));
    EXPECT_EQ(Read(QelErodeEx(in, e)), (std::vector<QelLong>{9, 4, 8, -2, 9, 3, 1, 9}));
    EXPECT_EQ(Read(QelMinAddEx(in, e)), (std::vector<QelLong>{8, -2, 6, -2, 1, 9, 5, -2}));
    EXPECT_EQ(QelDilateEx(in, e).GetRoD().Get(), in.GetRoD().Get());
    // Three channels: one start value for all of them.
    const auto rgb = qel_test::Image<QelByte>(2, 1, 3, {10, 20, 30, 40, 50, 60});
    EXPECT_EQ(Read(QelDilateEx(rgb, e)), (std::vector<QelByte>{10, 10, 10, 30, 10, 50}));
}

TEST(QelElementMorphology, SourceCoordinates) {
    // A 3 x 3 element holding its origin, 0 everywhere but 5 at M = (3, 2): the nine pixels
    // around M get M's coordinates, the others their own.
    std::vector<QelShort> px(7 * 5, 0);
    px[2 * 7 + 3] = 5;
    const auto in = qel_test::Image<QelShort>(7, 5, 1, px, 0, 10);
    const QelImage<QelBool> square(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 1, true);
    const auto c = QelDilateCoordsEx(in, square);
    EXPECT_EQ(c.GetCSz(), 4);
    EXPECT_EQ(c.GetRoD().Rect(), in.GetRoD().Rect());
    for (int y = 10; y < 15; ++y)
        for (int x = 0; x < 7; ++x) {
            const bool near = std::abs(x - 3) <= 1 && std::abs(y - 12) <= 1;
            EXPECT_EQ(c(x, y, 0, 0, 0), near ? 3 : x);
            EXPECT_EQ(c(x, y, 0, 0, 1), near ? 12 : y);
            EXPECT_EQ(c(x, y, 0, 0, 2), 0);
            EXPECT_EQ(c(x, y, 0, 0, 3), 0);
        }
    // The erosion's NaN wins, and so does every value after it; the dilation's never does.
    const double nan = qel_test::NaN;
    const auto r = Row<QelReal>({2.0, nan, 1.0});
    const auto right = Element(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, {1, 0, 1});
    const auto ce = QelErodeCoordsEx(r, right);
    EXPECT_EQ((std::vector<QelLong>{ce(0, 0, 0, 0, 0), ce(1, 0, 0, 0, 0), ce(2, 0, 0, 0, 0)}),
              (std::vector<QelLong>{1, 2, 1}));
    const auto cd = QelDilateCoordsEx(r, right);
    EXPECT_EQ((std::vector<QelLong>{cd(0, 0, 0, 0, 0), cd(1, 0, 0, 0, 0), cd(2, 0, 0, 0, 0)}),
              (std::vector<QelLong>{0, 0, 2}));
}

// The counting classes write 0 or 1 for bool; the direct ones the stored byte's extreme. Which
// class runs: more than twice as many true pixels as runs along x.
TEST(QelElementMorphology, CountingOrDirectClassForBool) {
    std::vector<unsigned char> bytes(5 * 5, 0);
    bytes[2 * 5 + 2] = 2;  // a stray byte standing for true
    const QelImage<QelBool> in(QelRect{0, 0, 0, 0, 4, 4, 0, 0}, 1,
                               reinterpret_cast<const bool*>(bytes.data()));
    struct Case {
        const char* name;
        QelImage<QelBool> element;
        unsigned char dilated;  // at the centre
    };
    const Case cases[] = {
        {"3 x 3 square (9 > 2 x 3)", QelImage<QelBool>(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 1, true),
         1},
        {"row of three (3 > 2 x 1)", QelImage<QelBool>(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, 1, true),
         1},
        {"plus (5 <= 2 x 3)",
         Element(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, {0, 1, 0, 1, 1, 1, 0, 1, 0}), 2},
        {"column of three (3 <= 2 x 3)",
         QelImage<QelBool>(QelRect{0, -1, 0, 0, 0, 1, 0, 0}, 1, true), 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const auto d = QelDilate(in, k.element);
        EXPECT_EQ(reinterpret_cast<const unsigned char&>(d(2, 2, 0, 0, 0)), k.dilated);
    }
}

// Elements that take every path: squares and discs (tall stacks), sparse rows of several runs,
// off the origin, over z and t, and a box larger than its true pixels.
std::vector<QelImage<QelBool>> Elements() {
    std::vector<QelImage<QelBool>> out;
    out.push_back(QelImage<QelBool>(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 1, true));
    out.push_back(QelImage<QelBool>(QelRect{-3, -3, 0, 0, 3, 3, 0, 0}, 1, true));
    std::vector<int> disc;
    for (int y = -4; y <= 4; ++y)
        for (int x = -4; x <= 4; ++x) disc.push_back(x * x + y * y <= 18);
    out.push_back(Element(QelRect{-4, -4, 0, 0, 4, 4, 0, 0}, disc));
    std::mt19937 gen(5);
    std::vector<int> sparse(8 * 6);
    for (int& b : sparse) b = gen() % 3 == 0;
    sparse[0] = 1;
    out.push_back(Element(QelRect{-2, -1, 0, 0, 5, 4, 0, 0}, sparse));
    out.push_back(
        Element(QelRect{2, -5, 0, 0, 6, -3, 0, 0}, {0, 1, 1, 1, 0, 0, 1, 1, 1, 0, 1, 1, 1, 1, 1}));
    std::vector<int> cube(3 * 3 * 3 * 2, 0);
    for (int i = 0; i < int(cube.size()); ++i) cube[i] = i % 4 != 1;
    out.push_back(Element(QelRect{-1, -1, -1, 0, 1, 1, 1, 1}, cube));
    std::vector<int> framed(7 * 5, 0);
    for (int y = 1; y <= 3; ++y)
        for (int x = 2; x <= 5; ++x) framed[y * 7 + x] = 1;
    out.push_back(Element(QelRect{-3, -2, 0, 0, 3, 2, 0, 0}, framed));
    return out;
}

// More than twice as many true pixels as runs.
bool Counts(const QelImage<QelBool>& e) {
    const auto shifts = ref::Shifts(e);
    std::size_t runs = 0;
    for (std::size_t i = 0; i < shifts.size(); ++i)
        if (i == 0 || shifts[i].x != shifts[i - 1].x + 1 || shifts[i].y != shifts[i - 1].y ||
            shifts[i].z != shifts[i - 1].z || shifts[i].t != shifts[i - 1].t)
            ++runs;
    return shifts.size() > 2 * runs;
}

template <class T>
void CheckElementAgainstReferences(unsigned seed) {
    const auto elements = Elements();
    for (const auto& [name, in] : morph_test::Inputs<T>(seed)) {
        SCOPED_TRACE(name);
        for (std::size_t k = 0; k < elements.size(); ++k) {
            SCOPED_TRACE(k);
            const auto& e = elements[k];
            const bool normalise = std::is_same_v<T, QelBool> && Counts(e);
            EXPECT_TRUE(Same(QelDilate(in, e), ref::Plain(in, e, true, true, normalise)));
            EXPECT_TRUE(Same(QelErode(in, e), ref::Plain(in, e, false, true, normalise)));
            EXPECT_TRUE(Same(QelMinAdd(in, e), ref::Plain(in, e, true, false, normalise)));
            EXPECT_TRUE(Same(QelMinSub(in, e), ref::Plain(in, e, false, false, normalise)));
            EXPECT_TRUE(Same(QelDilateEx(in, e), ref::Keeping(in, e, true, true)));
            EXPECT_TRUE(Same(QelErodeEx(in, e), ref::Keeping(in, e, false, true)));
            EXPECT_TRUE(Same(QelMinAddEx(in, e), ref::Keeping(in, e, true, false)));
            EXPECT_TRUE(Same(QelMinSubEx(in, e), ref::Keeping(in, e, false, false)));
            if (in.GetCSz() == 1) {
                EXPECT_TRUE(Same(QelDilateCoordsEx(in, e), ref::Coords(in, e, true)));
                EXPECT_TRUE(Same(QelErodeCoordsEx(in, e), ref::Coords(in, e, false)));
            }
        }
    }
}

// Every pixel type, at one thread and at eight, on both builds of the loops, against the
// per-pixel references; doubles full of ties, NaN and both zeros.
TEST(QelElementMorphology, EqualTheReferencesForEveryTypePoolSizeAndBuild) {
    morph_test::ForEveryTypePoolSizeAndBuild(21, [](auto type, unsigned seed) {
        CheckElementAgainstReferences<typename decltype(type)::type>(seed);
    });
}

// A box and the element image of the same full rectangle give the same bits: the plain forms
// also with NaN and both zeros (the same scan rule), the region-keeping ones where values are
// all distinct or integers (their folds meet the pixel's own value first by an element, last
// by a box's passes).
TEST(QelElementMorphology, FullRectanglesEqualTheBoxForms) {
    const QelRect boxes[] = {{-1, -1, 0, 0, 1, 1, 0, 0}, {-2, -3, 0, 0, 4, 2, 0, 0}};
    for (const QelRect& box : boxes) {
        const auto e = ref::FullElement(box);
        for (const auto& [name, in] : morph_test::Inputs<QelReal>(31)) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(Same(QelDilate(in, e), QelDilate(in, box)));
            EXPECT_TRUE(Same(QelMinSub(in, e), QelMinSub(in, box)));
        }
        for (const auto& [name, in] : morph_test::Inputs<QelShort>(32)) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(Same(QelDilateEx(in, e), QelDilateEx(in, box)));
            EXPECT_TRUE(Same(QelMinSubEx(in, e), QelMinSubEx(in, box)));
        }
    }
}

}  // namespace
