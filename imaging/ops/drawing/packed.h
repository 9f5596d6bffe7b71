// Packed-colour drawing on byte images: each form takes one colour 0x00BBGGRR in place of a
// value and a channel, and draws its low byte into channel 0 (red), the next into channel 1
// (green) and the third into channel 2 (blue), one typed unsigned char call per channel in that
// order; the top byte is never used. The channel count is not tested first: on an image of
// fewer than three channels the channels that exist are drawn and the first missing one raises
// the typed operation's channel message.
#pragma once

#include <cstdint>

#include "imaging/core/image.h"

void QelDrawMask(QelImage<QelByte>& image, const QelImage<QelBool>& mask, std::uint32_t colour);
// The mask moved by the offset.
void QelDrawMask(QelImage<QelByte>& image, const QelImage<QelBool>& mask,
                 const QelBasePoint<int>& offset, std::uint32_t colour);
void QelDrawRect(QelImage<QelByte>& image, const QelRect& rect, std::uint32_t colour);
void QelDrawFilledRect(QelImage<QelByte>& image, const QelRect& rect, std::uint32_t colour);
void QelDrawLine(QelImage<QelByte>& image, const QelBasePoint<int>& p0, const QelBasePoint<int>& p1,
                 std::uint32_t colour);
void QelDrawCircle(QelImage<QelByte>& image, const QelBasePoint<int>& centre, int radius,
                   std::uint32_t colour);
void QelDrawFilledCircle(QelImage<QelByte>& image, const QelBasePoint<int>& centre, int radius,
                         std::uint32_t colour);
