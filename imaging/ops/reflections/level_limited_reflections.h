// Level-limited seeded reflections: the seeded growth (seeded_growth.h) where each seed floods
// only until its flood level (the running minimum of the grey values taken) has fallen to 0.4 of
// the seed's grey value, and the region kept is a head of the sequence of flood levels taken.
// The seed loop ends at the first seed darker than 40. Labels as in seeded_reflections.h; the
// frame of the label raster holds 2147483647.
//
//   QelSeedReflections6   at every step, the best split of the levels into head and tail by
//                         the between-class value (Otsu); the head of the best split so far is
//                         kept. A growth ends once it has taken max(2000, head) pixels past the
//                         head. Regions whose best value is below 50 come back negated (a new
//                         image, without the frame).
//   QelSeedReflections7   the same split; features gets one column per label (x 1 .. last
//                         label, column 0 zeros): y 0 head size, 1 seed grey, 2 level of the
//                         last pixel kept, 3 mean level kept, 4 best value. A region that keeps
//                         nothing records level 0 and mean 0.0.
//   QelSeedReflections8   after the growth, every head k is scored by the contrast of the head
//                         against the next max(boundary, k) pixels taken and by the mean
//                         gradient (Sobel norm, 0.0 on the outer ring) along the boundary the
//                         head had; the head where the smaller normalised score is largest is
//                         kept. The third argument is neither read nor written. maxSize < 1
//                         throws "QelSeedReflections8: maxSize ha de ser mayor que cero".
//
// maxSize bounds one seed's growth (pixels taken); 6 and 7 grow nothing when it is <= 0. Only
// channel 0 is read. Variants 6 and 7 print and show the working of label 1 (and 6 prints a line
// for labels 2 to 9); 6 also shows "Imagen de diferencias". Variant 8 shows nothing. All run on
// the calling thread.
#pragma once

#include "imaging/core/image.h"
#include "imaging/ops/reflections/seeded_frame.h"  // SeedGradient

QelImage<QelLong> QelSeedReflections6(const QelImage<QelByte>& img, int maxSize);
QelImage<QelLong> QelSeedReflections7(const QelImage<QelByte>& img, int maxSize,
                                      QelImage<QelReal>& features);
QelImage<QelLong> QelSeedReflections8(const QelImage<QelByte>& img, int maxSize,
                                      QelImage<QelReal>& unused);
