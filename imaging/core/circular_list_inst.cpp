// The two exported lists: contours of points and of curvature points.
#include "imaging/core/circular_list.h"

template class KvSimpleCircularDblList<QelBasePoint2D<int>>;
template class KvSimpleCircularDblList<QelPointCurvature>;
