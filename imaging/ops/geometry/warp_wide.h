// The nearest rule of the affine and second-order warps in AVX-512 lanes, for processors that
// have them (warp_wide_avx512.cpp): positions worked out, rounded and tested against the
// input's box 16 at a time, their places stored 64 at a time, then the pixels read one by one.
// Each lane does the scalar rule's operations in its order (no fused multiply-add), so the
// pixels are the same bit for bit. The warps take them where the chosen build is the widest.
#pragma once

#include <cstddef>
#include <cstdint>

namespace detail {

// The input's box as the wide form reads it: pixel (x, y) lies at (y - by) line + x - bx from
// the box's first pixel, below 2^31 for every pixel of the box.
struct WideNearestBox {
    int bx, ex, by, ey;
    std::int32_t line;
};

namespace avx512 {

// A run of n result pixels q[0..n) of the second-order warp from column x0 of row y, whose
// terms in y alone are cx and cy: X = ((m00 x^2 + m01 xy) + m03 x) + cx, Y likewise; o is the
// box's first pixel. S: the stored pixels of bytes, shorts, longs and doubles.
template <class S>
void Warp2DNearest(const WideNearestBox& box, const S* o, const double (*m)[6], double x0, double y,
                   double cx, double cy, std::ptrdiff_t n, S fill, S* q);

// A run of n result pixels of the affine warp: X = cy + a[k], Y = dy + b[k].
template <class S>
void AffineNearest(const WideNearestBox& box, const S* o, const double* a, const double* b,
                   double cy, double dy, std::ptrdiff_t n, S fill, S* q);

}  // namespace avx512
}  // namespace detail
