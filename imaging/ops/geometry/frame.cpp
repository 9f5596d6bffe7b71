#include "imaging/ops/geometry/frame.h"

#include "services/exception.h"

namespace {

bool NegativeP(const QelRect& m) {
    return m.BeginX < 0 || m.BeginY < 0 || m.BeginZ < 0 || m.BeginT < 0 || m.EndX < 0 ||
           m.EndY < 0 || m.EndZ < 0 || m.EndT < 0;
}

}  // namespace

namespace detail {

void CheckAddFrame(const QelRoDRef& rod, const QelRect& margins) {
    if (rod.EmptyP())
        throw KvException("QelAddFrame: It is not allowed add a frame to an empty image");
    if (NegativeP(margins))
        throw KvException("QelAddFrame: It is not allowed add a negative frame to an image");
}

void CheckRemoveFrame(const QelRect& margins) {
    if (NegativeP(margins))
        throw KvException("QelAddFrame: It is not allowed remove a negative frame to an image");
}

QelRegionOfDefinition* FramedRegion(const QelRoDRef& rod, const QelRect& m, int sign) {
    // The margins are checked non-negative, so negating them cannot overflow.
    const int s = sign;
    return rod.RoD().DisplaceSides(-s * m.BeginX, -s * m.BeginY, -s * m.BeginZ, -s * m.BeginT,
                                   s * m.EndX, s * m.EndY, s * m.EndZ, s * m.EndT);
}

}  // namespace detail
