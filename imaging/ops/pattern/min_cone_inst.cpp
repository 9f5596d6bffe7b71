// The minimum cone, one instantiation per pixel type.
#include <cstdint>

#include "imaging/core/displacement.h"
#include "imaging/ops/arith/compare.h"
#include "imaging/ops/pattern/min_cone.h"
#include "imaging/ops/regions/work_stack.h"
#include "services/kernel/exception.h"

namespace detail {

// A pixel to climb from: its place in the image and in the mark image (16 bytes).
template <class T>
struct ConeEntry {
    // Both pointers move together: a neighbour is reached by adding the same entry of the image
    // offsets to pixel and of the mark offsets to mark.
    const T* pixel;
    QelByte* mark;
};

// Marks of the walk.
inline constexpr QelByte ConeOpen = 0, ConeTaken = 1, ConeFrame = 2;

}  // namespace detail

template <QelPixelOf<QelMinConePixels> T>
QelImage<QelBool> QelMinCone(const QelImage<T>& image, QelBasePoint<int> minimum,
                             const QelImage<QelBool>& connectivity) {
    using detail::ConeFrame, detail::ConeOpen, detail::ConeTaken;
    const QelRoDRef& con = connectivity.GetRoD();
    if (!con.InP(0, 0, 0, 0) || connectivity.GetCSz() != 1)
        throw KvException("QelMinCone: Dimensions of the connectivity image are not allowed");
    // An image without a channel has no pixel to start from.
    if (image.GetCSz() != 1) throw KvException("QelMinCone: Multichannels images are not allowed");
    if (!image.GetRoD().InP(minimum)) throw KvException("QelMinCone: minimum is out of image");

    // Frame widths come from the connectivity box, each >= 0 because the box holds the origin. A
    // box from -1 to 2 in x gives 1 on the left and 2 on the right, so any offset from a region
    // pixel lands in the region or the frame.
    const QelRect reach{-con.BeginX(), -con.BeginY(), -con.BeginZ(), -con.BeginT(),
                        con.EndX(),    con.EndY(),    con.EndZ(),    con.EndT()};
    QelImage<QelByte> mark(image.GetRoD(), reach, 1, QelUndefinedPixels<QelByte>());
    // The frame is drawn before the region is cleared to open, so frame pixels never test as open
    // and the walk never steps onto them.
    image.GetRoD().RoD().DrawOutFrame(mark, reach, ConeFrame);
    mark.SetPixels(ConeOpen);
    // Taken from the start, so the minimum is in the result and no neighbour can push it again.
    mark(minimum, 0) = ConeTaken;

    // Entry j of both lists is the same neighbour.
    QelDisplacementArray markOffsets, imageOffsets;
    markOffsets.FromNonZeroPixels(mark.GetRaster(), connectivity);
    // The two rasters can differ in strides, hence one list for each.
    imageOffsets.FromNonZeroPixels(image.GetRaster(), connectivity);
    const std::int64_t* toMark = markOffsets.GetStart();
    const std::int64_t* toPixel = imageOffsets.GetStart();
    const std::int64_t n = markOffsets.GetLength();

    QelWorkStack<detail::ConeEntry<T>> stack(10000);
    QelWorkGuard guard(stack);
    stack.Push({&image(minimum, 0), &mark(minimum, 0)});
    while (!stack.EmptyP()) {
        const detail::ConeEntry<T> p = stack.Pop();
        const T v = *p.pixel;
        for (std::int64_t k = 0; k < n; ++k) {
            QelByte* qm = p.mark + toMark[k];
            if (*qm != ConeOpen) continue;
            const T* q = p.pixel + toPixel[k];
            if (*q <= v) continue;
            bool lowSide = false;
            // q is refused if any still-open neighbour r is no higher than v: with v = 5, q = 7
            // and an open r = 4, q stays out. The && reads the image only at open pixels. p itself
            // is already taken, so it never counts.
            for (std::int64_t j = 0; j < n && !lowSide; ++j)
                lowSide = qm[toMark[j]] == ConeOpen && q[toPixel[j]] <= v;
            if (lowSide) continue;
            *qm = ConeTaken;
            stack.Push({q, qm});
        }
    }
    return QelPointEqual<QelByte>(mark, ConeTaken);
}

#define QEL_MIN_CONE_INSTANTIATE(T)                                                 \
    template QelImage<QelBool> QelMinCone<T>(const QelImage<T>&, QelBasePoint<int>, \
                                             const QelImage<QelBool>&)
QEL_FOR_EACH_PIXEL(QEL_MIN_CONE_INSTANTIATE, QEL_MIN_CONE_PIXELS)
