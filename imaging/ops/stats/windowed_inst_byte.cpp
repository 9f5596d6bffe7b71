// The windowed statistics of QelByte images.
#include "imaging/ops/stats/windowed_impl.h"

QEL_WINDOW_INSTANTIATE(QelByte);
QEL_WINDOW_INSTANTIATE_LONG(QelByte);
