/*
 * Tests QelOpeningAreaMaxContrast on small rows and images. Each check covers both the labels it
 * returns and the exact text it prints to standard output while flooding. Flood sends std::cout
 * into a string for one call and restores it afterwards, even when the call throws. Head is the
 * phase text every run prints first, and each test appends the part that depends on its input. The
 * cases cover thresholds, pixel types, constant images, levels beyond int, a large flood, a
 * one-sided connectivity and refused inputs.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <limits>
#include <sstream>
#include <string>

#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/reconstruction/contrast_open.h"
#include "imaging/ops/reconstruction/tests/line_connectivity.h"
#include "imaging/testing/image_test_util.h"
#include "services/platform/box.h"

namespace {

using qel_test::Image;
using qel_test::Line;
using qel_test::Pixels;
using qel_test::Read;
using qel_test::Row;
using qel_test::ThrownMessage;

// The labels read back from the result, with everything printed during the call.
struct Outcome {
    Pixels<QelLong> labels;
    std::string trace;
};

template <class T>
Outcome Flood(const QelImage<T>& image, double minContrast, const QelImage<QelBool>& con = Line()) {
    std::ostringstream out;
    // The saved buffer must be restored before rethrowing, or std::cout would keep writing into
    // the destroyed local stream.
    std::streambuf* saved = std::cout.rdbuf(out.rdbuf());
    Outcome o;
    try {
        o.labels = Read(QelOpeningAreaMaxContrast<T>(image, 0, minContrast, con));
    } catch (...) {
        std::cout.rdbuf(saved);
        throw;
    }
    std::cout.rdbuf(saved);
    o.trace = out.str();
    return o;
}

// The prefix shared by every successful run; only the text after Propagación depends on the image
// and threshold.
const std::string Head =
    "Preparar los contadores\nCrear el heap\npush initial pixels on the heap and count "
    "pixels\nInicializaci\xC3\xB3n de los contrastes de los contadores\nPropagaci\xC3\xB3n\n";

TEST(QelOpeningAreaMaxContrast, ThreePeaksByThreshold) {
    const std::string flood =
        Head +
        "2 (2,10)(2,8)U(2,10)U\nSeleccionar los maximos contrastes\nEtiquetas: 3\n"
        "Regiones: 0\n";
    // walk is the trace that follows the shared flood text for that threshold.
    struct Case {
        double minContrast;
        Pixels<QelLong> labels;
        std::string walk;
    } cases[] = {
        {5,
         {3, 0, 2, 0, 1},
         "0 5\n>> Contrast: 10 Level:2 Area:1\nMarcados: 1\n>> Contrast: 8 Level:2 Area:1\n"
         "Marcados: 1\n>> Contrast: 10 Level:2 Area:2\nMarcados: 1\n"},
        {9,
         {2, 0, 0, 0, 1},
         "0 5\n>> Contrast: 10 Level:2 Area:1\nMarcados: 1\n8 1\n>> Contrast: 10 Level:2 "
         "Area:2\nMarcados: 1\n"},
        {0, {1, 1, 1, 1, 1}, ">> Contrast: 0 Level:0 Area:5\nMarcados: 5\n"},
        {11, {0, 0, 0, 0, 0}, "0 5\n10 1\n8 1\n10 2\n"},
    };
    // Byte and real pixels must give identical labels and traces for the same threshold.
    for (const Case& c : cases) {
        // Peaks of 10, 8 and 10 are separated by 2s. Threshold 5 labels all three, 9 drops the
        // peak of 8, 0 labels the whole row as 1, and 11 labels nothing.
        const Outcome b = Flood(Row<QelByte>({10, 2, 8, 2, 10}), c.minContrast);
        EXPECT_EQ(b.labels, c.labels) << c.minContrast;
        EXPECT_EQ(b.trace, flood + c.walk) << c.minContrast;
        const Outcome d = Flood(Row<QelReal>({10, 2, 8, 2, 10}), c.minContrast);
        EXPECT_EQ(d.labels, c.labels) << c.minContrast;
        EXPECT_EQ(d.trace, flood + c.walk) << c.minContrast;
    }
}

TEST(QelOpeningAreaMaxContrast, BestLevelAboveTheLastOne) {
    // Only the 9 is labelled; its contrast is reported at level 7 over an area of 3.
    const Outcome o = Flood(Row<QelShort>({9, 7, 1}), 5);
    EXPECT_EQ(o.labels, (Pixels<QelLong>{1, 0, 0}));
    EXPECT_EQ(o.trace, Head +
                           "7 (7,9)1 \nSeleccionar los maximos contrastes\nEtiquetas: 1\n"
                           "Regiones: 0\n>> Contrast: 9 Level:7 Area:3\nMarcados: 1\n");
}

TEST(QelOpeningAreaMaxContrast, ConstantImage) {
    const QelImage<QelLong> flat = Image<QelLong>(3, 2, 1, {4, 4, 4, 4, 4, 4});
    // On a flat image, threshold 1 marks nothing, while threshold 0 marks exactly one pixel, the
    // last.
    EXPECT_EQ(Flood(flat, 1, QelCon8).labels, (Pixels<QelLong>{0, 0, 0, 0, 0, 0}));
    const Outcome o = Flood(flat, 0, QelCon8);
    EXPECT_EQ(o.labels, (Pixels<QelLong>{0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(o.trace, Head +
                           "\nSeleccionar los maximos contrastes\nEtiquetas: 1\nRegiones: 0\n"
                           ">> Contrast: 0 Level:4 Area:6\nMarcados: 1\n");
}

// Levels beyond the 32-bit range are traced through the saturating conversion.
TEST(QelOpeningAreaMaxContrast, LevelsBeyondIntTraced) {
    const Outcome o = Flood(Row<QelReal>({7, -5e9, 7}), 100);
    EXPECT_EQ(o.trace, Head +
                           "-2147483648 (-2147483648,7)(-2147483648,7)U\nSeleccionar los "
                           "maximos contrastes\nEtiquetas: 2\nRegiones: 0\n0 3\n7 1\n7 2\n");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // NaN and infinity are checked only to yield a full-size result, with no labels asserted.
    EXPECT_EQ(Flood(Row<QelReal>({7, nan, 3, inf, nan, 1}), 0).labels.size(), 6u);
}

// A plateau inside a ring of zeros: a queue of more than 100 ring pixels, a painting of more
// than 10,000 plateau pixels (the contrast is recorded when the ring is reached, at level 0).
TEST(QelOpeningAreaMaxContrast, LargeFloodAndPainting) {
    // The image is 150 x 150 = 22500 pixels, and the interior inside the zero ring is 148 x 148 =
    // 21904.
    const int w = 150;
    Pixels<QelByte> image(w * w, 200);
    Pixels<QelLong> want(w * w, 1);
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < w; ++x)
            if (x == 0 || y == 0 || x == w - 1 || y == w - 1)
                image[y * w + x] = 0, want[y * w + x] = 0;
    const Outcome o = Flood(Image<QelByte>(w, w, 1, image), 100, QelCon4);
    EXPECT_EQ(o.labels, want);
    EXPECT_NE(o.trace.find(">> Contrast: 200 Level:0 Area:22500\nMarcados: 21904\n"),
              std::string::npos);
}

TEST(QelOpeningAreaMaxContrast, OneSidedConnectivityReportsAndGoesOn) {
    // Right neighbours only: x = 1, queued from x = 0, touches no region.
    KvRecordingBoxHandler boxes;
    // The connectivity box spans x 0..1 with only x = 1 true. The recording handler collects the
    // verification box instead of stopping the run, and every label stays 0.
    const Outcome o = Flood(Row<QelByte>({9, 1, 2, 3}), 100, Image<QelBool>(2, 1, 1, {0, 1}));
    EXPECT_EQ(o.labels, (Pixels<QelLong>{0, 0, 0, 0}));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text,
              "Verification failed\r\nFile \"mathmorph\"\r\nLine 2213\r\nCond: "
              "pRegion!=NULL\r\nMessage: ");
}

TEST(QelOpeningAreaMaxContrast, Refusals) {
    // away does not contain the origin, and two has two channels; each is refused before the
    // image's two channels are checked.
    const QelImage<QelBool> away = Image<QelBool>(2, 2, 1, {1, 1, 1, 1}, 1, 1);
    const QelImage<QelBool> two = Image<QelBool>(3, 1, 2, {1, 0, 1, 1, 0, 1}, -1, 0);
    const std::string shape =
        "QelOpeningAreaMaxContrast: Dimensions of the connectivity image are not allowed";
    const QelImage<QelByte> twoChannels = Image<QelByte>(2, 1, 2, {1, 2, 3, 4});
    EXPECT_EQ(ThrownMessage([&] { Flood(twoChannels, 0, away); }), shape);
    EXPECT_EQ(ThrownMessage([&] { Flood(twoChannels, 0, two); }), shape);
    // With a valid connectivity, the channel count, 2, is reported.
    EXPECT_EQ(ThrownMessage([&] { Flood(twoChannels, 0); }),
              "QelOpeningAreaMaxContrast: It only accepts images with one channel (2)");
    // An empty image is refused while its raster is built, before the operator's own checks.
    EXPECT_EQ(ThrownMessage([&] { Flood(QelImage<QelByte>(), 0); }),
              "QelRaster: It is not allowed create a framed raster with an empty RoD");
}

}  // namespace
