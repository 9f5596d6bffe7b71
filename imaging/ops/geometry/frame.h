// Frames: an image's box grown or shrunk by eight margins, read from a `QelRect` as the begin
// margins of x, y, z, t and then the end margins. Adding makes a new image whose added band
// holds a value; removing returns a view of the same pixels on the smaller box.
//
// Pixel types: bool, unsigned char, short, long, double and complex<double>.
#pragma once

#include "imaging/core/image.h"

namespace detail {
// Throws the messages of adding a frame: the empty image first, then a negative margin.
void CheckAddFrame(const QelRoDRef& rod, const QelRect& margins);
// Throws the message of a negative margin when removing.
void CheckRemoveFrame(const QelRect& margins);
// The box grown (sign 1) or shrunk (sign -1) by the margins; new and unadopted.
QelRegionOfDefinition* FramedRegion(const QelRoDRef& rod, const QelRect& margins, int sign);
}  // namespace detail

// A new image on the box grown by the margins, with storage of its own that is exactly that
// box: the input's pixels at their coordinates and value in the added band, every channel.
template <class T>
QelImage<T> QelAddFrame(const QelImage<T>& image, const QelRect& margins, T value) {
    detail::CheckAddFrame(image.GetRoD(), margins);
    QelImage<T> framed(image.GetRoD(), margins, image.GetCSz(), static_cast<const T*>(nullptr));
    image.GetRoD().RoD().DrawOutFrame(framed, margins, value);
    framed.SetPixels(image);
    return QelImage<T>(QelRoDRef(detail::FramedRegion(image.GetRoD(), margins, 1)),
                       framed.GetRaster());
}

// A view of the input on the box shrunk by the margins (empty when an axis is used up); an
// empty input is returned as it is.
template <class T>
QelImage<T> QelRemoveFrame(const QelImage<T>& image, const QelRect& margins) {
    detail::CheckRemoveFrame(margins);
    if (image.GetRoD().EmptyP()) return image;
    return QelImage<T>(QelRoDRef(detail::FramedRegion(image.GetRoD(), margins, -1)),
                       image.GetRaster());
}

#define QEL_FRAME_FAMILY(Specifier, T)                                                    \
    Specifier template QelImage<T> QelAddFrame<T>(const QelImage<T>&, const QelRect&, T); \
    Specifier template QelImage<T> QelRemoveFrame<T>(const QelImage<T>&, const QelRect&)

QEL_FRAME_FAMILY(extern, QelBool);
QEL_FRAME_FAMILY(extern, QelByte);
QEL_FRAME_FAMILY(extern, QelShort);
QEL_FRAME_FAMILY(extern, QelLong);
QEL_FRAME_FAMILY(extern, QelReal);
QEL_FRAME_FAMILY(extern, QelComplex);
