// Frames: an image's box grown or shrunk by eight margins, read from a `QelRect` as the begin
// margins of x, y, z, t and then the end margins. Adding makes a new image whose added band
// holds a value; removing returns a view of the same pixels on the smaller box. Padding is
// absolute: the result's box is the given one.
//
// Pixel types: bool, unsigned char, short, long, double and complex<double>.
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

// The checks and the framed copy of adding a frame are the image core's (image.h).
namespace detail {
// Throws the message of a negative margin when removing.
void CheckRemoveFrame(const QelRect& margins);
// The box grown (sign 1) or shrunk (sign -1) by the margins; new and unadopted.
QelRegionOfDefinition* FramedRegion(const QelRoDRef& rod, const QelRect& margins, int sign);
}  // namespace detail

#define QEL_FRAME_PIXELS QelBool, QelByte, QelShort, QelLong, QelReal, QelComplex
using QelFramePixels = QelPixelList<QEL_FRAME_PIXELS>;

// A new image on the box grown by the margins, with storage of its own that is exactly that
// box: the input's pixels at their coordinates and value in the added band, every channel.
template <QelPixelOf<QelFramePixels> T>
QelImage<T> QelAddFrame(const QelImage<T>& image, const QelRect& margins, T value);

// A view of the input on the box shrunk by the margins (empty when an axis is used up); an
// empty input is returned as it is.
template <QelPixelOf<QelFramePixels> T>
QelImage<T> QelRemoveFrame(const QelImage<T>& image, const QelRect& margins);

// A new image on the box, with the image's channels: the image's pixels where it meets the box,
// the value everywhere else; so it pads, crops or both. Nothing is refused: an empty box gives
// an empty image.
template <QelPixelOf<QelFramePixels> T>
QelImage<T> QelPadding(const QelImage<T>& image, const QelRect& box, T value);
