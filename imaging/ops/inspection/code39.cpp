/*
 * Reads Code 39 from the first row of an image in three passes over lists. Edges come from
 * alternately tracking a dark minimum and a bright maximum, with a flip only once their gap
 * exceeds the contrast. The distances between successive edges are split into narrow and wide by
 * an Otsu threshold. The resulting elements are matched nine at a time against the symbol table.
 * The passes share no state, and each takes the previous one's list.
 */
#include "imaging/ops/inspection/code39.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "imaging/ops/watershed/thresholds.h"
#include "services/kernel/exception.h"
#include "services/kernel/memory.h"

namespace detail {

// DecodeSymbol stops its scan at the record whose character is 0, so that record must stay last.
const Code39Symbol Code39Symbols[45] = {
    {'A', "100001001"}, {'B', "001001001"}, {'C', "101001000"},
    {'D', "000011001"}, {'E', "100011000"}, {'F', "001011000"},
    {'G', "000001101"}, {'H', "100001100"}, {'I', "001001100"},
    {'J', "000011100"}, {'K', "100000011"}, {'L', "001000011"},
    {'M', "101000010"}, {'N', "000010011"}, {'O', "100010010"},
    {'P', "001010010"}, {'Q', "000000111"}, {'R', "100000110"},
    {'S', "001000110"}, {'T', "000010110"}, {'U', "110000001"},
    {'V', "011000001"}, {'W', "111000000"}, {'X', "010010001"},
    {'Y', "110010000"}, {'Z', "011010000"}, {'0', "000110100"},
    {'1', "100100001"}, {'2', "001100001"}, {'3', "101100000"},
    {'4', "000110001"}, {'5', "100110000"}, {'6', "001110000"},
    {'7', "000100101"}, {'8', "100100100"}, {'9', "001100100"},
    {'*', "010010100"}, {' ', "011000100"}, {'-', "010000101"},
    {'$', "010101000"}, {'%', "000101010"}, {'.', "110000100"},
    {'/', "010100010"}, {'+', "010001010"}, {0, ""},
};

}  // namespace detail

namespace {

// The edge inside the segment of pixels first .. x - 1 (indices into the row from column
// `column0`), around the middle of the two extremes.
double LocateEdge(const QelByte* row, int column0, int first, int x, int m, int M, bool leading) {
    // The edge sits where the segment's mass above the mid-level balances the mass below it. For m
    // = 20 and M = 220, t = 120; the pixels 220, 120, 20 give above 100 and below 100. The share
    // is then 0.5, which puts the edge at first + 2·0.5 = first + 1.
    const double t = (M + m) * 0.5;
    double above = 0.0, below = 0.0;
    for (int i = first; i < x; ++i) {
        const double q = row[i];
        if (q >= t)
            above += q - t;
        else
            below += t - q;
    }
    const double total = above + below;
    const double share = total > 0.0 ? (leading ? above : below) / total : 0.5;
    return double(column0 + first) + double(x - first - 1) * share;
}

// The first symbol whose nine elements agree with the group's, or '#'.
char DecodeSymbol(const bool* wide) {
    for (const detail::Code39Symbol* s = detail::Code39Symbols; s->character != 0; ++s) {
        int k = 0;
        while (k < 9 && (s->pattern[k] == '1') == wide[k]) ++k;
        if (k == 9) return s->character;
    }
    return '#';
}

}  // namespace

KvSimpleList<double> QelCodeBarsBoundaries(QelImage<QelByte>& image, int contrast) {
    const QelRect box = image.GetRoD().Rect();
    const QelImage<QelByte> row =
        image.Channel(0).Cut(QelRect{box.BeginX, 0, 0, 0, box.EndX, 0, 0, 0});
    if (row.GetRoD().EmptyP()) throw KvException("QelCodeBarsBoundaries: the image has no row 0");
    const QelRect rowBox = row.GetRoD().Rect();
    const QelByte* p = &row(rowBox.BeginX, 0, 0, 0, 0);
    const int n = rowBox.EndX - rowBox.BeginX + 1;

    KvSimpleList<double> edges;
    // The row starts in the minimum state, so the first edge appended is a leading one and edges
    // alternate leading, trailing from there.
    int s = 0, m = p[0], M = p[0];
    bool minimum = true;
    for (int x = 0; x < n; ++x) {
        const int v = p[x];
        if (minimum) {
            if (v <= m) {
                m = v;
                continue;
            }
            // A rise no larger than the contrast changes neither m nor the state, so noise below
            // the contrast makes no edge.
            if (M - m <= contrast) continue;
            edges.Append(LocateEdge(p, rowBox.BeginX, s, x, m, M, true));
            // The pixel that ended the dark run starts the new maximum.
            M = v;
        } else {
            if (v >= M) {
                M = v;
                continue;
            }
            if (M - m <= contrast) continue;
            edges.Append(LocateEdge(p, rowBox.BeginX, s, x, m, M, false));
            m = v;
        }
        minimum = !minimum;
        // The next segment begins one pixel before the turn, so it includes the slope that has
        // just started.
        s = x - 1;
    }
    // A bright quiet zone up to the row's end: no fall follows the last bar, so its trailing
    // edge is located here, as a darker last pixel would have located it.
    if (!minimum && M - m > contrast) edges.Append(LocateEdge(p, rowBox.BeginX, s, n, m, M, false));
    return edges;
}

double QelBarCodeThrWidth(KvSimpleList<double>& edges) {
    edges.GetFront();
    const int n = static_cast<int>(edges.Size());
    // Holds n - 1 distances, at columns 0 to n - 2.
    QelImage<QelReal> widths(QelRect{0, 0, 0, 0, n - 2, 0, 0, 0}, 1, 0.0);
    if (n > 1) {
        QelReal* w = &widths(0, 0, 0, 0, 0);
        auto it = edges.begin();
        double previous = *it;
        for (++it; it != edges.end(); ++it) *w++ = *it - previous, previous = *it;
    }
    return QelPixelOtsu<QelReal>(widths);
}

KvSimpleList<bool> QelBarCodeBars(KvSimpleList<double>& edges) {
    const double threshold = QelBarCodeThrWidth(edges);
    KvSimpleList<bool> bars;
    auto it = edges.begin();
    double previous = *it;
    // Because the first edge is leading, the first element is a bar, and bars and spaces alternate
    // from there.
    for (++it; it != edges.end(); ++it) bars.Append(*it - previous >= threshold), previous = *it;
    return bars;
}

std::string QelBarCode39Reader(QelImage<QelByte>& image, int contrast) {
    KvSimpleList<bool> bars;
    {
        // The scope frees the edge list before decoding starts.
        KvSimpleList<double> edges = QelCodeBarsBoundaries(image, contrast);
        bars = QelBarCodeBars(edges);
    }
    std::string text;
    std::size_t remaining = bars.Size();
    auto it = bars.begin();
    while (remaining >= 9) {
        bool wide[9];
        auto element = it;
        for (bool& w : wide) w = *element++;
        text += DecodeSymbol(wide);
        // The symbol and the narrow gap after it.
        const std::size_t step = std::min<std::size_t>(10, remaining);
        for (std::size_t k = 0; k < step; ++k) ++it;
        remaining -= step;
    }
    if (remaining > 0) text += '#';
    return text;
}

char* QelBarCode39ReaderMorvel(QelImage<QelByte>& image, int contrast) {
    const std::string text = QelBarCode39Reader(image, contrast);
    // The extra byte carries the terminating zero that c_str provides.
    char* copy = static_cast<char*>(KvLowMAlloc(text.size() + 1));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}
