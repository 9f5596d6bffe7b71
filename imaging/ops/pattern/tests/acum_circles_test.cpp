#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/pattern/acum_circles.h"
#include "imaging/testing/image_test_util.h"
#include "services/platform/box.h"
#include "services/testing/captured_stdout.h"

namespace {

using qel_test::ThrownMessage;

// A vector field of zeros but at the given offsets from the centre (cx, cy), where the vector is
// the outward unit vector scaled by the value.
QelImage<QelReal> Field(const QelRect& box, int cx, int cy,
                        const std::vector<std::tuple<int, int, double>>& points) {
    QelImage<QelReal> f(box, 2, 0.0);
    for (const auto& [dx, dy, v] : points) {
        const double d = std::sqrt(double(dx * dx + dy * dy));
        f(cx + dx, cy + dy, 0, 0, 0) = v * dx / d;
        f(cx + dx, cy + dy, 0, 0, 1) = v * dy / d;
    }
    return f;
}

// The four channels at (x, y).
std::vector<double> At(const QelImage<QelReal>& centres, int x, int y) {
    return {centres(x, y, 0, 0, 0), centres(x, y, 0, 0, 1), centres(x, y, 0, 0, 2),
            centres(x, y, 0, 0, 3)};
}

QelImage<QelReal> Centres(const QelImage<QelReal>& field, double minValue, double fraction, int R1,
                          int R2, double maxDeviation) {
    QelImage<QelReal> out;
    kvtest::StdoutOf(
        [&] { out = QelAcumCirclesCenters(field, minValue, fraction, R1, R2, maxDeviation); });
    return out;
}

const QelRect kBox{0, 0, 0, 0, 40, 40, 0, 0};

TEST(AcumCircles, TheFarthestPointLeavesUntilTheRestAgree) {
    // Distances 10, 10, 10 and 14 in four sectors of 62: the mean 11 is off by 3 at 14, which
    // leaves; the rest agree exactly.
    const auto field = Field(kBox, 20, 20, {{10, 0, 1}, {0, 10, 1}, {-10, 0, 1}, {0, -14, 1}});
    KvSimpleList<QelAcumCircle> circles;
    kvtest::StdoutOf([&] { circles = QelSearchAcumCircles(field, 0.9, 0.05, 10, 14, 1.0); });
    const QelAcumCircle* found = nullptr;
    for (const QelAcumCircle& c : circles)
        if (c.x == 20 && c.y == 20) found = &c;
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->radius, 10.0);
    EXPECT_EQ(found->fraction, 3.0 / 62);
    EXPECT_EQ(found->maxDeviation, 0.0);
    EXPECT_EQ(found->meanResponse, 1.0);
    EXPECT_EQ(At(Centres(field, 0.9, 0.05, 10, 14, 1.0), 20, 20),
              (std::vector<double>{10.0, 3.0 / 62, 1.0, 0.0}));
    // Four needed: none; and where nothing is strong the channels stay 0.
    const auto strict = Centres(field, 0.9, 4.0 / 62 + 1e-9, 10, 14, 1.0);
    EXPECT_EQ(At(strict, 20, 20), (std::vector<double>{0, 0, 0, 0}));
}

TEST(AcumCircles, TheDistanceSumDropsItsFractionAtEveryStep) {
    // Two strong points at sqrt 2: the sum is trunc(1 + 1.414...) = 2, the mean 1.
    const auto field = Field(kBox, 20, 20, {{1, 1, 1}, {-1, -1, 1}});
    const auto c = At(Centres(field, 0.9, 0.34, 1, 2, 0.5), 20, 20);
    EXPECT_EQ(c[0], 1.0);
    EXPECT_EQ(c[1], 2.0 / 6);
    EXPECT_EQ(c[3], std::sqrt(2.0) - 1.0);
}

TEST(AcumCircles, SectorsOfOnePixelOfArc) {
    KvRecordingBoxHandler boxes;
    // R1 = 5: 31 sectors; the position (-5, 0) gives sector 31 by the formula and joins 30.
    const auto field = Field(kBox, 20, 20, {{-5, 0, 1}});
    EXPECT_EQ(At(Centres(field, 0.9, 0.04, 5, 8, 0.0), 20, 20),
              (std::vector<double>{5.0, 1.0 / 31, 1.0, 0.0}));
    EXPECT_TRUE(boxes.Boxes().empty());
    // Equal values in a sector: the first position in dy-then-dx order, here (5, 0) before
    // (6, 0).
    const auto equal = Field(kBox, 20, 20, {{5, 0, 1}, {6, 0, 1}});
    EXPECT_EQ(At(Centres(equal, 0.9, 0.04, 5, 8, 0.0), 20, 20)[0], 5.0);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST(AcumCircles, EmptySectorsAreReported) {
    KvRecordingBoxHandler boxes;
    // R1 = R2 = 1: four positions for six sectors; sectors 0 and 2 are empty.
    const auto field = Field(kBox, 20, 20, {{1, 0, 1}});
    EXPECT_EQ(At(Centres(field, 0.9, 0.17, 1, 1, 0.0), 20, 20),
              (std::vector<double>{1.0, 1.0 / 6, 1.0, 0.0}));
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 2u);
    for (const KvBox& box : shown) {
        EXPECT_TRUE(box.check);
        EXPECT_NE(box.text.find("circles"), std::string::npos) << box.text;
        EXPECT_NE(box.text.find("703"), std::string::npos) << box.text;
        EXPECT_NE(box.text.find("!pSectors[s].EmptyP()"), std::string::npos) << box.text;
    }
}

TEST(AcumCircles, TracesAndTheShrunkRegion) {
    KvRecordingBoxHandler boxes;
    const QelImage<QelReal> field(QelRect{0, 3, 0, 0, 6, 7, 0, 0}, 2, 0.0);
    EXPECT_EQ(kvtest::StdoutOf([&] { QelSearchAcumCircles(field, 0.5, 0.5, 1, 2, 1.0); }),
              "BARRIDO\n5 ");
    EXPECT_EQ(kvtest::StdoutOf([&] { QelAcumCirclesCenters(field, 0.5, 0.5, 1, 1, 1.0); }),
              "Buscar circulos\nBARRIDO\n4 5 6 FIN Buscar circulos\n");
    // Too small for the ring: nothing swept, an all-zero image.
    QelImage<QelReal> centres;
    EXPECT_EQ(
        kvtest::StdoutOf([&] { centres = QelAcumCirclesCenters(field, 0.5, 0.5, 1, 3, 1.0); }),
        "Buscar circulos\nBARRIDO\nFIN Buscar circulos\n");
    EXPECT_EQ(centres.GetCSz(), 4);
    const auto pixels = qel_test::Read(centres);
    EXPECT_EQ(pixels, std::vector<QelReal>(pixels.size(), 0.0));
    // A negative R2 has no ring and sweeps nothing beyond the image.
    EXPECT_EQ(kvtest::StdoutOf([&] { QelSearchAcumCircles(field, 0.5, 0.5, 1, -2, 1.0); }),
              "BARRIDO\n3 4 5 6 7 ");
}

TEST(AcumCircles, Refusals) {
    const QelImage<QelReal> one(kBox, 1, 0.0), two(kBox, 2, 0.0);
    EXPECT_EQ(ThrownMessage([&] { QelSearchAcumCircles(one, 0.5, 0.5, 5, 6, 1.0); }),
              "QelSearchAcumCircles: it only allows images with two channels");
    std::string trace;
    EXPECT_EQ(ThrownMessage([&] {
                  trace = "unset";
                  kvtest::CapturedStdout out;
                  try {
                      QelAcumCirclesCenters(one, 0.5, 0.5, 5, 6, 1.0);
                  } catch (...) {
                      trace = out.Take();
                      throw;
                  }
              }),
              "QelSearchAcumCircles: it only allows images with two channels");
    EXPECT_EQ(trace, "Buscar circulos\n");
    EXPECT_EQ(ThrownMessage([&] { QelSearchAcumCircles(two, 0.5, 0.5, 0, 6, 1.0); }),
              "QelSearchAcumCircles: R1 must be at least 1");
    // 31 sectors x 0.03 is below 1.
    EXPECT_EQ(ThrownMessage([&] { QelSearchAcumCircles(two, 0.5, 0.03, 5, 6, 1.0); }),
              "QelSearchAcumCircles: fraction too small");
}

}  // namespace
