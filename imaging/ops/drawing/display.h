// The display bridge: library images become service images (`KvImage`, services/kvimage.h)
// that the display windows show, and back.
//
// `QelImageToKvImage` turns an image of one z and one t plane into a new one- or three-channel
// KvImage named "QelImage" whose origin is the image's (BeginX, BeginY). Unsigned char images
// of one or three channels are copied; bool images give 0 and 255 (one or three channels only);
// short, long and double images of one or three channels are stretched by `QelMaxcon` (one
// minimum and maximum over every channel, so a colour image keeps its balance); any other
// channel count is shown as the `QelNorm` of the channels, stretched. Complex images are
// refused; float and pointer images fail a consistency check and give null.
//
// Library channel 0 is red, 1 green and 2 blue: a KvImage pixel holds them as the bytes 2, 1,
// 0 (blue, green, red), its rows bottom-up. Everything runs on the calling thread.
#pragma once

#include "imaging/core/image.h"
#include "services/kvimage.h"

// A new KvImage the caller owns (release it with delete), or null for float and pointer
// images. Throws "No se puede visualizar una imagen con estas dimensiones" for an empty image,
// more than one z or t plane, or a bool image of other than 1 or 3 channels, and "No se puede
// convertir una imagen de tipo Complex a KvImage"; the exceptions of `QelMaxcon` and `QelNorm`
// pass through (an empty short, long or double image is refused by the stretch first).
KvImage* QelImageToKvImage(const QelGenericImage& image);

// The workers by pixel type.
KvImage* QelByteImageToKvImage(const QelImage<QelByte>& image);
KvImage* QelBoolImageToKvImage(const QelImage<QelBool>& image);
KvImage* QelDoubleImageToKvImage(const QelImage<QelReal>& image);

// The whole picture as an unsigned char image on (ox, oy)-(ox + W - 1, oy + H - 1) in the
// plane z = t = 0, with the KvImage's channels.
QelImage<QelByte> QelKvImageToQelImage(const KvImage* image);
// The cut x0 <= x < x1, y0 <= y < y1 in picture coordinates (the origin included). Throws
// "QelKvImageToQelImage: Invalid cutting Coordinates" unless the cut is non-empty and inside.
QelImage<QelByte> QelKvImageToQelImage(const KvImage* image, int x0, int y0, int x1, int y1);
