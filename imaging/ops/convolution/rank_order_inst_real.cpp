// The rank-order and median filters of double images.
#include "imaging/ops/convolution/rank_order_impl.h"

QEL_INSTANTIATE_RANK_ORDER(QelReal);
