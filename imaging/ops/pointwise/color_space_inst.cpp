// The colour-space conversions: the plain functions and the exported instantiations.
#include "imaging/ops/pointwise/color_space_impl.h"

// The operand's channels are checked before any task is built; 3 is the channel count handed to
// QelChannelPixels, as in the four conversions below.
QelImage<QelByte> QelRGBToHSV(const QelImage<QelByte>& a) {
    detail::CheckColour("QelRGBToHSV", a);
    return QelChannelPixels<CTaskRGBToHSV>(a, 3);
}
QelImage<QelByte> QelHSVToRGB(const QelImage<QelByte>& a) {
    detail::CheckColour("QelHSVToRGB", a);
    return QelChannelPixels<CTaskHSVToRGB>(a, 3);
}
QelImage<QelByte> QelRGBToHSL(const QelImage<QelByte>& a) {
    detail::CheckColour("QelRGBToHSL", a);
    return QelChannelPixels<CTaskRGBToHSL>(a, 3);
}
QelImage<QelByte> QelHSLToRGB(const QelImage<QelByte>& a) {
    detail::CheckColour("QelHSLToRGB", a);
    return QelChannelPixels<CTaskHSLToRGB>(a, 3);
}
QelImage<QelReal> QelHSIToRGB(const QelImage<QelReal>& a) {
    detail::CheckColour("QelHSIToRGB", a);
    return QelChannelPixels<CTaskHSIToRGB>(a, 3);
}

// Unlike the others, this accepts any image with at least three channels and passes the operand's
// own channel count, so channels past the third also reach the task.
QelImage<QelByte> QelRGBToHSI2(const QelImage<QelByte>& a) {
    if (a.GetCSz() < 3) throw KvException("QelRGBToHSI2 only allows color images");
    return QelChannelPixels<CTaskRGBToHSI2>(a, a.GetCSz());
}

// A gain whose k leaves the 32-bit range gives k = -2^31, as the truncating conversion does.
QelImage<QelByte> QelLowLum(const QelImage<QelByte>& a, double gain) {
    detail::CheckColour("QelLowLum", a);
    // For example, a gain of 1 gives 147.80166891254422, truncated to k = 147, and a gain of 0.5
    // gives 73.9, truncated to 73.
    const std::int32_t k = detail::TruncateToLong(gain * 147.80166891254422);
    // The callback stores k in each task's rule, so every task uses the same k.
    return QelChannelPixels<CTaskLowLum>(a, 3, [k](CTaskLowLum& task) { task.kernel.rule.k = k; });
}

QelImage<QelByte> QelColorToBW(const QelImage<QelByte>& a) {
    detail::CheckOneOrThree("QelColorToBW", a);
    // A one-channel image is returned as it is, and no task runs.
    if (a.GetCSz() == 1) return a;
    return QelChannelPixels<CTaskColorToBW>(a, 1);
}

#define QEL_INSTANTIATE_COLOR(T)                                   \
    template QelImage<QelReal> QelRGBToHSI<T>(const QelImage<T>&); \
    template QelImage<T> QelRGBToGray<T>(const QelImage<T>&)

QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_COLOR, QEL_COLOR_PIXELS)
