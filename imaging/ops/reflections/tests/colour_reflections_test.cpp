#include "imaging/ops/reflections/colour_reflections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "imaging/ops/reflections/seed_heap_growth.h"
#include "imaging/testing/image_test_util.h"
#include "imaging/testing/recording_display_server.h"
#include "services/book/kvdisplay.h"
#include "services/kernel/display_link.h"
#include "services/platform/box.h"
#include "services/testing/captured_stdout.h"
#include "services/testing/thrown_message.h"

namespace {

using qel_test::Image;
using qel_test::Read;

// A w x h colour image from one grey value per pixel (R = G = B), or from RGB triples.
QelImage<QelByte> Grey3(int w, int h, const std::vector<int>& v) {
    std::vector<QelByte> p;
    for (int c = 0; c < 3; ++c)
        for (int g : v) p.push_back(QelByte(g));
    return Image<QelByte>(w, h, 3, p);
}
std::vector<int> Ints(const QelImage<QelLong>& lab) {
    const auto p = Read(lab);
    return std::vector<int>(p.begin(), p.end());
}
std::vector<double> Column(const QelImage<QelReal>& t, int x) {
    std::vector<double> v;
    for (int y = 0; y < 21; ++y) v.push_back(t(x, y, 0, 0, 0));
    return v;
}

QelRect Box(const QelImage<QelReal>& t) {
    const QelRoDRef& r = t.GetRoD();
    return {r.BeginX(), r.BeginY(), r.BeginZ(), r.BeginT(), r.EndX(), r.EndY(), r.EndZ(), r.EndT()};
}

struct Result {
    QelImage<QelLong> labels;
    QelImage<QelReal> table;
    std::string printed;
};
Result Reflect(const QelImage<QelByte>& img, int maxSize, int threshold, double ratio,
               QelLong debug = 0) {
    Result r;
    r.printed = kvtest::StdoutOf([&] {
        r.labels = QelSeedReflections14(img, r.table, maxSize, QelByte(threshold), ratio, debug);
    });
    return r;
}

const double Root3 = std::sqrt(3.0);

TEST(SeedReflections14, GreyRowKeepsTwoRegionsWithTheirRecords) {
    const Result r = Reflect(Grey3(7, 1, {250, 246, 120, 180, 185, 190, 60}), 10, 40, 0.7);
    EXPECT_EQ(Ints(r.labels), (std::vector<int>{1, 1, 2, 2, 2, 2, 0}));
    EXPECT_EQ(r.printed, "");
    for (int x = -1; x <= 7; ++x) {
        EXPECT_EQ(r.labels(x, -1, 0, 0, 0), -1);
        EXPECT_EQ(r.labels(x, 1, 0, 0, 0), -1);
    }
    EXPECT_EQ(Box(r.table), (QelRect{0, 0, 0, 0, 1, 20, 0, 0}));
    const std::vector<double> one = Column(r.table, 0), two = Column(r.table, 1);
    const double measure = (250 - 190) * Root3;
    const std::vector<double> head1 = {1, 2, 250, 250, 250, 248, 248, 248, 0, 2 * Root3, 1};
    for (int y = 0; y < 11; ++y) EXPECT_NEAR(one[y], head1[y], 1e-9) << y;
    EXPECT_NEAR(one[13], 130 * Root3, 1e-9);  // the nearest reached: 120
    EXPECT_NEAR(one[14], 126 * Root3, 1e-9);  // 218.238
    EXPECT_NEAR(one[14], 218.238, 1e-3);
    for (int y = 18; y < 21; ++y) EXPECT_NEAR(one[y], measure, 1e-9) << y;
    EXPECT_EQ(two[0], 2);
    EXPECT_EQ(two[1], 4);
    EXPECT_EQ(two[2], 190);
    for (int y = 18; y < 21; ++y) EXPECT_NEAR(two[y], -measure, 1e-9) << y;
}

TEST(SeedReflections14, RefusesOneChannelAndKeepsTheGreyConversionsMessage) {
    QelImage<QelReal> out;
    EXPECT_EQ(ThrownMessage([&] {
                  QelSeedReflections14(Image<QelByte>(3, 1, 1, {1, 2, 3}), out, 10, 0, 1.0, 0);
              }),
              "QelSeedReflections14: solo trabaja con imágenes color");
    EXPECT_EQ(ThrownMessage([&] {
                  QelSeedReflections14(Image<QelByte>(1, 1, 2, {1, 2}), out, 10, 0, 1.0, 0);
              }),
              "QelColorToBW: It only allows images with one or three channels");
}

}  // namespace
