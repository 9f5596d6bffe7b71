// The hysteresis of the Canny detectors: the candidates joined to a seed by an 8-connected path
// of candidates, on the task pool. The result is the same set, bit for bit and in the same
// layout, as the 8-connected reconstruction QelRecons(seeds, candidates, QelCon8) gives on one
// thread: a one-channel bool image on the intersection of the two regions, over a raster
// widened by one pixel on each side in x and y whose frame is false. Every x-y plane is joined
// on its own.
//
// Method: the seeds start marked. The raster's lines (every plane's, frame lines included) are
// cut into one band per part. Each part finds the unmarked candidates of its band next to a
// marked pixel and floods from them without leaving the band; then the marked pixels of the
// band's first and last lines with a candidate across the band's edge are kept aside. Afterwards
// one flood on the calling thread starts from the pixels kept aside and goes wherever the
// candidates lead. A pixel joined to a seed is marked by its own band's flood, or its path leaves a
// marked band through a kept pixel, so the final flood reaches it; each pixel is marked once, so
// the work is never more than one thread's.
#pragma once

#include "imaging/core/image.h"

namespace detail {

// The working layout of the hysteresis: one pixel around the region in x and y.
inline constexpr QelRect CannyFrame{1, 1, 0, 0, 1, 1, 0, 0};

// seeds and candidates: one-channel bool images on one non-empty region, both over a raster of
// that region framed by CannyFrame, every pixel 0 or 1, the frame 0, the seeds among the
// candidates. The result is written over the seeds' pixels and is the seeds image itself: the
// caller hands over its only reference.
QelImage<QelBool> CannyHysteresisFramed(QelImage<QelBool> seeds,
                                        const QelImage<QelBool>& candidates);

// Any two bool images: equal to QelRecons(seeds, candidates, QelCon8), refusals included (those
// it leaves to the reconstruction, as it does images of several channels).
QelImage<QelBool> CannyHysteresis(const QelImage<QelBool>& seeds,
                                  const QelImage<QelBool>& candidates);

}  // namespace detail
