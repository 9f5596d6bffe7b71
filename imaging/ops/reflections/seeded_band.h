// Seeded reflections measured against a band around the region: each seed's region grows
// downhill (brightest queued pixel first) while its contrast against the pixels within
// chessboard distance 5 of it is followed.
//
//   QelSeedReflections2   grey values on both sides; the cut is the last best step before the
//                         contrast has fallen by 80 in total; the growth runs to maxSize or an
//                         empty queue (a label image framed by 2147483647)
//   QelSeedReflections5   flood levels on both sides (a band pixel's level is rebuilt from the
//                         region outward and never exceeds its grey value); the growth ends
//                         when the contrast falls below 0.6 of its best, and the cut is the start
//                         of the run of rising contrast that stands out most from the next one.
//                         Labels go into a separate result image, so later bands may reach into
//                         earlier regions, whose pixels are never taken again
//
// maxSize bounds the pixels taken for one seed (<= 0: nothing grows, every seed still uses a
// label number). Only channel 0 is read. They print progress on the standard output stream and
// open display windows for one watched label (2: label 7; 5: label 5). Both run on the calling
// thread.
#pragma once

#include "imaging/core/image.h"

QelImage<QelLong> QelSeedReflections2(const QelImage<QelByte>& img, int maxSize);
QelImage<QelLong> QelSeedReflections5(const QelImage<QelByte>& img, int maxSize);
