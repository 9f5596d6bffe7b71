/*
 * Tests three label-image utilities and their refusals. QelRelabel renumbers positive labels 1, 2,
 * 3... in ascending order of their old values and leaves 0 and negatives unchanged.
 * QelLabelInterval reports the smallest and largest positive label over all channels, or 1 and 0
 * when there is none. QelLabelColor maps each label to a three-channel byte colour taken from a
 * table indexed by label minus the smallest label, with 0 black.
 */
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/regions/region_label.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::Image;
using qel_test::Read;
using qel_test::Row;
using qel_test::ThrownMessage;
using Labels = std::vector<QelLong>;

TEST(QelRelabel, PositiveLabelsRenumberedInAscendingOrder) {
    // 3, 7 and 12 become 1, 2 and 3; repeated values share the same new label.
    EXPECT_EQ(Read(QelRelabel(Row<QelLong>({0, 7, 3, 12, 7}))), (Labels{0, 2, 1, 3, 2}));
    EXPECT_EQ(Read(QelRelabel(Row<QelLong>({9, 5, 5}))), (Labels{2, 1, 1}));
    // 0 and negative values stay as they are.
    EXPECT_EQ(Read(QelRelabel(Row<QelLong>({-4, 6, -1, 0, 2}))), (Labels{-4, 2, -1, 0, 1}));
    // Two regions of a labelled image, in a view whose region starts away from the origin.
    EXPECT_EQ(Read(QelRelabel(Image<QelLong>(2, 2, 1, {40, 0, 0, 17}, -3, 5))),
              (Labels{2, 0, 0, 1}));
}

TEST(QelRelabel, Refusals) {
    // An empty image is refused by the min-max search; a two-channel image is refused by
    // QelRelabel itself.
    EXPECT_EQ(ThrownMessage([] { QelRelabel(QelImage<QelLong>()); }),
              "QelMinMax:Valor indefinido por imagen vacia");
    EXPECT_EQ(ThrownMessage([] {
                  QelRelabel(Row<QelLong>({1, 2, 3, 4}, 2));
              }),
              "QelRelabel: It only accepts label images with one channel (2)");
}

TEST(QelLabelInterval, SmallestAndLargestPositiveValue) {
    struct Case {
        QelImage<QelLong> labels;
        QelLong lo, hi;
    };
    // An image without a positive label, including an empty one, gives lo = 1 and hi = 0.
    const Case cases[] = {
        {Row<QelLong>({0, 9, -3, 4, 12}), 4, 12},
        {Row<QelLong>({0, 0, 0}), 1, 0},
        {Row<QelLong>({-1, -7}), 1, 0},
        {QelImage<QelLong>(), 1, 0},
        // Every channel counts.
        {Row<QelLong>({0, 5, 2, 0}, 2), 2, 5},
        {Row<QelLong>({2147483647, 1}), 1, 2147483647},
    };
    for (const Case& c : cases) {
        // Both start at -5, so an output left unwritten fails the check.
        QelLong lo = -5, hi = -5;
        QelLabelInterval(c.labels, lo, hi);
        EXPECT_EQ(lo, c.lo);
        EXPECT_EQ(hi, c.hi);
    }
}

using Rgb = std::array<int, 3>;

// Read lists channel by channel, so channel c of pixel i sits at c * n + i.
std::vector<Rgb> Colours(const QelImage<QelByte>& image) {
    const auto bytes = Read(image);
    const std::size_t n = bytes.size() / 3;
    std::vector<Rgb> out(n);
    for (std::size_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) out[i][c] = bytes[c * n + i];
    return out;
}

TEST(QelLabelColor, BlackBackgroundAndTableOrder) {
    // first, second and third are table entries 0, 1 and 2. Label 2 minus the smallest label 0
    // gives entry 2, third.
    const Rgb black{0, 0, 0}, first{181, 201, 148}, second{65, 205, 5}, third{9, 104, 3};
    // Labels 0..3: 0 black, label L takes entry L.
    const QelImage<QelByte> coloured = QelLabelColor(Row<QelLong>({2, 0, 1, 3, 1}));
    EXPECT_EQ(coloured.GetCSz(), 3);
    const std::vector<Rgb> c = Colours(coloured);
    EXPECT_EQ(c[0], third);
    EXPECT_EQ(c[1], black);
    EXPECT_EQ(c[2], second);
    EXPECT_EQ(c[4], second);
    EXPECT_NE(c[3], black);
    // Without a 0 the smallest label takes the first entry.
    EXPECT_EQ(Colours(QelLabelColor(Row<QelLong>({3, 1, 2}))),
              (std::vector<Rgb>{third, first, second}));
    // Negative labels are coloured from the smallest value; 0 stays black.
    EXPECT_EQ(Colours(QelLabelColor(Row<QelLong>({-1, 0, 1}))),
              (std::vector<Rgb>{first, black, third}));
    EXPECT_EQ(ThrownMessage([] { QelLabelColor(QelImage<QelLong>()); }),
              "QelMax:Valor indefinido por imagen vacia");
}

TEST(QelLabelColor, TableOfDistinctColoursRepeatsAfterItsEnd) {
    // Labels 1..10003: 10,002 entries, then the first again.
    QelImage<QelLong> labels(QelRect{0, 0, 0, 0, 10002, 0, 0, 0}, 1, QelLong{0});
    for (int x = 0; x <= 10002; ++x) labels(x, 0, 0, 0, 0) = x + 1;
    const std::vector<Rgb> c = Colours(QelLabelColor(labels));
    // Labels 1..10003 take entries 0..10002. The first 10,002 colours are distinct, and entry
    // 10,001 is itself black. Entry 10,002 wraps back to entry 0.
    EXPECT_EQ(std::set<Rgb>(c.begin(), c.begin() + 10002).size(), 10002u);
    EXPECT_EQ(c[10001], (Rgb{0, 0, 0}));
    EXPECT_EQ(c[10002], c[0]);
}

}  // namespace
