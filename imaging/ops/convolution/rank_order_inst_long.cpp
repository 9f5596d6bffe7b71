// The rank-order and median filters of long images.
#include "imaging/ops/convolution/rank_order_impl.h"

QEL_INSTANTIATE_RANK_ORDER(QelLong);
