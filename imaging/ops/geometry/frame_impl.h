// The frame operations of frame.h; only frame_inst.cpp includes this file.
#pragma once

#include "imaging/ops/drawing/paste.h"
#include "imaging/ops/geometry/frame.h"

// A new image on the box grown by the margins, with storage of its own that is exactly that
// box: the input's pixels at their coordinates and value in the added band, every channel.
template <QelPixelOf<QelFramePixels> T>
QelImage<T> QelAddFrame(const QelImage<T>& image, const QelRect& margins, T value) {
    const QelImage<T> framed = detail::FramedCopy(image, margins, value);
    return QelImage<T>(QelRoDRef(detail::FramedRegion(image.GetRoD(), margins, 1)),
                       framed.GetRaster());
}

// A view of the input on the box shrunk by the margins (empty when an axis is used up); an
// empty input is returned as it is.
template <QelPixelOf<QelFramePixels> T>
QelImage<T> QelRemoveFrame(const QelImage<T>& image, const QelRect& margins) {
    detail::CheckRemoveFrame(margins);
    if (image.GetRoD().EmptyP()) return image;
    return QelImage<T>(QelRoDRef(detail::FramedRegion(image.GetRoD(), margins, -1)),
                       image.GetRaster());
}

template <QelPixelOf<QelFramePixels> T>
QelImage<T> QelPadding(const QelImage<T>& image, const QelRect& box, T value) {
    QelImage<T> padded(box, image.GetCSz(), value);
    QelDrawImage(padded, image, 0);
    return padded;
}
