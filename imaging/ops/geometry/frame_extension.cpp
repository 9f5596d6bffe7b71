/*
 * Holds the checks and fill masks shared by the frame and padding extension forms. Each mask is
 * true where an extension must write a value and false where the image's own pixels lie.
 */
#include "imaging/ops/geometry/frame_extension.h"

#include "imaging/core/task_pattern.h"
#include "imaging/ops/geometry/frame.h"
#include "services/kernel/exception.h"

namespace detail {

void CheckExtendedFrame(const QelRoDRef& rod, const QelRect& margins, const char* name) {
    if (rod.EmptyP())
        throw KvException("%s: It is not allowed add a frame to an empty image", name);
    if (NegativeFrameP(margins))
        throw KvException("%s: It is not allowed add a negative frame to an image", name);
}

QelImage<QelBool> FrameFillMask(const QelRoDRef& rod, int csz, const QelRect& margins) {
    // An all-false image on the image's region, framed with true, so only the added band is true.
    return QelAddFrame(QelImage<QelBool>(rod, csz, false), margins, true);
}

QelImage<QelBool> PaddingFillMask(const QelRoDRef& rod, int csz, const QelRect& box) {
    QelImage<QelBool> fill(box, csz, true);
    const QelRoDRef inside = QelRoDIntersection(rod, fill.GetRoD());
    // When the image misses the box, the whole mask stays true.
    if (!inside.EmptyP()) fill.Cut(inside).SetPixels(false);
    return fill;
}

}  // namespace detail
