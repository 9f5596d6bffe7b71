// Where a bool mask laid over a grey image covers the largest volume (the sum of the image under
// its true pixels): `QelMaskMaxVol<T,bool,R>(image, mask, &x, &y, &value)`. The volumes are
// `QelSum<R,T>(image, mask)` at every placement whose whole mask box lies inside the image; the
// largest is the one `QelSearchMax` finds (the first among equals of its parallel cut). x and y
// are the offsets of the mask box's first column and row from the image's first column and
// row at that placement, value the volume there (read at z = t = 0 when the sums hold that
// plane). Nothing is written unless both calls succeed.
//
// Refused before any work: "QelMaskMaxVol: image and mask with different number of channels",
// "QelMaskMaxVol: the mask is larger than the image" (wider or taller region). The sum's and
// the search's own messages pass through. Exported for (T, R) = (unsigned char, long), (short,
// long), (long, long), (double, double).
#pragma once

#include <type_traits>

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

template <class T, class M, class R>
requires std::is_same_v<M, QelBool> && std::is_same_v<R, QelSumResult<T>> &&
    (!std::is_same_v<T, QelBool>)void QelMaskMaxVol(const QelImage<T>& image,
                                                    const QelImage<M>& mask, int* x, int* y,
                                                    R* value);
