// The rank-order and median filters of double images. The upper half of the 5 x 5 networks is
// compiled by rank_order_inst_real_five.cpp, so that the two files build side by side.
#include "imaging/ops/convolution/rank_order_impl.h"

extern template std::array<detail::NetworkPartOf<QelReal>,
                           detail::NetworkRanks<QelReal, 5> - detail::FiveSplit<QelReal>>
detail::NetworkRange<QelReal, 5, detail::FiveSplit<QelReal>, detail::NetworkRanks<QelReal, 5>>();

QEL_INSTANTIATE_RANK_ORDER(QelReal);
