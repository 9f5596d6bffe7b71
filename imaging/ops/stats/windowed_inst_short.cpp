// The windowed statistics of QelShort images.
#include "imaging/ops/stats/windowed_impl.h"

QEL_WINDOW_INSTANTIATE(QelShort);
QEL_WINDOW_INSTANTIATE_LONG(QelShort);
