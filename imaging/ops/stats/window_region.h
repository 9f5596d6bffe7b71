// The region where a window laid reflected (as in a convolution) lies wholly inside a source
// region: on each axis [source begin + window end, source end + window begin], from the bounds
// of the window's region. Shared by the statistics that read windows through offset lists.
#pragma once

#include "imaging/core/region.h"
#include "imaging/core/task_pattern.h"

namespace detail {

inline QelRoDRef ReflectedWindowRegion(const QelRoDRef& source, const QelRoDRef& window) {
    return QelRoDDisplaceSides(source, window.EndX(), window.EndY(), window.EndZ(), window.EndT(),
                               window.BeginX(), window.BeginY(), window.BeginZ(), window.BeginT());
}

}  // namespace detail
