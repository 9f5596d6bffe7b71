// Seeded reflections: every regional maximum of a one-channel byte image is a seed; from the
// brightest down, each seed that no earlier region took floods downhill (brightest queued pixel
// first) while a contrast between two pixel populations is followed, and a variant's rule picks
// how many of the pixels taken, in the order taken, keep the next label. The result is a label
// image on the image's region (0 background, labels 1, 2, ... in seed order; a grown seed that
// keeps nothing still uses its number) whose raster keeps a one-pixel frame.
//
//   QelSeedReflections1   grows up to maxSize pixels, then keeps the prefix up to the first
//                         decrease of the contrast between the prefix and the rest (frame -100)
//   QelSeedReflections3   the settled region against a window of the newest pixels, each
//                         carrying its flood level; the window widens with the region and keeps
//                         its width from one seed to the next (frame 2147483647)
//   QelSeedReflections4   the same with a fixed window of 100 that ends a growth whose contrast
//                         falls below a tenth of its best; regions whose best contrast is below
//                         0.5 come back negated (a new image, without the frame)
//
// maxSize bounds one seed's growth (1: pixels taken; 3, 4: pixels that have left the window);
// maxSize <= 0 grows nothing. Only channel 0 is read. They print progress on the standard output
// stream and open display windows for one watched label (1: label 6; 3, 4: label 1); 3 and 4
// also show "Imagen de diferencias" (each region's best contrast) with the image. All run on the
// calling thread.
#pragma once

#include "imaging/core/image.h"

QelImage<QelLong> QelSeedReflections1(const QelImage<QelByte>& img, int maxSize);
QelImage<QelLong> QelSeedReflections3(const QelImage<QelByte>& img, int maxSize);
QelImage<QelLong> QelSeedReflections4(const QelImage<QelByte>& img, int maxSize);
