#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/reconstruction/gradient_hierarchy.h"
#include "imaging/testing/image_test_util.h"
#include "services/platform/box.h"

namespace {

using qel_test::Image;
using qel_test::Pixels;
using qel_test::Read;
using qel_test::ThrownMessage;
using Labels = std::vector<QelLong>;

// The result and everything written on the standard output meanwhile.
struct HierarchyOutcome {
    Labels labels;
    std::string trace;
};
template <class T>
HierarchyOutcome Hierarchy(const QelImage<T>& image, const QelImage<QelBool>& connectivity,
                           double threshold = 0) {
    testing::internal::CaptureStdout();
    QelImage<QelLong> result;
    try {
        result = QelMaxMediaGradientHierarchy(image, threshold, connectivity);
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    return {Read(result), testing::internal::GetCapturedStdout()};
}

// A one-channel bool image on the box, true at the listed offsets.
QelImage<QelBool> Connectivity(const QelRect& box, const std::vector<QelBasePoint<int>>& on) {
    QelImage<QelBool> con(box, 1, false);
    for (const auto& p : on) con.SetPixel(p.x, p.y, 0, 0, 0, true);
    return con;
}

TEST(QelMaxMediaGradientHierarchy, ConstantImageIsOneBasinPaintedOne) {
    const auto image = Image<QelByte>(2, 2, 1, {5, 5, 5, 5});
    const HierarchyOutcome run = Hierarchy(image, QelCon8);
    EXPECT_EQ(run.labels, Labels(4, 1));
    EXPECT_EQ(run.trace,
              "Preparar los contadores 1\n"
              "Crear el heap\n"
              "push initial pixels on the heap and count pixels\n"
              "Inicialización de los contrastes de los contadores 1 1\n"
              "Perimetro reg 1: 4\n"
              "Propagación\n"
              "Etiquetas: 1\n"
              "Regiones: 0\n"
              "Perimetro raiz: 4\n"
              "Gradiente raiz: 20\n"
              "max Gradiente medio raiz: 5\n"
              "Seleccionar las regiones\n"
              "5 Marcar las regiones\n"
              ".Regiones marcadas 1\n");

    // Past the painting stack's first block.
    const QelImage<QelReal> large(QelRect{0, 0, 0, 0, 119, 119, 0, 0}, 1, 2.5);
    EXPECT_EQ(Hierarchy(large, QelCon4).labels, Labels(120 * 120, 1));
}

TEST(QelMaxMediaGradientHierarchy, TwoPitsAcrossARidgeMergeUnderANewNode) {
    // Pits of 1 at both ends, a ridge of 9: the flood meets itself at 9 ("U"), neither basin
    // was made there, so a merge node is ("C") and takes the newcomer first ("H").
    const auto image = Image<QelShort>(5, 1, 1, {1, 4, 9, 4, 1});
    const HierarchyOutcome run = Hierarchy(image, QelCon8);
    // The right pit is painted first (first child), each up to 4, where its mean peaked.
    EXPECT_EQ(run.labels, (Labels{2, 2, 0, 1, 1}));
    EXPECT_EQ(run.trace,
              "Preparar los contadores 2\n"
              "Crear el heap\n"
              "push initial pixels on the heap and count pixels\n"
              "Inicialización de los contrastes de los contadores 2 2\n"
              "Perimetro reg 1: 1\n"
              "Perimetro reg 2: 1\n"
              "Propagación\n"
              "4 (1,1)4 (1,1)9 (4,2.5)(4,2.5)UCHEtiquetas: 2\n"
              "Regiones: 0\n"
              "Perimetro raiz: 5\n"
              "Gradiente raiz: 19\n"
              "max Gradiente medio raiz: -1e+99\n"
              "Seleccionar las regiones\n"
              "2.5 2.5 Marcar las regiones\n"
              "..Regiones marcadas 2\n");
    // The threshold decides nothing.
    const HierarchyOutcome other = Hierarchy(image, QelCon8, 1e9);
    EXPECT_EQ(other.labels, run.labels);
    EXPECT_EQ(other.trace, run.trace);
}

TEST(QelMaxMediaGradientHierarchy, SameResultAndTraceForEveryPixelType) {
    // A smooth random landscape: many basins, merges of every kind, the heap past its first
    // block. Levels 0..200 mean the same in every type.
    std::mt19937 rng(7);
    const int w = 40, h = 30;
    Pixels<QelByte> bytes(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bytes[y * w + x] = static_cast<QelByte>((x * 7 + y * 3) % 50 + rng() % 150);
    const auto b = Image<QelByte>(w, h, 1, bytes);
    for (const QelImage<QelBool>* con : {&QelCon8, &QelCon4}) {
        const HierarchyOutcome expected = Hierarchy(b, *con);
        EXPECT_NE(expected.trace.find("Regiones marcadas "), std::string::npos);
        EXPECT_EQ(Hierarchy(static_cast<QelImage<QelShort>>(b), *con).trace, expected.trace);
        EXPECT_EQ(Hierarchy(static_cast<QelImage<QelLong>>(b), *con).labels, expected.labels);
        const HierarchyOutcome real = Hierarchy(static_cast<QelImage<QelReal>>(b), *con);
        EXPECT_EQ(real.labels, expected.labels);
        EXPECT_EQ(real.trace, expected.trace);
    }
}

TEST(QelMaxMediaGradientHierarchy, OnlyTheTreeOfLabelOneIsPainted) {
    // Channels never meet: channel 1 holds basin 2, in a tree of its own.
    const auto image = Image<QelLong>(3, 1, 2, {5, 5, 5, 7, 7, 7});
    EXPECT_EQ(Hierarchy(image, QelCon8).labels, (Labels{1, 1, 1, 0, 0, 0}));
}

TEST(QelMaxMediaGradientHierarchy, CountersHoldMoreThan255Neighbours) {
    // On one row a 17 x 3 box and a 17 x 17 box (288 neighbours) reach the same pixels, and
    // both always see the frame above and below, so nothing may differ. Two pits 29 apart:
    // the middle of the row has no basin within reach at first.
    auto box = [](int ry) {
        std::vector<QelBasePoint<int>> on;
        for (int y = -ry; y <= ry; ++y)
            for (int x = -8; x <= 8; ++x)
                if (x || y) on.push_back({x, y, 0, 0});
        return Connectivity(QelRect{-8, -ry, 0, 0, 8, ry, 0, 0}, on);
    };
    Pixels<QelByte> row(30);
    for (int x = 0; x < 30; ++x) row[x] = static_cast<QelByte>(x < 15 ? 2 * x : 3 * (29 - x) + 1);
    const auto image = Image<QelByte>(30, 1, 1, row);
    const HierarchyOutcome small = Hierarchy(image, box(1));
    const HierarchyOutcome large = Hierarchy(image, box(8));
    EXPECT_EQ(large.labels, small.labels);
    EXPECT_EQ(large.trace, small.trace);
}

TEST(QelMaxMediaGradientHierarchy, OneSidedConnectivityReportsAndGoesOn) {
    // Right and down neighbours only: pixels queued from a basin find none ahead of them.
    KvRecordingBoxHandler boxes;
    const auto image = Image<QelByte>(3, 2, 1, {1, 3, 3, 0, 3, 5});
    const auto con = Connectivity(QelRect{0, 0, 0, 0, 1, 1, 0, 0}, {{1, 0, 0, 0}, {0, 1, 0, 0}});
    const HierarchyOutcome outcome = Hierarchy(image, con);
    EXPECT_EQ(outcome.labels, (Labels{0, 0, 0, 1, 0, 0}));
    ASSERT_FALSE(boxes.Boxes().empty());
    for (const KvBox& box : boxes.Boxes())
        EXPECT_EQ(box.text,
                  "Verification failed\r\nFile \"mathmorph\"\r\nLine 3164\r\nCond: "
                  "pRegion!=NULL\r\nMessage: ");
    EXPECT_NE(outcome.trace.find("Regiones marcadas 1\n"), std::string::npos);
}

TEST(QelMaxMediaGradientHierarchy, Refusals) {
    const auto image = Image<QelByte>(2, 2, 1, {1, 2, 3, 4});
    const std::string shape =
        "QelMaxMediaGradientHierarchy: Dimensions of the connectivity image are not allowed";
    const QelImage<QelBool> twoChannels(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 2, true);
    const QelImage<QelBool> offOrigin(QelRect{1, 1, 0, 0, 2, 2, 0, 0}, 1, true);
    EXPECT_EQ(ThrownMessage([&] { Hierarchy(image, twoChannels); }), shape);
    EXPECT_EQ(ThrownMessage([&] { Hierarchy(image, offOrigin); }), shape);
    EXPECT_EQ(ThrownMessage([&] { Hierarchy(QelImage<QelByte>(), QelCon8); }),
              "QelMax:Valor indefinido por imagen vacia");
}

}  // namespace
