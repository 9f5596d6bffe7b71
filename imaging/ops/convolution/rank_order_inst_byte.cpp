// The rank-order and median filters of unsigned char images.
#include <cstddef>
#include <cstdint>

#include "imaging/ops/convolution/rank_order_impl.h"

void CTaskRankOrderByte::Execute() {
    const std::int64_t* all = window->GetStart();
    const std::int64_t* in = entering->GetStart();
    const std::int64_t* out = leaving->GetStart();
    const std::ptrdiff_t nall = window->GetLength(), nin = entering->GetLength(),
                         nout = leaving->GetLength();
    std::int32_t h[256];
    for (QelGenericSweep2 s(GetPart(), result->GetRaster(), input->GetRaster()); s.GetStart1();
         s.Next()) {
        unsigned char* o = static_cast<unsigned char*>(s.GetStart1());
        const unsigned char* p = static_cast<const unsigned char*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<unsigned char>(o, s.GetEnd1());
        for (int& c : h) c = 0;
        for (std::ptrdiff_t j = 0; j < nall; ++j) ++h[p[all[j]]];
        int v = 0;
        std::int32_t b = 0;
        while (b + h[v] <= k) b += h[v++];
        o[0] = static_cast<unsigned char>(v);
        for (std::ptrdiff_t i = 1; i < n; ++i) {
            for (std::ptrdiff_t j = 0; j < nout; ++j) {
                const unsigned char x = p[i - 1 + out[j]];
                --h[x];
                b -= x < v;
            }
            for (std::ptrdiff_t j = 0; j < nin; ++j) {
                const unsigned char x = p[i + in[j]];
                ++h[x];
                b += x < v;
            }
            while (b + h[v] <= k) b += h[v++];
            while (b > k) b -= h[--v];
            o[i] = static_cast<unsigned char>(v);
        }
    }
}

QEL_INSTANTIATE_RANK_ORDER(QelByte);
