#include "imaging/ops/geometry/frame.h"

#include "services/kernel/exception.h"

namespace detail {

void CheckRemoveFrame(const QelRect& margins) {
    if (NegativeFrameP(margins))
        throw KvException("QelAddFrame: It is not allowed remove a negative frame to an image");
}

QelRegionOfDefinition* FramedRegion(const QelRoDRef& rod, const QelRect& m, int sign) {
    // The margins are checked non-negative, so negating them cannot overflow.
    const int s = sign;
    return rod.RoD().DisplaceSides(-s * m.BeginX, -s * m.BeginY, -s * m.BeginZ, -s * m.BeginT,
                                   s * m.EndX, s * m.EndY, s * m.EndZ, s * m.EndT);
}

}  // namespace detail
