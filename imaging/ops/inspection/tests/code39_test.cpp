#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/inspection/code39.h"
#include "imaging/testing/image_test_util.h"
#include "services/kernel/memory.h"

namespace {

using qel_test::ThrownMessage;

const detail::Code39Symbol& Symbol(char c) {
    for (const detail::Code39Symbol* s = detail::Code39Symbols; s->character; ++s)
        if (s->character == c) return *s;
    throw std::string("no symbol ") + c;
}

// 20 bright pixels, the patterns (bars 0, spaces 255, narrow 2 pixels, wide 5, a narrow gap
// between symbols), 20 bright pixels, then the tail.
std::vector<QelByte> PatternRow(const std::vector<std::string>& patterns,
                                const std::vector<QelByte>& tail = {200}) {
    std::vector<QelByte> row(20, 255);
    for (std::size_t k = 0; k < patterns.size(); ++k) {
        if (k > 0) row.insert(row.end(), 2, 255);
        for (int e = 0; e < 9; ++e)
            row.insert(row.end(), patterns[k][e] == '1' ? 5 : 2, e % 2 == 0 ? 0 : 255);
    }
    row.insert(row.end(), 20, 255);
    row.insert(row.end(), tail.begin(), tail.end());
    return row;
}

std::vector<QelByte> BarCodeRow(const std::string& text, const std::vector<QelByte>& tail = {200}) {
    std::vector<std::string> patterns;
    for (const char c : text) patterns.emplace_back(Symbol(c).pattern);
    return PatternRow(patterns, tail);
}

QelImage<QelByte> RowImage(const std::vector<QelByte>& row, int x0 = 0, int y0 = 0) {
    return qel_test::Image<QelByte>(static_cast<int>(row.size()), 1, 1, row, x0, y0);
}

std::vector<double> Edges(const std::vector<QelByte>& row, int contrast, int x0 = 0) {
    QelImage<QelByte> image = RowImage(row, x0);
    const KvSimpleList<double> edges = QelCodeBarsBoundaries(image, contrast);
    return std::vector<double>(edges.begin(), edges.end());
}

KvSimpleList<double> List(const std::vector<double>& values) {
    KvSimpleList<double> list;
    for (const double v : values) list.Append(v);
    return list;
}

std::string Read(const std::vector<QelByte>& row, int contrast) {
    QelImage<QelByte> image = RowImage(row);
    return QelBarCode39Reader(image, contrast);
}

TEST(Code39, SyntheticRow) {
    const std::vector<QelByte> row = BarCodeRow("*A*");
    EXPECT_EQ(Read(row, 50), "*A*");
    EXPECT_EQ(ThrownMessage([&] { Read(row, 255); }), "GetFront: List empty");
    // 15 bars, two edges each. The first bar (20..21) is found on the rise at 22 over columns
    // 0..21: 21·(20·127.5 / (22·127.5)); its end on the fall at 27 over 21..26: 21 + 5·(1/6).
    const std::vector<double> edges = Edges(row, 50);
    ASSERT_EQ(edges.size(), 30u);
    EXPECT_DOUBLE_EQ(edges[0], 21 * (2550.0 / 2805.0));
    EXPECT_DOUBLE_EQ(edges[1], 21 + 5 * (127.5 / 765.0));
}

// A uniform bright quiet zone up to the row's end: the last bar's trailing edge lies where a
// darker last pixel would have placed it, and the stop character is read.
TEST(Code39, QuietZoneToTheRowsEnd) {
    for (const std::string text : {"*A*", "*KV-39*"}) {
        const std::vector<double> quiet = Edges(BarCodeRow(text, {}), 50);
        EXPECT_EQ(quiet, Edges(BarCodeRow(text, {200}), 50)) << text;
        EXPECT_EQ(quiet, Edges(BarCodeRow(text, {0}), 50)) << text;
        EXPECT_EQ(Read(BarCodeRow(text, {}), 50), text);
    }
    // A last bar cut by the row's end, or followed by a rise not above the contrast, stays
    // open: the last symbol has 8 elements.
    std::vector<QelByte> cut = BarCodeRow("*A*", {});
    cut.resize(cut.size() - 20);
    EXPECT_EQ(Read(cut, 50), "*A#");
    cut.insert(cut.end(), 5, 40);
    EXPECT_EQ(Read(cut, 50), "*A#");
}

TEST(Code39, EveryCharacterBetweenStartAndStop) {
    std::vector<std::string> patterns;
    for (const detail::Code39Symbol* s = detail::Code39Symbols; s->character; ++s) {
        const std::string text = std::string("*") + s->character + "*";
        EXPECT_EQ(Read(BarCodeRow(text), 50), text);
        for (const std::string& p : patterns) EXPECT_NE(p, s->pattern) << s->character;
        patterns.emplace_back(s->pattern);
    }
    EXPECT_EQ(patterns.size(), 44u);
    // A group matching no symbol.
    QelImage<QelByte> unknown =
        RowImage(PatternRow({Symbol('*').pattern, "000000000", Symbol('*').pattern}));
    EXPECT_EQ(QelBarCode39Reader(unknown, 50), "*#*");
    EXPECT_EQ(Read(BarCodeRow("*AB12 -$%./+Z*"), 50), "*AB12 -$%./+Z*");
}

TEST(Code39, EdgeLocation) {
    struct Case {
        std::vector<QelByte> row;
        int contrast, x0;
        std::vector<double> edges;
    };
    const Case cases[] = {
        // 255, 255, 0, 0 then the rise at s + 4: the leading edge at s + 1.5; the row ends on
        // the rise, which closes the trailing edge over 0, 255 at s + 3.5.
        {{255, 255, 0, 0, 255}, 50, 0, {1.5, 3.5}},
        {{255, 255, 0, 0, 255}, 50, 10, {11.5, 13.5}},
        // A bar up to a bright end: its trailing edge closes the last segment (over 0, 255, 255).
        {{255, 255, 255, 0, 0, 0, 255, 255}, 50, 0, {2.5, 5 + 2 * (127.5 / 382.5)}},
        // A rise not above the contrast leaves the bar open: one edge.
        {{255, 255, 255, 0, 0, 0, 40, 40}, 50, 0, {2.5}},
        // Bar then space then a second fall: segments start one column before the detection.
        // (the trailing edge over 0, 255, 255 around 127.5: 3 + 2·(127.5 / 382.5)).
        {{255, 255, 0, 0, 255, 255, 0, 255}, 50, 0, {1.5, 3 + 2 * (127.5 / 382.5), 5.5, 6.5}},
        // A dark start: the first pixel is the first maximum, 100 - 60 is not above 50 ...
        {{100, 255, 255, 60, 60, 255}, 50, 0, {}},
        // ... 100 - 40 is: t = 70, above 30 + 185 + 185, below 30 + 30 over columns 0..4.
        {{100, 255, 255, 40, 40, 255}, 50, 0, {4 * 400.0 / 460.0, 4.5}},
        // A contrast equal to the swing finds nothing.
        {{255, 0, 255, 0}, 255, 0, {}},
        // Below 0 every rise counts; a flat start with no mass puts the edge in the middle.
        {{7, 7, 8}, -1, 0, {0.5, 1.5}},
    };
    for (const Case& c : cases) {
        const std::vector<double> edges = Edges(c.row, c.contrast, c.x0);
        ASSERT_EQ(edges.size(), c.edges.size()) << testing::PrintToString(c.row);
        for (std::size_t k = 0; k < edges.size(); ++k) EXPECT_DOUBLE_EQ(edges[k], c.edges[k]);
    }
}

TEST(Code39, WidthsAndElements) {
    // Distances 2, 2, 5, 2, 5: the upper class starts at 5.
    KvSimpleList<double> edges = List({10, 12, 14, 19, 21, 26});
    EXPECT_EQ(QelBarCodeThrWidth(edges), 5.0);
    const KvSimpleList<bool> bars = QelBarCodeBars(edges);
    EXPECT_EQ(std::vector<bool>(bars.begin(), bars.end()),
              (std::vector<bool>{false, false, true, false, true}));

    // One edge: no distance, no element.
    KvSimpleList<double> one = List({3.5});
    EXPECT_TRUE(QelBarCodeBars(one).EmptyP());
    EXPECT_EQ(Read({255, 255, 255, 0, 0, 0, 40, 40}, 50), "");

    KvSimpleList<double> none;
    EXPECT_EQ(ThrownMessage([&] { QelBarCodeThrWidth(none); }), "GetFront: List empty");
    EXPECT_EQ(ThrownMessage([&] { QelBarCodeBars(none); }), "GetFront: List empty");
}

TEST(Code39, RowZero) {
    const std::vector<QelByte> row = BarCodeRow("*A*");
    // Row 0 in the middle of a region, and other rows and channels that are not read.
    std::vector<QelByte> pixels(row.size() * 3 * 2, 0);
    std::copy(row.begin(), row.end(), pixels.begin() + row.size());
    QelImage<QelByte> image = qel_test::Image<QelByte>(
        QelRect{5, -1, 0, 0, 5 + static_cast<int>(row.size()) - 1, 1, 0, 0}, 2, pixels);
    EXPECT_EQ(QelBarCode39Reader(image, 50), "*A*");
    EXPECT_DOUBLE_EQ(QelCodeBarsBoundaries(image, 50).GetFront(), 5 + 21 * (2550.0 / 2805.0));

    const std::string message = "QelCodeBarsBoundaries: the image has no row 0";
    QelImage<QelByte> below = RowImage(row, 0, 1);
    EXPECT_EQ(ThrownMessage([&] { QelCodeBarsBoundaries(below, 50); }), message);
    EXPECT_EQ(ThrownMessage([&] { QelBarCode39Reader(below, 50); }), message);
    QelImage<QelByte> plane1(QelRect{0, 0, 1, 0, 9, 0, 1, 0}, 1, QelByte(0));
    EXPECT_EQ(ThrownMessage([&] { QelBarCode39ReaderMorvel(plane1, 50); }), message);
    QelImage<QelByte> empty;
    EXPECT_EQ(ThrownMessage([&] { QelCodeBarsBoundaries(empty, 50); }), message);
}

TEST(Code39, MorvelCopy) {
    QelImage<QelByte> image = RowImage(BarCodeRow("*HELLO*"));
    const std::size_t before = KvGetMemSz();
    char* text = QelBarCode39ReaderMorvel(image, 50);
    EXPECT_STREQ(text, "*HELLO*");
    // A script keeps the address in a 32-bit cell.
    EXPECT_TRUE(KvLowArenaP(text));
    EXPECT_LT(reinterpret_cast<std::uintptr_t>(text), std::uintptr_t(0x40000000));
    EXPECT_GT(KvGetMemSz(), before);
    KvFree(text);
    EXPECT_EQ(KvGetMemSz(), before);
}

}  // namespace
