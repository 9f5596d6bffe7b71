// Seeded reflections on colour images seeded from an estimate of the light's colour. The light
// is the mean colour of the brightest pixels (grey at least 95 % of the brightest grey among
// pixels with no channel at 255; all pixels when every pixel is saturated), scaled up channel by
// channel (R, then G, then B) until no channel of the image exceeds it. Seeds are the local
// minima (8-connected) of each pixel's colour distance to the light that lie within seedRatio x
// |light| of it, closest first; each seed that no earlier region took grows in order of colour
// distance to its seed colour up to limitRatio x |seed colour|, and keeps the prefix up to the
// step where its criterion is first largest. Every growth is kept: labels 1, 2, ... in seed
// order.
//
//   QelSeedReflections15   the input's bytes; grey (R + G + B) / 3; the limit and the frontier
//                          bound are trunc(|seed| x limitRatio); criterion min(mean frontier
//                          gradient, nearest frontier distance)
//   QelSeedReflections16   linear RGB (0 .. 1) of the input; grey the sum of the linear
//                          channels; the limit |seed| x limitRatio, the frontier bound
//                          |light| x seedRatio; criterion the least frontier gradient
//
// out receives one column per label 0 .. N - 1, column 0 being background's record (label 0,
// all zero): the 21 rows of the region's feature record (seed_region_record.h), with the seeds
// compared against the light; a region of no pixel has not-a-number means.
//
// Result: a label image on img's region whose raster keeps a one-pixel frame holding -1; 0 is
// background. img must have three channels (R, G, B). debugLabel: 0 nothing; otherwise the
// light estimate is shown first ("LUZ": the image with the light's pixels green, the image, the
// distance to the light, the light saturation) and printed ("light=(L0, L1, L2)"); L > 0: the
// region labelled L prints a "VER Label " line and shows its curves ("Grafica1") and pictures
// ("VERLABEL"), and its record is printed; -M does so for labels 1 .. M, each followed by an
// "Etiqueta %d" box, and prints the records of labels 0 .. M. Runs on the calling thread; the
// image operations of the light estimate run on the task pool.
#pragma once

#include "imaging/core/image.h"

// An entry of the seed list: the seed's label cell, channel 0 of its colour (a byte of the
// input, or a double of the linear image), and its distance to the light colour.
template <class C>
struct QelSeedListEntry {
    QelLong* labelPixel;
    const C* colourPixel;
    double key;
};

// The sort order of seed entries, closest to the light first: -1 when a's key is smaller, 0
// when equal, 1 otherwise. Exported for unsigned char and double.
template <class C>
int QelSeedCompareAscending(const QelSeedListEntry<C>* a, const QelSeedListEntry<C>* b);

QelImage<QelLong> QelSeedReflections15(const QelImage<QelByte>& img, QelImage<QelReal>& out,
                                       int maxSize, double seedRatio, double limitRatio,
                                       QelLong debugLabel);
QelImage<QelLong> QelSeedReflections16(const QelImage<QelByte>& img, QelImage<QelReal>& out,
                                       int maxSize, double seedRatio, double limitRatio,
                                       QelLong debugLabel);
