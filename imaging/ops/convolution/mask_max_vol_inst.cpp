// The mask placement with the largest volume.
#include "imaging/ops/convolution/mask_max_vol.h"

#include <cstdint>

#include "imaging/ops/convolution/window_sum.h"
#include "imaging/ops/pattern/extreme_search.h"
#include "services/kernel/exception.h"

template <class T, class M, class R>
requires std::is_same_v<M, QelBool> && std::is_same_v<R, QelSumResult<T>> &&
    (!std::is_same_v<T, QelBool>)void QelMaskMaxVol(const QelImage<T>& image,
                                                    const QelImage<M>& mask, int* x, int* y,
                                                    R* value) {
    if (image.GetCSz() != mask.GetCSz())
        throw KvException("QelMaskMaxVol: image and mask with different number of channels");
    const QelRect ir = image.GetRoD().Rect(), mr = mask.GetRoD().Rect();
    // Widened to 64 bits so that extents of very wide regions cannot overflow.
    const auto extent = [](int begin, int end) {
        return static_cast<std::int64_t>(end) - begin + 1;
    };
    // Only x and y are compared; the z and t extents are not checked.
    if (extent(mr.BeginX, mr.EndX) > extent(ir.BeginX, ir.EndX) ||
        extent(mr.BeginY, mr.EndY) > extent(ir.BeginY, ir.EndY))
        throw KvException("QelMaskMaxVol: the mask is larger than the image");
    // One volume for each placement of the mask inside the image.
    const QelImage<R> sums = QelSum<R, T>(image, mask);
    const QelBasePoint<int> p = QelSearchMax(sums);
    const QelRect sr = sums.GetRoD().Rect();
    // Reads at z = t = 0 when the sums hold that plane at the found x and y, otherwise at the
    // found point's z and t; channel 0 is used either way.
    const bool planeZero = sums.GetRoD().InP(p.x, p.y, 0, 0);
    const R best = planeZero ? sums(p.x, p.y, 0, 0, 0) : sums(p.x, p.y, p.z, p.t, 0);
    *x = p.x - sr.BeginX;
    *y = p.y - sr.BeginY;
    *value = best;
}

// Instantiates the function for one pixel type with its matching sum type.
#define QEL_INSTANTIATE_MASK_MAX_VOL(T)                       \
    template void QelMaskMaxVol<T, QelBool, QelSumResult<T>>( \
        const QelImage<T>&, const QelImage<QelBool>&, int*, int*, QelSumResult<T>*)

// Instantiated for the four pixel types listed; bool images are excluded by the constraint.
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_MASK_MAX_VOL, QelByte, QelShort, QelLong, QelReal)
