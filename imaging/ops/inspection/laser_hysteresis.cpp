// The input checks of the hysteresis forms.
#include "imaging/ops/inspection/laser_hysteresis.h"
#include "imaging/ops/inspection/laser_line_impl.h"
#include "services/kernel/exception.h"

namespace detail {

// Throws at the first failed check, in this order: a rectangular box, then one channel, then a
// single Z and T plane.
void CheckHysteresisInput(const QelGenericImage& image) {
    CheckLaserBox(image, "QelHysteresisCoGYPosition");
    if (image.GetCSz() != 1)
        throw KvException("QelHysteresisCoGYPosition: it doesn't allow multichanel images");
    const QelRoDRef& rod = image.GetRoD();
    // Only Z and T both fixed at 0 pass; any other plane is refused.
    if (rod.BeginZ() != 0 || rod.EndZ() != 0 || rod.BeginT() != 0 || rod.EndT() != 0)
        throw KvException("QelHysteresisCoGYPosition: it only allows 2D images");
}

}  // namespace detail
