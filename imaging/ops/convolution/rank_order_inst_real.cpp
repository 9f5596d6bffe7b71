// The rank-order and median filters of double images. The 5 x 5 networks are compiled by
// rank_order_inst_real_five_lower.cpp and rank_order_inst_real_five_upper.cpp (a half each of
// the ranks), so that the three files build side by side.
#include "imaging/ops/convolution/rank_order_impl.h"

extern template std::array<detail::NetworkPartOf<QelReal>, detail::FiveSplit<QelReal>>
detail::NetworkRange<QelReal, 5, 0, detail::FiveSplit<QelReal>>();
extern template std::array<detail::NetworkPartOf<QelReal>,
                           detail::NetworkRanks<QelReal, 5> - detail::FiveSplit<QelReal>>
detail::NetworkRange<QelReal, 5, detail::FiveSplit<QelReal>, detail::NetworkRanks<QelReal, 5>>();

QEL_INSTANTIATE_RANK_ORDER(QelReal);
