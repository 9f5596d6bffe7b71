// The windowed statistics of QelReal images.
#include "imaging/ops/stats/windowed_impl.h"

QEL_WINDOW_INSTANTIATE(QelReal);
