#include <gtest/gtest.h>

#include "imaging/core/raster.h"
#include "imaging/core/region.h"
#include "services/exception.h"

namespace {

QelRect Stored(const QelRoDRef& r) { return r.Rect(); }

TEST(QelRoDRect, EmptinessRuleKeepsTheOtherBounds) {
    EXPECT_EQ(Stored(QelRoDRef(5, 0, 0, 0, 4, 0, 0, 0)), (QelRect{0, 0, 0, 0, -1, 0, 0, 0}));
    const QelRoDRef r(0, 3, 0, 0, 9, 2, 0, 0);
    EXPECT_EQ(Stored(r), (QelRect{0, 3, 0, 0, -1, 2, 0, 0}));
    EXPECT_EQ(r.EmptyP(), 1);
    EXPECT_EQ(r.RoDXSz(), 0);
    EXPECT_EQ(r.RoDYSz(), 0);
    EXPECT_EQ(r.NPixels(), 0);
}

TEST(QelRoDRect, IntersectionOfDisjointBoxes) {
    const QelRoDRef a(0, 0, 0, 0, 4, 4, 0, 0), b(5, 5, 0, 0, 9, 9, 0, 0);
    EXPECT_EQ(Stored(QelRoDRef(a.RoD().Intersection(b.RoD()))), (QelRect{0, 5, 0, 0, -1, 4, 0, 0}));
}

TEST(QelRoDRect, RotateZ) {
    const QelRoDRef a(0, 0, 0, 0, 9, 4, 0, 0);
    EXPECT_EQ(Stored(QelRoDRef(a.RoD().RotateZ(90))), (QelRect{-4, 0, 0, 0, 0, 9, 0, 0}));
}

TEST(QelEmptyRoD, IsTheSharedEmptyBox) {
    EXPECT_EQ(Stored(QelEmptyRoD), (QelRect{0, 1, 1, 1, -1, 0, 0, 0}));
    QelRoDRef copy = QelEmptyRoD;
    EXPECT_TRUE(copy.EmptyP());
}

}  // namespace
