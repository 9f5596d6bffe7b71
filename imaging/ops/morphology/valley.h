// Valley operators. `QelValleyAreaEx` measures, for every pixel of a byte image (its first
// channel), the area of the valley that crosses it along a line at angle a (radians) out to
// `radius` steps on both sides: the top level T = min(highest value behind, highest value ahead)
// over the steps that lie in the region (the pixel itself included), and the room between T and
// the profile filled from the pixel outwards, as water would stand between two banks, summed over
// both sides (step 0 counts on both). Dark lines across the direction give large values, flat
// areas and slopes 0. Result: a one-channel 32-bit long image on the input's region.
// Step i lies at (R(i cos a), R(i sin a)), where R moves half a unit away from zero by the sign
// of the cosine (sine) and truncates, so an exact half moves away from zero.
// Refusal: "QelValleyAreaEx: Valley radius is too small" (radius < 1), before anything is made.
//
// `QelValleyExpandTrans` is one step of that fill: at every position of its region, channel by
// channel of the accumulator, the level rises to the candidate (never above the top) when the
// candidate is higher, then top - level is added to the accumulator's pixel. The accumulator
// handle is const, its pixels are not: they are added to in place, as other views of the same
// storage see. It works on the intersection of the regions of all four images (and of the region
// given); refusal: "QelValleyExpandTrans: The images must have at least the channels of the
// accumulator".
//
// Both run on the calling thread.
#pragma once

#include "imaging/core/image.h"

QelImage<QelLong> QelValleyAreaEx(const QelImage<QelByte>& image, double angle, int radius);

void QelValleyExpandTrans(const QelImage<QelLong>& accumulator, QelImage<QelByte>& level,
                          const QelImage<QelByte>& top, const QelImage<QelByte>& candidate);
void QelValleyExpandTrans(const QelImage<QelLong>& accumulator, QelImage<QelByte>& level,
                          const QelImage<QelByte>& top, const QelImage<QelByte>& candidate,
                          const QelRoDRef& region);
