// Frames and padding filled by extension: the frame and padding of frame.h, with the added
// pixels filled from the image itself by nearest value, mean (a connectivity image) or diffusion
// (a tolerance) instead of one value. The image's own pixels keep their values.
//
// Frame forms grow the image's box by eight margins. Refusals, in order: "<name>: It is not
// allowed add a frame to an empty image", "<name>: It is not allowed add a negative frame to an
// image", then those of the extension.
// Padding forms make the result's box the given one: the part of the image inside the box is
// kept and the rest dropped, as `QelPadding` does; a box that the image does not reach has
// nothing to extend from.
// Added pixels that no wave reaches (a frame along an axis the connectivity does not step on)
// hold 0 (false).
//
// Pixel types: bool, unsigned char, short, long and double, and complex<double> for the nearest
// forms. Everything runs on the calling thread.
#pragma once

#include "imaging/ops/geometry/extension.h"

template <QelPixelOf<QelExtendNearestPixels> T>
QelImage<T> QelAddFrameNearest(const QelImage<T>& image, const QelRect& margins,
                               const QelImage<QelBool>& connectivity);
template <QelPixelOf<QelExtendPixels> T>
QelImage<T> QelAddFrameMean(const QelImage<T>& image, const QelRect& margins,
                            const QelImage<QelBool>& connectivity);
template <QelPixelOf<QelExtendPixels> T>
QelImage<T> QelAddFrameDiffuse(const QelImage<T>& image, const QelRect& margins, double tolerance);

template <QelPixelOf<QelExtendNearestPixels> T>
QelImage<T> QelPaddingNearest(const QelImage<T>& image, const QelRect& box,
                              const QelImage<QelBool>& connectivity);
template <QelPixelOf<QelExtendPixels> T>
QelImage<T> QelPaddingMean(const QelImage<T>& image, const QelRect& box,
                           const QelImage<QelBool>& connectivity);
template <QelPixelOf<QelExtendPixels> T>
QelImage<T> QelPaddingDiffuse(const QelImage<T>& image, const QelRect& box, double tolerance);

namespace detail {
// The checks of the frame forms, under the form's name.
void CheckExtendedFrame(const QelRoDRef& rod, const QelRect& margins, const char* name);
// The fill mask of a frame: on the framed box, true exactly on the band the margins add.
QelImage<QelBool> FrameFillMask(const QelRoDRef& rod, int csz, const QelRect& margins);
// The fill mask of a padding: on the box, false where the image lies inside it.
QelImage<QelBool> PaddingFillMask(const QelRoDRef& rod, int csz, const QelRect& box);
}  // namespace detail
