// The frame and padding forms of frame_extension.h; only the extension_inst_*.cpp files include
// this file.
#pragma once

#include "imaging/ops/geometry/diffusion.h"
#include "imaging/ops/geometry/frame.h"
#include "imaging/ops/geometry/frame_extension.h"

namespace detail {

// The enlarged image and its fill mask handed to one extension: added pixels start at 0.
template <class T, class Extend>
QelImage<T> ExtendFrame(const QelImage<T>& image, const QelRect& margins, const char* name,
                        const Extend& extend) {
    // The checks run before anything is built, so an empty image is refused before a negative
    // margin.
    CheckExtendedFrame(image.GetRoD(), margins, name);
    // The mask is built from the same region, channel count and margins as the framed image, so
    // the two share one box pixel for pixel.
    const QelImage<QelBool> fill = FrameFillMask(image.GetRoD(), image.GetCSz(), margins);
    // The extension rewrites only the pixels the mask marks true. The image's own pixels, false in
    // the mask, pass through with their values.
    return extend(QelAddFrame(image, margins, T()), fill);
}

// Padding refuses nothing. When the image is empty or misses the box, the mask is true everywhere
// and the extension has no source pixel to start from.
template <class T, class Extend>
QelImage<T> ExtendPadding(const QelImage<T>& image, const QelRect& box, const Extend& extend) {
    const QelImage<QelBool> fill = PaddingFillMask(image.GetRoD(), image.GetCSz(), box);
    // The padded image and the mask both lie exactly on the box, so their pixels line up.
    return extend(QelPadding(image, box, T()), fill);
}

}  // namespace detail

template <QelPixelOf<QelExtendNearestPixels> T>
QelImage<T> QelAddFrameNearest(const QelImage<T>& image, const QelRect& margins,
                               const QelImage<QelBool>& connectivity) {
    // The lambda holds connectivity by reference. This works because ExtendFrame calls it at once,
    // before this function returns; e is the framed image and f is its mask.
    return detail::ExtendFrame(
        image, margins, "QelAddFrameNearest",
        [&](const auto& e, const auto& f) { return QelExtendNearest(e, f, connectivity); });
}

template <QelPixelOf<QelExtendPixels> T>
QelImage<T> QelAddFrameMean(const QelImage<T>& image, const QelRect& margins,
                            const QelImage<QelBool>& connectivity) {
    return detail::ExtendFrame(
        image, margins, "QelAddFrameMean",
        [&](const auto& e, const auto& f) { return QelExtendMean(e, f, connectivity); });
}

template <QelPixelOf<QelExtendPixels> T>
QelImage<T> QelAddFrameDiffuse(const QelImage<T>& image, const QelRect& margins, double tolerance) {
    // The diffusion takes a tolerance instead of a connectivity image. It is captured the same way
    // and used within the call.
    return detail::ExtendFrame(
        image, margins, "QelAddFrameDiffuse",
        [&](const auto& e, const auto& f) { return QelExtendDiffuse(e, f, tolerance); });
}

template <QelPixelOf<QelExtendNearestPixels> T>
QelImage<T> QelPaddingNearest(const QelImage<T>& image, const QelRect& box,
                              const QelImage<QelBool>& connectivity) {
    // These are the same lambdas as in the frame forms, applied to the padded image and its mask.
    return detail::ExtendPadding(image, box, [&](const auto& e, const auto& f) {
        return QelExtendNearest(e, f, connectivity);
    });
}

template <QelPixelOf<QelExtendPixels> T>
QelImage<T> QelPaddingMean(const QelImage<T>& image, const QelRect& box,
                           const QelImage<QelBool>& connectivity) {
    return detail::ExtendPadding(image, box, [&](const auto& e, const auto& f) {
        return QelExtendMean(e, f, connectivity);
    });
}

template <QelPixelOf<QelExtendPixels> T>
QelImage<T> QelPaddingDiffuse(const QelImage<T>& image, const QelRect& box, double tolerance) {
    return detail::ExtendPadding(image, box, [&](const auto& e, const auto& f) {
        return QelExtendDiffuse(e, f, tolerance);
    });
}

// Each macro expands to explicit instantiations, and the last one leaves out its semicolon so that
// the caller's semicolon ends it. extension_inst_byte.cpp uses both macros for QelByte.
#define QEL_INSTANTIATE_FRAME_EXTEND_NEAREST(T)                                    \
    template QelImage<T> QelAddFrameNearest<T>(const QelImage<T>&, const QelRect&, \
                                               const QelImage<QelBool>&);          \
    template QelImage<T> QelPaddingNearest<T>(const QelImage<T>&, const QelRect&,  \
                                              const QelImage<QelBool>&)
// The mean and diffusion forms share one macro because both take the QelExtendPixels list. The
// nearest forms, which also admit complex pixels, have their own macro.
#define QEL_INSTANTIATE_FRAME_EXTEND(T)                                                     \
    template QelImage<T> QelAddFrameMean<T>(const QelImage<T>&, const QelRect&,             \
                                            const QelImage<QelBool>&);                      \
    template QelImage<T> QelAddFrameDiffuse<T>(const QelImage<T>&, const QelRect&, double); \
    template QelImage<T> QelPaddingMean<T>(const QelImage<T>&, const QelRect&,              \
                                           const QelImage<QelBool>&);                       \
    template QelImage<T> QelPaddingDiffuse<T>(const QelImage<T>&, const QelRect&, double)
