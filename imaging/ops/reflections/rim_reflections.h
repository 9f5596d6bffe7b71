// Seeded reflections cut by rim criteria: every regional maximum (8-connected) of a grey image G
// is a seed, brightest first; a seed no earlier region took floods downhill through the level
// queue (brightest queued pixel first), recording per region size n the members' sums and
// figures of the region's rims: the outer rim is the queued pixels, the inner rim the members
// with a queued neighbour. Afterwards a criterion is scored for every size t, and the first t*
// members (t* where it is best, 1 <= t* <= n) get the next label; the rest becomes free again.
// Every grown seed uses a label number. The label image lies on the input's region; its raster
// frame holds 2147483647.
//
//   QelSeedReflections9   img of exactly 3 channels, G = channel 2. Stops once a member at or
//                         below 0.43 of the seed's grey has been taken. t* = the first largest
//                         (mean Sobel gradient of the outer rim) x (between-class value of the
//                         first t members against the next max(t, rim) members). Shows img as
//                         double ("Color normalizado") first; watches labels 1 to 8, each with a
//                         box "Etiqueta %d". out is not touched. The seed loop ends below 40.
//   QelSeedReflections10  img of one channel. Stops once the flood level is at or below
//                         limitRatio x the seed's grey. t* = the first largest min(rim contrast,
//                         between-class value), each in percent of its largest value.
//   QelSeedReflections11  G = channel 2 of img (at least 3 channels); the flood runs on channel
//                         2 (limit: the low 8 bits of trunc(limitRatio x the seed's channel 2)).
//                         t* = the first largest (distance of the outer rim's mean colour from
//                         the seed colour) - (the inner rim's), searched while the inner rim's
//                         mean colour lies within 60 of the seed colour.
//
// 10 and 11 end their seed loop below seedThreshold and rebind out to a record image: column x
// (1 .. labels) holds label x's `QelCutRecord` (rows: area, seed grey, cut level, mean level,
// between-class value, contrast, and for 10 the two percentages; 11 has 0.0 in rows 4, 6, 7),
// column 0 stays 0.0. debugLabel: 0 shows nothing, L > 0 label L, -M labels 1 to M each with a
// box. A watched label prints "VER Label ...", shows its curves in "Grafica1" and its growth in
// "VERLABEL".
//
// maxSize (members per seed) below 1 is refused ("QelSeedReflectionsN: maxSize ha de ser mayor
// que cero"); the seed itself is always taken, whatever the limit. All run on the calling thread.
#pragma once

#include "imaging/core/image.h"
#include "imaging/ops/reflections/seeded_frame.h"

QelImage<QelLong> QelSeedReflections9(const QelImage<QelByte>& img, int maxSize,
                                      QelImage<QelReal>& out);
QelImage<QelLong> QelSeedReflections10(const QelImage<QelByte>& img, QelImage<QelReal>& out,
                                       int maxSize, QelByte seedThreshold, double limitRatio,
                                       QelLong debugLabel);
QelImage<QelLong> QelSeedReflections11(const QelImage<QelByte>& img, QelImage<QelReal>& out,
                                       int maxSize, QelByte seedThreshold, double limitRatio,
                                       QelLong debugLabel);
