// The rank-order and median filters of bool images.
#include <cstddef>
#include <cstdint>

#include "imaging/ops/convolution/rank_order_impl.h"

namespace {
// Counts the zero bytes at p plus each of the n offsets; over the whole window, that is the number
// of false values.
std::int32_t CountFalse(const unsigned char* p, const std::int64_t* offsets, std::ptrdiff_t n) {
    std::int32_t z = 0;
    for (std::ptrdiff_t j = 0; j < n; ++j) z += p[offsets[j]] == 0;
    return z;
}
}  // namespace

void CTaskRankOrderBool::Execute() {
    const std::int64_t* all = window->GetStart();
    const std::int64_t* in = entering->GetStart();
    const std::int64_t* out = leaving->GetStart();
    const std::ptrdiff_t nall = window->GetLength(), nin = entering->GetLength(),
                         nout = leaving->GetLength();
    for (QelGenericSweep2 s(GetPart(), result->GetRaster(), input->GetRaster()); s.GetStart1();
         s.Next()) {
        unsigned char* o = static_cast<unsigned char*>(s.GetStart1());
        const unsigned char* p = static_cast<const unsigned char*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<unsigned char>(o, s.GetEnd1());
        // Only each run's first pixel counts the whole window; every later pixel adjusts z by the
        // leaving and entering lists.
        std::int32_t z = CountFalse(p, all, nall);
        // Sorted ascending, the z false values come first, so position k is true exactly when z <=
        // k: with 9 values and k = 4, z = 4 gives true and z = 5 gives false.
        o[0] = z <= k;
        for (std::ptrdiff_t i = 1; i < n; ++i) {
            // Leaving offsets are read from the previous pixel, p + i - 1, and entering ones from
            // the current pixel.
            z -= CountFalse(p + i - 1, out, nout);
            z += CountFalse(p + i, in, nin);
            o[i] = z <= k;
        }
    }
}

QEL_INSTANTIATE_RANK_ORDER(QelBool);
