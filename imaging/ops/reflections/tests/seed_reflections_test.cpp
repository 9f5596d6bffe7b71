/*
 * Tests the seed-based reflection routines, QelReflectionsGrowing10, QelMinMaxGradient and the
 * local sorts. Most tests compare label rasters and printed text with the plain reference in
 * qel_test::seed_flood over random pictures. Hand-made cases cover refusals, empty images, extra
 * channels, scratch-array reports, memory release and the frame values written around the region.
 * DistinctSeedPictures supplies pictures whose regional maxima differ in value, except within one
 * plateau, so seed order is fixed and outputs can be compared exactly.
 */
#include "imaging/ops/reflections/seed_reflections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/ops/reflections/local_sort.h"
#include "imaging/testing/image_test_util.h"
#include "imaging/testing/seed_flood_reference.h"
#include "services/kernel/memory.h"
#include "services/platform/box.h"
#include "services/testing/captured_stdout.h"

namespace {
namespace seed_reflections_test {

using qel_test::Image;
using qel_test::Read;
namespace ref = qel_test::seed_flood;

// Builds a one-channel w x h byte picture from row-major values.
QelImage<QelByte> Bytes(int w, int h, const std::vector<int>& v) {
    return Image<QelByte>(w, h, 1, qel_test::Pixels<QelByte>(v.begin(), v.end()));
}
std::vector<int> Ints(const QelImage<QelLong>& lab) {
    const auto p = Read(lab);
    return std::vector<int>(p.begin(), p.end());
}

// No region pixel holds a queued or member mark, and every frame cell of the label raster holds
// frame (the region is a w x h box at the origin, possibly shrunk by b).
void ExpectFrame(const QelImage<QelLong>& lab, int w, int h, int b, QelLong frame,
                 bool labels = true) {
    // With labels set, no region pixel may be negative. QelMinMaxGradient heights can be negative,
    // so that test passes false.
    if (labels) {
        for (int v : Ints(lab)) EXPECT_GE(v, 0);
    }
    // Walks the box from b - 1 to w - b and checks only the ring outside the region. For example,
    // with w = 3, h = 1 and b = 0, it checks x from -1 to 3 and y from -1 to 1, minus the three
    // image pixels.
    for (int y = b - 1; y <= h - b; ++y)
        for (int x = b - 1; x <= w - b; ++x) {
            const bool inside = x >= b && y >= b && x < w - b && y < h - b;
            if (!inside) {
                EXPECT_EQ(lab(x, y, 0, 0, 0), frame) << x << "," << y;
            }
        }
}

// On {9, 5, 7}, wide limits give one region. maxSeedDiff 3 sends 5 to 7's label, since the
// difference is 2 against 4. maxStep -1 lets nothing join, so 5 stays 0 between seeds 9 and 7.
TEST(QelReflectionsGrowing10, StepAndSeedDifferenceOnARow) {
    struct Case {
        double maxStep, maxSeedDiff;
        std::vector<int> labels;
    };
    for (const Case& c :
         {Case{10, 10, {1, 1, 1}}, Case{10, 3, {1, 2, 2}}, Case{-1, 10, {1, 0, 2}}}) {
        const QelImage<QelLong> lab =
            QelReflectionsGrowing10(Bytes(3, 1, {9, 5, 7}), c.maxStep, c.maxSeedDiff, 0);
        EXPECT_EQ(Ints(lab), c.labels) << c.maxStep << " " << c.maxSeedDiff;
        ExpectFrame(lab, 3, 1, 0, -100);
    }
}

// The refusal must come before any lasting allocation, so memory in use is unchanged.
TEST(QelReflectionsGrowing10, RefusesSeveralChannels) {
    const auto before = KvGetMemSz();
    EXPECT_EQ(ThrownMessage([] {
                  QelReflectionsGrowing10(Image<QelByte>(2, 1, 2, {1, 2, 3, 4}), 1, 1, 0);
              }),
              "QelReflectionsGrowing10 don't accept multichannel images");
    EXPECT_EQ(KvGetMemSz(), before);
}

// Empty pictures are refused with the framed-raster message or the local sort's start-pixel
// message.
TEST(SeedReflections, EmptyImagesAndFurtherChannels) {
    const QelImage<QelByte> empty;
    const std::string framed =
        "QelRaster: It is not allowed create a framed raster with an empty RoD";
    EXPECT_EQ(ThrownMessage([&] { QelReflections2(empty, 1, 5); }), framed);
    EXPECT_EQ(ThrownMessage([&] { QelReflections6(empty, 1, 0, 5); }), framed);
    EXPECT_EQ(ThrownMessage([&] { QelMinMaxGradient(empty, 5); }), framed);
    EXPECT_EQ(ThrownMessage([&] { QelLocalSort(empty, 0, 0, 1); }),
              "QelLocalSort: Start pixel (0,0) out of image");
    // Only channel 0 is read (and, by the local sorts, written).
    const std::vector<int> first{1, 2, 3, 2, 1, 2, 5, 6, 5, 2, 3, 6, 9, 6, 3, 2, 5, 6, 5, 2};
    std::vector<int> both = first;
    for (int v : first) both.push_back(60 - v);
    const QelImage<QelByte> two =
        Image<QelByte>(5, 4, 2, qel_test::Pixels<QelByte>(both.begin(), both.end()));
    // Channel 1 is 60 minus channel 0. Identical results with and without it show that channel 1
    // plays no part.
    EXPECT_EQ(Ints(QelReflections9(two, 1, 0, 6)),
              Ints(QelReflections9(Bytes(5, 4, first), 1, 0, 6)));
    EXPECT_EQ(Ints(QelMinMaxGradient(two, 6)), Ints(QelMinMaxGradient(Bytes(5, 4, first), 6)));
    // Three steps of the local sort clear three pixels of channel 0 and leave all twenty of
    // channel 1 as they were.
    QelImage<QelByte> copy = QelCopy(two);
    QelLocalSort(copy, 2, 2, 3);
    const auto after = Read(copy);
    EXPECT_EQ(std::vector<int>(after.begin() + 20, after.end()),
              std::vector<int>(both.begin() + 20, both.end()));
    EXPECT_EQ(std::count(after.begin(), after.begin() + 20, 0), 3);
}

TEST(QelReflections, NothingTakenPrintsOneRejectionPerSeedPixel) {
    // Two seed pixels above 50 (a plateau of two), one below.
    const QelImage<QelByte> img = Bytes(5, 1, {90, 90, 10, 40, 3});
    kvtest::CapturedStdout out;
    const QelImage<QelLong> lab = QelReflections(img, 10, 0);
    EXPECT_EQ(out.Take(), "No reflejo por 0 0\nNo reflejo por 0 0\n");
    // Nothing is labelled, and the frame around the raster is -1.
    EXPECT_EQ(Ints(lab), std::vector<int>(5, 0));
    ExpectFrame(lab, 5, 1, 0, -1);
}

// A 3x3 block of 200 in a field of 20 becomes label 1 exactly, with nothing printed.
TEST(QelReflections, BrightBlockIsCutAtItsRim) {
    std::vector<int> v(25, 20);
    for (int y = 1; y <= 3; ++y)
        for (int x = 1; x <= 3; ++x) v[y * 5 + x] = 200;
    kvtest::CapturedStdout out;
    const QelImage<QelLong> lab = QelReflections(Bytes(5, 5, v), 100, 100);
    EXPECT_EQ(out.Take(), "");
    std::vector<int> expected(25, 0);
    for (int i = 0; i < 25; ++i) expected[i] = v[i] == 200 ? 1 : 0;
    EXPECT_EQ(Ints(lab), expected);
}

// Row 0 of the record holds the greys in the order the flood takes them, 1, 9, 6, 4, 3, 2. Its RoD
// spans x 0 to 5 for six steps.
TEST(QelLocalSort, RecordsTheFloodAndClearsTheTakenPixels) {
    QelImage<QelByte> img = Bytes(3, 2, {1, 2, 3, 4, 9, 6});
    const QelImage<QelLong> rec = QelLocalSort(img, 0, 0, 6);
    EXPECT_EQ(qel_test::Bounds(rec.GetRoD()), (std::vector<int>{0, 0, 0, 0, 5, 1, 0, 0}));
    EXPECT_EQ(Ints(rec), (std::vector<int>{1, 9, 6, 4, 3, 2, 8, 0, 3, 5, 6, 7}));
    // Every taken pixel is set to 0 in the input, and here all six are taken.
    EXPECT_EQ(Ints(QelImage<QelLong>(img)), std::vector<int>(6, 0));

    // Doubles: row 1 is the mean contrast of the queue after each step (none left: NaN).
    QelImage<QelByte> again = Bytes(3, 2, {1, 2, 3, 4, 9, 6});
    const auto rec2 = Read(QelLocalSort2(again, 0, 0, 7));
    // Queue after step 0: 2 (7), 4 (5), 9 (0) -> 12/3; step 1: 2, 4, 3, 6 -> 21/4; ...
    const std::vector<double> expected{
        1, 9, 6, 4, 3, 2, 0, 4, 21.0 / 4, 18.0 / 3, 13.0 / 2, 7, qel_test::NaN, 0};
    ASSERT_EQ(rec2.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (std::isnan(expected[i]))
            EXPECT_TRUE(std::isnan(rec2[i])) << i;
        else
            EXPECT_EQ(rec2[i], expected[i]) << i;
}

// On a flat picture, row 1 of the record stays 0 and the taken pixels are the start followed by
// its neighbours.
TEST(QelLocalSort, ConstantImageIsBreadthFirstWithoutContrast) {
    QelImage<QelByte> img = Bytes(4, 3, std::vector<int>(12, 77));
    EXPECT_EQ(Ints(QelLocalSort(img, 1, 1, 5)),
              (std::vector<int>{77, 77, 77, 77, 77, 0, 0, 0, 0, 0}));
    // The first five pixels of the flood from (1, 1): itself, then its neighbours in order.
    EXPECT_EQ(Ints(QelImage<QelLong>(img)),
              (std::vector<int>{0, 0, 0, 77, 0, 0, 77, 77, 77, 77, 77, 77}));
}

// A start off the picture is refused. Zero steps give an empty record and leave the picture
// unchanged.
TEST(QelLocalSort, RefusesAStartOutsideTheImageAndNoStepLeavesItAlone) {
    QelImage<QelByte> img = Bytes(3, 2, {1, 2, 3, 4, 9, 6});
    EXPECT_EQ(ThrownMessage([&] { QelLocalSort(img, 3, 0, 2); }),
              "QelLocalSort: Start pixel (3,0) out of image");
    EXPECT_EQ(ThrownMessage([&] { QelLocalSort2(img, 0, -1, 2); }),
              "QelLocalSort2: Start pixel (0,-1) out of image");
    EXPECT_EQ(Ints(QelLocalSort(img, 1, 1, 0)), std::vector<int>{});
    EXPECT_EQ(Ints(QelImage<QelLong>(img)), (std::vector<int>{1, 2, 3, 4, 9, 6}));
    // Columns after the flood ran dry stay 0.
    EXPECT_EQ(Ints(QelLocalSort(Bytes(1, 1, {5}), 0, 0, 3)), (std::vector<int>{5, 0, 0, 0, 0, 0}));
}

// Random small images whose regional maxima all differ in value, so that the seed order is
// fixed; each export beside the plain reference.
struct RandomPicture {
    int w, h;
    std::vector<int> grey;
};
// Draws pictures 4 to 9 pixels wide and 3 to 8 high, with greys below top. It discards any picture
// with a repeated maximum value or fewer than two maxima, until count are kept.
std::vector<RandomPicture> DistinctSeedPictures(int count, int top, unsigned seed) {
    std::vector<RandomPicture> out;
    std::mt19937 rng(seed);
    while (int(out.size()) < count) {
        RandomPicture p{int(4 + rng() % 6), int(3 + rng() % 6), {}};
        for (int i = 0; i < p.w * p.h; ++i) p.grey.push_back(int(rng() % top));
        ref::Flood f(p.w, p.h, p.grey, -100);
        std::set<int> values;
        std::vector<int> maxima = f.Maxima();
        bool distinct = true;
        for (int c : maxima) {
            // Plateau pixels share a value: count each plateau once by its first pixel.
            distinct = distinct && (values.insert(f.Grey(c)).second || [&] {
                           for (int d : maxima)
                               if (d != c && f.Grey(d) == f.Grey(c)) {
                                   const int dx = std::abs(f.X(d) - f.X(c)),
                                             dy = std::abs(f.Y(d) - f.Y(c));
                                   if (dx <= 1 && dy <= 1) return true;
                               }
                           return false;
                       }());
        }
        if (distinct && maxima.size() > 1) out.push_back(p);
    }
    return out;
}

// Compares QelReflections with the reference on 40 pictures, for maxDrop 20 and 60 and maxSize 6
// and 40.
TEST(QelReflections, MatchesThePlainReference) {
    int accepted = 0, rejected = 0;
    for (const RandomPicture& p : DistinctSeedPictures(40, 180, 14))
        for (int maxDrop : {20, 60})
            for (int maxSize : {6, 40}) {
                std::ostringstream expectedOut;
                const std::vector<int> expected =
                    ref::Reflections(p.w, p.h, p.grey, maxDrop, maxSize, expectedOut);
                kvtest::CapturedStdout out;
                const QelImage<QelLong> lab =
                    QelReflections(Bytes(p.w, p.h, p.grey), maxDrop, maxSize);
                const std::string printed = out.Take();
                EXPECT_EQ(printed, expectedOut.str());
                EXPECT_EQ(Ints(lab), expected);
                ExpectFrame(lab, p.w, p.h, 0, -1);
                for (int v : expected) accepted += v > 0;
                // Counts printed characters, so the threshold only shows that rejections are
                // printed.
                rejected += printed.size();
            }
    EXPECT_GT(accepted, 50);
    EXPECT_GT(rejected, 50);
}

TEST(SeedReflections, BestPointGrowthsMatchThePlainReference) {
    struct Case {
        ref::Op op;
        // QelReflections2 takes no minDiff, so its lambdas drop that argument to fit the shared
        // signature.
        std::function<QelImage<QelLong>(const QelImage<QelByte>&, double, double, int)> f;
        double minimum, minDiff;
        int maxSize;
    };
    const std::vector<Case> cases{
        {ref::Op::R2, [](auto& i, double a, double, int n) { return QelReflections2(i, a, n); }, 5,
         0, 30},
        {ref::Op::R2, [](auto& i, double a, double, int n) { return QelReflections2(i, a, n); }, 0,
         0, 4},
        {ref::Op::R3, QelReflections3, 5, 2, 30},
        {ref::Op::R3, QelReflections3, 1, -100, 12},
        {ref::Op::R4, QelReflections4, 3, 1, 30},
        {ref::Op::R4, QelReflections4, 0, -5, 8},
        {ref::Op::R4, QelReflections4, 1e9, -1e9, 20},  // never accepts: every seed grows
        {ref::Op::R5, QelReflections5, 4, 1, 30},
        {ref::Op::R5, QelReflections5, 0, -50, 60},
    };
    // Nine peaks of distinct height first: the step rule traces its eighth seed when it grows.
    std::vector<RandomPicture> pictures{{18, 2, {}}};
    // Odd x holds 0. At even x, row 0 holds 5x and row 1 holds 5x + 3, so row 1's nine pixels 3,
    // 13, ..., 83 are the peaks. For example, x = 4 gives 20 and 23.
    for (int i = 0; i < 36; ++i)
        pictures[0].grey.push_back(i % 2 ? 0 : 5 * (i % 18) + 3 * (i / 18));
    for (const RandomPicture& p : DistinctSeedPictures(40, 60, 11)) pictures.push_back(p);
    int accepted = 0;
    for (const RandomPicture& p : pictures) {
        for (const Case& c : cases) {
            std::ostringstream expectedOut;
            const std::vector<int> expected = ref::BestPoint(p.w, p.h, p.grey, c.op, c.minimum,
                                                             c.minDiff, c.maxSize, expectedOut);
            kvtest::CapturedStdout out;
            const QelImage<QelLong> lab =
                c.f(Bytes(p.w, p.h, p.grey), c.minimum, c.minDiff, c.maxSize);
            const std::string printed = out.Take();
            EXPECT_EQ(printed, expectedOut.str()) << int(c.op);
            // Minimum 1e9 accepts no seed, so the eighth seed grows and its trace "(7->" is
            // printed.
            if (&p == &pictures[0] && c.minimum == 1e9) {
                EXPECT_NE(printed.find("(7->"), std::string::npos) << printed;
            }
            EXPECT_EQ(Ints(lab), expected) << int(c.op);
            // R2 and R3 frame the raster with -1, and the other variants with -100.
            ExpectFrame(lab, p.w, p.h, 0, c.op == ref::Op::R2 || c.op == ref::Op::R3 ? -1 : -100);
            for (int v : expected) accepted += v > 0;
        }
    }
    EXPECT_GT(accepted, 100);  // the cases do accept regions
}

TEST(SeedReflections, FullSizeGrowthsAndRegionGrowingMatchThePlainReference) {
    using F = QelImage<QelLong> (*)(const QelImage<QelByte>&, double, double, int);
    struct Case {
        ref::Op op;
        F f;
        double minimum;
        int maxSize;
    };
    const std::vector<Case> cases{
        {ref::Op::R6, QelReflections6, 3, 10}, {ref::Op::R6, QelReflections6, 0, 40},
        {ref::Op::R7, QelReflections7, 4, 10}, {ref::Op::R7, QelReflections7, 8, 40},
        {ref::Op::R8, QelReflections8, 3, 10}, {ref::Op::R8, QelReflections8, 5, 40},
        {ref::Op::R9, QelReflections9, 2, 10}, {ref::Op::R9, QelReflections9, -1, 40},
    };
    KvRecordingBoxHandler boxes;
    int accepted = 0;
    for (const RandomPicture& p : DistinctSeedPictures(40, 60, 12)) {
        for (const Case& c : cases) {
            // All variants but R9 leave the outer ring at the frame value, so the check moves one
            // pixel in.
            const bool shrink = c.op != ref::Op::R9;
            const std::vector<int> expected =
                ref::FullSize(p.w, p.h, p.grey, c.op, c.minimum, c.maxSize);
            QelImage<QelLong> lab;
            // These variants print nothing for these inputs.
            EXPECT_EQ(kvtest::StdoutOf(
                          [&] { lab = c.f(Bytes(p.w, p.h, p.grey), c.minimum, 0, c.maxSize); }),
                      "");
            EXPECT_EQ(Ints(lab), expected) << int(c.op);
            ExpectFrame(lab, p.w, p.h, shrink ? 1 : 0, -100);
            for (int v : expected) accepted += v > 0;
        }
        // The seed difference 2 * step + 5 follows the step: for example, 11 for step 3 and 3 for
        // step -1.
        for (double step : {-1.0, 3.0, 9.0})
            EXPECT_EQ(Ints(QelReflectionsGrowing10(Bytes(p.w, p.h, p.grey), step, 2 * step + 5, 0)),
                      ref::Growing10(p.w, p.h, p.grey, step, 2 * step + 5));
    }
    EXPECT_GT(accepted, 100);
}

TEST(QelMinMaxGradient, PaintsHeightsAsThePlainReference) {
    std::set<int> values;
    for (const RandomPicture& p : DistinctSeedPictures(40, 60, 13))
        for (int maxSize : {0, 1, 5, 25}) {
            const QelImage<QelLong> lab = QelMinMaxGradient(Bytes(p.w, p.h, p.grey), maxSize);
            const std::vector<int> expected = ref::MinMaxGradient(p.w, p.h, p.grey, maxSize);
            EXPECT_EQ(Ints(lab), expected) << maxSize;
            // A maxSize of 0 or less paints nothing: all heights are 0.
            if (maxSize <= 0) {
                EXPECT_EQ(expected, std::vector<int>(expected.size(), 0));
            }
            ExpectFrame(lab, p.w, p.h, 0, -100, false);
            values.insert(expected.begin(), expected.end());
        }
    // Heights above, at and below the ground all occur.
    EXPECT_GT(*values.rbegin(), 0);
    EXPECT_LT(*values.begin(), 0);
}

// With maxSize 1, more than 2 pixels in the queue overflows the scratch array. The report appears
// as one box, yet the labels still match the reference.
TEST(QelReflections8, AQueueBeyondTheScratchArrayIsReportedOnceAndMeasuredWhole) {
    // A single peak: after its first step 8 pixels are queued, more than 2 x maxSize = 2.
    const std::vector<int> v{1, 2, 3, 2, 1, 2, 5, 6, 5, 2, 3, 6, 9,
                             6, 3, 2, 5, 6, 5, 2, 1, 2, 3, 2, 1};
    KvRecordingBoxHandler boxes;
    const QelImage<QelLong> lab = QelReflections8(Bytes(5, 5, v), 0, 0, 1);
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].text.find("p-pArray<size*2"), std::string::npos) << shown[0].text;
    EXPECT_NE(shown[0].text.find("reflectionsseed"), std::string::npos) << shown[0].text;
    EXPECT_NE(shown[0].text.find("1608"), std::string::npos) << shown[0].text;
    EXPECT_EQ(Ints(lab), ref::FullSize(5, 5, v, ref::Op::R8, 0, 1));
}

// Each export runs with maxSize 0, 3 and 300. Boxes and stdout are captured so their output does
// not show during the test.
TEST(SeedReflections, EveryExportReturnsItsMemory) {
    const std::vector<int> v{1, 2, 3, 2, 1, 2, 5, 6, 5, 2, 3, 6, 9,
                             6, 3, 2, 5, 6, 5, 2, 1, 2, 3, 2, 1};
    const QelImage<QelByte> img = Bytes(5, 5, v);
    const auto before = KvGetMemSz();
    KvRecordingBoxHandler boxes;
    kvtest::CapturedStdout out;
    for (int n : {0, 3, 300}) {
        QelReflections(img, 2, n);
        QelReflections2(img, 1, n);
        QelReflections5(img, 1, 0, n);
        QelReflections8(img, 1, 0, n);
        QelReflections9(img, 1, 0, n);
        QelMinMaxGradient(img, n);
        QelReflectionsGrowing10(img, 2, 5, n);
    }
    EXPECT_EQ(KvGetMemSz(), before);
}

}  // namespace seed_reflections_test
}  // namespace
