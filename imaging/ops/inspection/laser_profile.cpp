#include "imaging/ops/inspection/laser_profile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "services/kernel/exception.h"

void QelDrawLaserProfile(QelImage<QelReal>& output, const QelImage<QelReal>& profile, double scale,
                         int row) {
    const QelRoDRef& rod = profile.GetRoD();
    if (rod.EmptyP()) return;
    const QelRect box = rod.Rect();
    if (box.BeginY > 0 || box.EndY < 1 || box.BeginZ > 0 || box.EndZ < 0 || box.BeginT > 0 ||
        box.EndT < 0)
        throw KvException("QelDrawLaserProfile: the profile needs rows 0 and 1");
    const QelRoDRef& region = output.GetRoD();
    const QelRect out = region.Rect();
    if (region.EmptyP() || row < out.BeginY || row > out.EndY || out.BeginZ > 0 || out.EndZ < 0 ||
        out.BeginT > 0 || out.EndT < 0)
        return;
    // Pixels beyond the output's box are outside its region: the walks keep to the box.
    const double first = out.BeginX, last = out.EndX;
    const auto write = [&](std::int64_t i, double v) {
        const int x = static_cast<int>(i);
        if (region.InP(x, row, 0, 0)) output(x, row, 0, 0, 0) = v;
    };
    const double inverse = 1 / scale;
    // Indices round to the nearest pixel, halves up, on either side of 0: truncation would take
    // most negative positions a pixel towards 0.
    for (int x = box.BeginX; x <= box.EndX; ++x) {
        const double p = profile(x, 0, 0, 0, 0);
        if (p < -1e80) continue;
        const double v = profile(x, 1, 0, 0, 0);
        const double q = x < box.EndX ? profile(x + 1, 0, 0, 0, 0) : -1e99;
        if (q >= -1e80) {
            const double i0 = std::floor(p * inverse + 0.5), i1 = std::floor(q * inverse + 0.5);
            const double w = profile(x + 1, 1, 0, 0, 0);
            const auto at = [&](std::int64_t i) {
                return q == p ? v : v + (static_cast<double>(i) * scale - p) / (q - p) * (w - v);
            };
            // A NaN end leaves nothing to walk between; an end that is infinite or beyond int
            // is a pixel outside the row, and the walk writes the part of the row it crosses.
            if (std::isnan(i0) || std::isnan(i1)) continue;
            const double from = std::max(std::min(i0, i1), first);
            const double to = std::min(std::max(i0, i1), last);
            if (from > to) continue;
            const auto a = static_cast<std::int64_t>(from), b = static_cast<std::int64_t>(to);
            if (i0 <= i1)
                for (std::int64_t i = a; i <= b; ++i) write(i, at(i));
            else
                for (std::int64_t i = b; i >= a; --i) write(i, at(i));
        } else {
            const double i = std::floor(p / scale + 0.5);
            if (i >= first && i <= last) write(static_cast<std::int64_t>(i), v);
        }
    }
}
