// Drawing styles: values, statics and the device-context objects they make.
#include "services/book/kvgraphbookprimitives.h"

#include <gtest/gtest.h>

#include "services/platform/box.h"

// The sign of the size picks the units: a negative size is stored as its magnitude and not in
// world units, while zero and positive sizes are stored as given and in world units. INT32_MIN
// checks that its magnitude, 2147483648, survives, which an int negation could not hold.
TEST(KvGMarkerStyle, SizeSignChoosesTheUnits) {
    const KvGLineStyle red(RGB(255, 0, 0), 2, PS_DOT);
    const struct {
        int size;
        double stored;
        bool world;
    } cases[] = {
        {-3, 3.0, false}, {0, 0.0, true}, {5, 5.0, true}, {INT32_MIN, 2147483648.0, false}};
    for (const auto& c : cases) {
        const KvGMarkerStyle style(KvGMarkerStyle::Disc, c.size, red);
        EXPECT_EQ(style.GetMarkerSize(), c.stored) << c.size;
        EXPECT_EQ(style.GetSizeInWorldUnits(), c.world) << c.size;
        // Disc is expected to be stored as marker style number 7, and the line style is kept as
        // passed.
        EXPECT_EQ(style.GetMarkerStyle(), 7);
        EXPECT_EQ(style.GetLineStyle(), red);
    }
}

// A default-constructed marker equals Default: a Cross of size 10 in world units, drawn with the
// default line style. Null pairs the Null line with NoMarker. The line defaults differ only in pen
// style (PS_SOLID against PS_NULL), and the fill defaults only in Solid against Hollow.
TEST(KvGMarkerStyle, StaticsAndDefaults) {
    EXPECT_EQ(KvGMarkerStyle(), KvGMarkerStyle::Default);
    EXPECT_EQ(KvGMarkerStyle::Default.GetLineStyle(), KvGLineStyle::Default);
    EXPECT_EQ(KvGMarkerStyle::Default.GetMarkerStyle(), KvGMarkerStyle::Cross);
    EXPECT_EQ(KvGMarkerStyle::Default.GetMarkerSize(), 10.0);
    EXPECT_TRUE(KvGMarkerStyle::Default.GetSizeInWorldUnits());
    EXPECT_EQ(KvGMarkerStyle::Null.GetLineStyle(), KvGLineStyle::Null);
    EXPECT_EQ(KvGMarkerStyle::Null.GetMarkerStyle(), KvGMarkerStyle::NoMarker);
    EXPECT_EQ(KvGLineStyle::Default, KvGLineStyle(0, 1, PS_SOLID));
    EXPECT_EQ(KvGLineStyle::Null, KvGLineStyle(0, 1, PS_NULL));
    EXPECT_EQ(KvGFillStyle::Default, KvGFillStyle(0, KvGFillStyle::Solid));
    EXPECT_EQ(KvGFillStyle::Null, KvGFillStyle(0, KvGFillStyle::Hollow));
}

TEST(KvGLineStyle, SetPenMakesThePen) {
    CPen pen;
    KvGLineStyle(RGB(1, 2, 3), 4, PS_DASH).SetPen(pen);
    // CPen takes style, width, colour, the reverse of the KvGLineStyle order, so this checks that
    // SetPen does not mix them up.
    EXPECT_EQ(pen, CPen(PS_DASH, 4, RGB(1, 2, 3)));
}

// Hatch 0 gives a hollow brush, 1 a solid one, and 2 to 7 the platform's six hatch patterns in the
// table's order. Colour is checked only for brushes that are not hollow.
TEST(KvGFillStyle, SetBrushFollowsTheHatchTable) {
    const COLORREF c = RGB(9, 8, 7);
    const struct {
        int hatch;
        CBrush::Kind kind;
        int platformHatch;
    } cases[] = {
        {0, CBrush::Hollow, 0},
        {1, CBrush::Solid, 0},
        {2, CBrush::Hatched, HS_BDIAGONAL},
        {3, CBrush::Hatched, HS_CROSS},
        {4, CBrush::Hatched, HS_DIAGCROSS},
        {5, CBrush::Hatched, HS_FDIAGONAL},
        {6, CBrush::Hatched, HS_HORIZONTAL},
        {7, CBrush::Hatched, HS_VERTICAL},
    };
    // Records the boxes raised by the calls below, so the valid hatches can be shown to raise
    // none.
    KvRecordingBoxHandler boxes;
    for (const auto& k : cases) {
        CBrush brush;
        KvGFillStyle(c, static_cast<KvGFillStyle::FillHatch>(k.hatch)).SetBrush(brush);
        EXPECT_EQ(brush.GetKind(), k.kind) << k.hatch;
        if (k.kind == CBrush::Hatched) {
            EXPECT_EQ(brush.GetHatch(), k.platformHatch) << k.hatch;
        }
        if (k.kind != CBrush::Hollow) {
            EXPECT_EQ(brush.GetColor(), c) << k.hatch;
        }
    }
    EXPECT_TRUE(boxes.Boxes().empty());

    // Outside 0..7: a failing verification and no brush.
    for (int hatch : {-1, 8}) {
        // The brush starts out holding a real brush, so an empty handle afterwards proves that
        // SetBrush released it.
        CBrush brush(RGB(1, 1, 1));
        KvGFillStyle(c, static_cast<KvGFillStyle::FillHatch>(hatch)).SetBrush(brush);
        EXPECT_FALSE(brush.GetSafeHandle()) << hatch;
    }
    // One box for each out-of-range hatch, -1 and 8. The first is a check box whose text names the
    // source file and a failed condition.
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_TRUE(boxes.Boxes()[0].check);
    EXPECT_NE(boxes.Boxes()[0].text.find("kvgraphbookprimitives.cpp"), std::string::npos);
    EXPECT_NE(boxes.Boxes()[0].text.find("Cond: 0\r\nMessage: "), std::string::npos);
}
