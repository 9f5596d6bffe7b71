// Pasting into an existing image: another image, a value through a bool mask (opaquely or with
// an opacity), a rectangle's outline or its inside. Only the destination's pixels change, never
// its region or channels, and only where it overlaps what is drawn: a part outside it is simply
// not drawn. Everything runs on the calling thread, one sweep run at a time.
//
// The channel argument c is the first destination channel written: channel j of a source or a
// mask goes to destination channel c + j. An offset moves the source or the mask (its pixel p
// lands on p + offset). The checks come before any pixel is written.
//
// Pixel types: bool, unsigned char, short, long, double and complex<double>; the rectangle
// outline has no bool form. There is no float form.
#pragma once

#include <type_traits>

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_PASTE_PIXELS QelBool, QelByte, QelShort, QelLong, QelReal, QelComplex
using QelPastePixels = QelPixelList<QEL_PASTE_PIXELS>;
#define QEL_DRAW_RECT_PIXELS QelByte, QelShort, QelLong, QelReal, QelComplex
using QelDrawRectPixels = QelPixelList<QEL_DRAW_RECT_PIXELS>;

// Copies src into dst over their overlap, bit for bit. Throws "negative number of channel" for
// c < 0 and "out of channel range" when dst has fewer than c + src's channels.
template <QelPixelOf<QelPastePixels> T>
void QelDrawImage(QelImage<T>& dst, const QelImage<T>& src, int c);
template <QelPixelOf<QelPastePixels> T>
void QelDrawImage(QelImage<T>& dst, const QelImage<T>& src, const QelBasePoint<int>& offset, int c);

// Sets the value wherever the mask is true, over the overlap; the checks of QelDrawImage with
// the mask's channels.
template <QelPixelOf<QelPastePixels> T>
void QelDrawMask(QelImage<T>& dst, const QelImage<QelBool>& mask, std::type_identity_t<T> value,
                 int c);
template <QelPixelOf<QelPastePixels> T>
void QelDrawMask(QelImage<T>& dst, const QelImage<QelBool>& mask, const QelBasePoint<int>& offset,
                 std::type_identity_t<T> value, int c);

// Blends the value in with weight a wherever the mask is true: p(1 - a) + v·a in double, then
// truncated toward zero for the integers, non-zero for bool, per part for complex. Opacities
// outside 0..1 take the same formula, unclamped.
template <QelPixelOf<QelPastePixels> T>
void QelDrawMask(QelImage<T>& dst, const QelImage<QelBool>& mask, std::type_identity_t<T> value,
                 double opacity, int c);
template <QelPixelOf<QelPastePixels> T>
void QelDrawMask(QelImage<T>& dst, const QelImage<QelBool>& mask, const QelBasePoint<int>& offset,
                 std::type_identity_t<T> value, double opacity, int c);

// The outline in the x-y plane: four lines (lines.h), top, left, right, bottom. A rectangle of
// several z or t planes and a bad channel are refused by the first line.
template <QelPixelOf<QelDrawRectPixels> T>
void QelDrawRect(QelImage<T>& dst, const QelRect& rect, std::type_identity_t<T> value, int c);

// Sets every pixel of channel c inside the rectangle (an empty one draws nothing). A channel
// outside the image is refused by `QelImage<T>::Channel`.
template <QelPixelOf<QelPastePixels> T>
void QelDrawFilledRect(QelImage<T>& dst, const QelRect& rect, std::type_identity_t<T> value, int c);

namespace detail {
// The channel checks of pasting k channels from channel c into an image of n channels.
void CheckPasteChannels(int n, int k, int c);
}  // namespace detail
