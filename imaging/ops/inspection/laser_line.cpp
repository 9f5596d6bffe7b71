// The calibration checks and the calibrated lookup of the laser-line operations.
#include <cmath>

#include "imaging/ops/inspection/laser_line.h"
#include "services/kernel/exception.h"

namespace detail {

void CheckLaserCalibration(const char* function, const QelImage<QelReal>& calibration,
                           const QelRoDRef& input) {
    // The channel count is tested before the empty-input return, so a one-channel calibration is
    // refused even for an empty input.
    if (calibration.GetCSz() < 2)
        throw KvException("%s: the calibration image needs two channels", function);
    if (input.EmptyP()) return;
    const QelRoDRef& rod = calibration.GetRoD();
    const QelRect box = rod.Rect();
    // Lookups read the calibration only at z = t = 0, so only the input's X and Y ranges must fall
    // inside the box.
    const bool covers = !rod.EmptyP() && box.BeginX <= input.BeginX() && input.EndX() <= box.EndX &&
                        box.BeginY <= input.BeginY() && input.EndY() <= box.EndY &&
                        box.BeginZ <= 0 && 0 <= box.EndZ && box.BeginT <= 0 && 0 <= box.EndT;
    if (!covers) throw KvException("%s: the calibration image does not cover the image", function);
}

QelBasePoint2D<double> LaserCalibratedPoint(const QelImage<QelReal>& calibration, int x, double yc,
                                            int beginY, int endY) {
    constexpr QelBasePoint2D<double> missing{LaserUncalibrated, LaserUncalibrated};
    // Written as a negated comparison so that NaN counts as uncalibrated as well as values below
    // -1e80.
    const auto uncalibrated = [](double v) { return !(v >= -1e80); };
    const double floor = std::floor(yc);
    // Also false for NaN: such a centre has no row to read.
    if (!(floor >= beginY && floor <= endY)) return missing;
    const int y0 = static_cast<int>(floor);
    const double a0 = calibration(x, y0, 0, 0, 0);
    if (uncalibrated(a0)) return missing;
    const double a1 = calibration(x, y0, 0, 0, 1);
    // Row endY has no following row to interpolate towards, so f is dropped and row endY is
    // returned as it stands.
    if (y0 == endY) return {a0, a1};
    const double b0 = calibration(x, y0 + 1, 0, 0, 0);
    if (uncalibrated(b0)) return missing;
    const double b1 = calibration(x, y0 + 1, 0, 0, 1);
    // For example, yc = 10.25 with a0 = 2 and b0 = 6 gives f = 0.25 and channel 0 = 4 × 0.25 + 2 =
    // 3.
    const double f = yc - floor;
    return {(b0 - a0) * f + a0, (b1 - a1) * f + a1};
}

}  // namespace detail
