// The weighted-sum rows' kernels for the x86-64-v3 build (AVX2): 4-double vectors, eight of them
// for one run's block, two per run for four runs at once.
#include "imaging/ops/convolution/shared_conv_rows.h"

namespace detail::avx2 {

using Doubles = double __attribute__((vector_size(32)));
constexpr int VectorBytes = 32;
constexpr int BlockVectors = 8;
constexpr int RowVectors = 2;

#include "imaging/ops/convolution/shared_conv_rows_simd.h"

}  // namespace detail::avx2
