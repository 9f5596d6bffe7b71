// The windowed statistics of QelBool images.
#include "imaging/ops/stats/windowed_impl.h"

QEL_WINDOW_INSTANTIATE(QelBool);
QEL_WINDOW_INSTANTIATE_LONG(QelBool);
