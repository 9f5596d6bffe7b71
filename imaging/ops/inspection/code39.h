// The Code 39 bar-code reader: dark bars on a bright background along image row 0 (z = t = 0,
// channel 0, from the first to the last column of the region). Everything runs on the calling
// thread.
//
//  - `QelCodeBarsBoundaries`: the sub-pixel edges, increasing, alternately leading (bright to
//    dark) and trailing. A minimum state follows a dark run down and a maximum state a bright
//    run up, with the current minimum m, maximum M and segment start s (the first column, m = M
//    = the first pixel, minimum state at first). A pixel not above m (not below M) moves that
//    extreme; otherwise, once M - m is above the contrast, the edge of the segment s .. x - 1 is
//    located at s + (x - s - 1)·(mass / (above + below)) around t = (M + m)·0.5 (above: Σ q - t
//    for q >= t; below: Σ t - q for q < t; mass the above one for a leading edge, the below one
//    for a trailing edge), the other extreme takes the pixel, the state flips and s = x - 1.
//    At the row's end a maximum state whose M - m is above the contrast locates the trailing
//    edge of its segment s .. last column (a bright quiet zone to the end), so the last bar
//    keeps both its edges; a minimum state adds nothing. A segment without mass on either side
//    (all pixels equal t, only with a negative contrast) puts its edge at its middle.
//  - `QelBarCodeThrWidth`: `QelPixelOtsu` of the distances between successive edges, the first
//    value of the upper class; an empty list raises "GetFront: List empty".
//  - `QelBarCodeBars`: per pair of successive edges, wide (true) when their distance is at least
//    that threshold.
//  - `QelBarCode39Reader`: the elements in groups of 9 (bar, space, ..., bar) against the symbol
//    table, in its order; the first pattern that agrees gives the character, none gives '#', and
//    so does a final group of 1 to 8 elements. Groups start 10 elements apart (the narrow gap
//    between symbols is skipped). Start and stop characters are kept.
//  - `QelBarCode39ReaderMorvel`: the same text in counted memory of the low arena, whose address
//    fits a script's 32-bit cell; the caller frees it with `KvFree`.
//
// "QelCodeBarsBoundaries: the image has no row 0" when the region holds no pixel of row 0 at
// z = t = 0 (also through the reader).
#pragma once

#include <string>

#include "imaging/core/image.h"
#include "services/kernel/simple_list.h"

KvSimpleList<double> QelCodeBarsBoundaries(QelImage<QelByte>& image, int contrast);
double QelBarCodeThrWidth(KvSimpleList<double>& edges);
KvSimpleList<bool> QelBarCodeBars(KvSimpleList<double>& edges);
std::string QelBarCode39Reader(QelImage<QelByte>& image, int contrast);
char* QelBarCode39ReaderMorvel(QelImage<QelByte>& image, int contrast);

namespace detail {

// A symbol of the table: its character and its nine elements, '1' for wide.
struct Code39Symbol {
    char character;
    char pattern[10];
};
// The 44 symbols in search order (A to K, L to V, W to 6, 7 to +), then a record whose
// character is 0.
extern const Code39Symbol Code39Symbols[45];

}  // namespace detail
