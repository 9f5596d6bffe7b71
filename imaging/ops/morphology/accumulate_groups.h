// The group numbers of a group-numbered element, for the checks of the accumulating dilations.
// Only the accumulation files include this file.
#pragma once

#include <set>

#include "imaging/core/image.h"
#include "imaging/core/sweep.h"

namespace detail {

struct GroupScan {
    bool negative = false;
    std::set<QelLong> present;  // the positive values that occur
};

// Channel 0 of the element; an empty element has no value.
inline GroupScan ScanGroups(const QelImage<QelLong>& element) {
    GroupScan scan;
    if (element.GetRoD().EmptyP() || element.GetCSz() < 1) return scan;
    for (QelGenericSweep1 s(element.GetRoD(), element.GetRaster()); s.GetStart1(); s.Next()) {
        const auto* v = static_cast<const QelLong*>(s.GetStart1());
        const std::ptrdiff_t n = QelRunPixels<QelLong>(v, s.GetEnd1());
        for (std::ptrdiff_t i = 0; i < n; ++i)
            if (v[i] < 0)
                scan.negative = true;
            else if (v[i] > 0)
                scan.present.insert(v[i]);
    }
    return scan;
}

}  // namespace detail
