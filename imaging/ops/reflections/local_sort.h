// Research floods of the reflection family on a one-channel byte image (channel 0 is read),
// brightest queued pixel first.
//
//   QelLocalSort(img, x, y, n)    floods from pixel (x, y) for n steps; row 0 of the 2 x n
//                                 result is the grey value of the pixel taken at each step, row 1
//                                 its local contrast (3 x 3 dilation minus the pixel)
//   QelLocalSort2(img, x, y, n)   the same in doubles, row 1 the mean contrast of the pixels
//                                 queued after the step (0 / 0 when none is: NaN)
//   QelMinMaxGradient(img, max)   grows a region of up to max pixels from every regional maximum
//                                 and paints it with its height above the ground around it
//
// The local sorts set every pixel they take to 0 in img itself, which shares its storage with
// the caller's image: no other thread may use that image during the call. Columns after the
// flood ran dry hold 0. A start pixel outside img's region is refused before anything is
// written ("QelLocalSort: Start pixel (%d,%d) out of image", "QelLocalSort2: ...").
#pragma once

#include "imaging/core/image.h"

QelImage<QelLong> QelLocalSort(const QelImage<QelByte>& img, int x, int y, int n);
QelImage<QelReal> QelLocalSort2(const QelImage<QelByte>& img, int x, int y, int n);
QelImage<QelLong> QelMinMaxGradient(const QelImage<QelByte>& img, int maxSize);
