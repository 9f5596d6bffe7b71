// The windowed statistics of QelLong images.
#include "imaging/ops/stats/windowed_impl.h"

QEL_WINDOW_INSTANTIATE(QelLong);
QEL_WINDOW_INSTANTIATE_LONG(QelLong);
