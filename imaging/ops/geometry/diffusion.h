// Extension by diffusion: the pixels of a one-channel image that a fill mask marks (true) take
// values diffused from the known ones (false), which stay as they are: a discrete Laplace
// equation solved by iteration over the result region R (the overlap of image and mask).
//
// The neighbours of a pixel are its 3 x 3 x ... box along the axes where R is wider than one
// pixel (2 along a line, 8 in a plane, 26 in a volume, 80 in four dimensions), in raster order.
//
//  - Isotropic (image, fill, tolerance): a wave from the known pixels gives each reachable pixel,
//    level by level, the mean of its neighbours known or filled in earlier levels; then Jacobi
//    passes over the pixels to fill (each pass computed from the values before it, at least
//    one) until the largest change of a pass is no more than the tolerance.
//  - Weighted (image, fill, tolerance, anisotropy): in-place raster sweeps, each pixel the mean
//    of its counted neighbours weighted by the anisotropy image's channel k at the pixel itself
//    (one channel per neighbour); a neighbour counts once a sweep before this one reached it;
//    a pixel whose counted weights do not sum above 0 is left alone. Every sweep prints "n:m"
//    on the standard output (m its largest change, or the tolerance + 1 after a first reach)
//    and the sweeps go on while m is above the tolerance.
// Both stop as well when m has made no new minimum for 1,000 passes or sweeps in a row (the
// weighted form counts from its last first reach): a tolerance under the rounding floor, or
// negative weights, may never settle otherwise.
//
// Results on R: bool true where the value is not 0, the integer types truncated toward zero
// keeping the low bits, double as is. Known pixels keep the image's values, and so does a pixel
// to fill that nothing reaches.
//
// Refusals, in order: "QelExtendDiffuse: It only accepts images with one channel (%d)";
// "QelExtendDiffuse: Diferent number of channels %d!=%d" (image's count, then the mask's); for
// the weighted form "QelExtendDiffuse: Anisotropy and image regions differ" and then
// "QelExtendDiffuse: Anisotropy don't have %d channels" (the neighbour count); for the isotropic
// form an R without an axis wider than one pixel (the displacement builder's message); last,
// "QelExtendDiffuse: Tolerance negative not allowed".
//
// Pixel types: bool, unsigned char, short, long and double. Everything runs on the calling
// thread.
#pragma once

#include "imaging/ops/geometry/extension.h"

template <QelPixelOf<QelExtendPixels> T>
QelImage<T> QelExtendDiffuse(const QelImage<T>& image, const QelImage<QelBool>& fill,
                             double tolerance);

template <QelPixelOf<QelExtendPixels> T>
QelImage<T> QelExtendDiffuse(const QelImage<T>& image, const QelImage<QelBool>& fill,
                             double tolerance, const QelImage<QelReal>& anisotropy);

namespace detail {

// How many passes or sweeps m may go without a new minimum before the iteration is cut.
constexpr int DiffuseStallLimit = 1000;

// The two channel checks of both forms.
void CheckDiffuseChannels(int imageChannels, int fillChannels);
void CheckDiffuseTolerance(double tolerance);
// The neighbourhood element of region R: true on the 3 x 3 x ... box along the axes where R is
// wider than one pixel, but at the origin; and the frame margins F of one pixel along them.
QelImage<QelBool> DiffuseElement(const QelRoDRef& region, QelRect& frame);

}  // namespace detail
