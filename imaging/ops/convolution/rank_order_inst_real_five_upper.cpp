// The upper half of the 5 x 5 rank networks of double images (see rank_order_inst_real.cpp).
#include "imaging/ops/convolution/rank_network.h"

template std::array<detail::NetworkPartOf<QelReal>,
                    detail::NetworkRanks<QelReal, 5> - detail::FiveSplit<QelReal>>
detail::NetworkRange<QelReal, 5, detail::FiveSplit<QelReal>, detail::NetworkRanks<QelReal, 5>>();
