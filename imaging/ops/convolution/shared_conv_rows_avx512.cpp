// The weighted-sum rows' kernels for the x86-64-v4 build (AVX-512): 8-double vectors, sixteen of
// them (128 pixels) for one run's block, four per run for four runs at once.
#include "imaging/ops/convolution/shared_conv_rows.h"

namespace detail::avx512 {

using Doubles = double __attribute__((vector_size(64)));
constexpr int VectorBytes = 64;
constexpr int BlockVectors = 16;
constexpr int RowVectors = 4;

#include "imaging/ops/convolution/shared_conv_rows_simd.h"

}  // namespace detail::avx512
