// Seeded reflections on colour images that grow in colour space and cut afterwards: the seeds are
// the local maxima (8-connected) of the grey image (R + G + B) / 3 that are at least
// seedThreshold, taken in decreasing order of R + G + B; each seed no earlier region took grows
// by always taking the reached pixel whose colour lies closest to the seed colour (a min-heap),
// until that distance passes a limit proportional to the seed colour's length. After every step
// the growth records how sharply the colour distance rises across the region's boundary (the rim
// jump of a reached pixel: the largest rise of distance from a member neighbour into it); the
// region is then cut back to the size where that boundary is most marked, its first t* members
// get the next label and every other pixel it touched becomes free again. Every grown seed uses a
// label number; the seed itself is always taken.
//
//   QelSeedReflections12   heap on the truncated squared distance, limit trunc(|s|² x
//                          limitRatio²); members hold -2 - k (k of their neighbours still
//                          queued), the label image's frame 2147483647; after every step every
//                          heap entry within the limit gets its rim jump afresh (floor 0). t* =
//                          the first largest mean rim jump, searched while the inner rim's mean
//                          colour lies within 60 of the seed colour. out is not touched.
//   QelSeedReflections13   heap on the distance, limit trunc(|s| x limitRatio); members -2,
//                          frame -1; a reached pixel's jump (floor -1) is worked out once, when it
//                          is queued, and counted in running sums when it lies within the limit.
//                          t* = the first largest min(nearest reached distance, mean rim jump).
//                          out is rebound to the record image: one channel on x 0 .. labels,
//                          y 0 .. 10; column x holds label x + 1's `QelColourCutRecord` (label,
//                          area, seed colour, then rimCount ... stdJump), the last column 0.0.
//
// debugLabel: 0 shows nothing, L > 0 the label L, -M the labels 1 to M, each followed by an
// "Etiqueta %d" box. A watched label prints a "VER Label " line, shows its curves ("Grafica1")
// and its growth ("VERLABEL": the region green with its seed red, the growth before the commit,
// the image, the label image before the commit). img must have three channels; maxSize below 1
// is refused. Both run on the calling thread.
#pragma once

#include <cstdint>

#include "imaging/core/image.h"

// The entry of the seed list (key R + G + B) and of variant 12's heap and member list (key: the
// truncated squared colour distance to the seed colour). Channels 1 and 2 of colourPixel lie one
// and two channel planes further.
struct QelSeedKeyEntry {
    QelLong* labelPixel;
    QelByte* colourPixel;
    std::int32_t key;
};

// The seed list's order: the larger key first (second key minus first).
int QelSeedCompareDescending(const QelSeedKeyEntry* a, const QelSeedKeyEntry* b);

// What variant 13 kept of a label: the figures of its rim at the cut.
struct QelColourCutRecord {
    QelLong label;
    QelLong area;
    QelLong seedColour[3];
    QelLong rimCount;
    double meanDistance;
    double stdDistance;
    double nextDistance;
    double meanJump;
    double stdJump;
};

QelImage<QelLong> QelSeedReflections12(const QelImage<QelByte>& img, QelImage<QelReal>& out,
                                       int maxSize, QelByte seedThreshold, double limitRatio,
                                       QelLong debugLabel);
QelImage<QelLong> QelSeedReflections13(const QelImage<QelByte>& img, QelImage<QelReal>& out,
                                       int maxSize, QelByte seedThreshold, double limitRatio,
                                       QelLong debugLabel);
