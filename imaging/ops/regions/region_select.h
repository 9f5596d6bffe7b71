// Selection of the value at position k of the ascending order of n values, in place, without
// sorting them: the medians and rank orders of the region statistics. Two methods, each a
// statistic's own: the median takes quickselect with a median-of-three pivot, the rank order
// Hoare's FIND. Both give the k-th smallest value; the order of equal values is of no account.
//
// Not-a-number values (doubles) leave the result unspecified but never move a scan outside its
// range: the pivot's guards are ordered with NaN after every number, and every other stop is an
// element that already stopped the opposite scan.
#pragma once

#include <cmath>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace detail {

// The order the median of three is taken in: `<`, with NaN after every number.
template <class T>
bool PivotLess(T a, T b) {
    if constexpr (std::is_floating_point_v<T>)
        return a < b || (std::isnan(b) && !std::isnan(a));
    else
        return a < b;
}

// The median's position among n >= 1 values: the lower of the two middle ones for an even n.
inline std::size_t MedianPosition(std::size_t n) {
    return (n - 1) / 2;
}

// The position of percentile p (0..100) among n >= 1 values: ((n p) 0.01) - 0.5 truncated toward
// zero, held inside 0..n-1 against the last bit of rounding.
inline std::size_t RankPosition(std::size_t n, double p) {
    const double k = std::trunc((static_cast<double>(n) * p) * 0.01 - 0.5);
    if (!(k > 0)) return 0;
    if (k >= static_cast<double>(n - 1)) return n - 1;
    return static_cast<std::size_t>(k);
}

// Hoare's partition of a[first..last) about x: elements not smaller than x met from the left are
// swapped with elements not larger met from the right, until the scans cross. a[first - 1] <= x
// and a[last] >= x guard the scans. Gives j: a[first - 1..j] <= x and a[j + 1..last] >= x.
//
// Long ranges are scanned in blocks of 64 from each end: the positions to swap are recorded
// without a branch, then swapped pair by pair in the order the scans would have met them, so a
// random order costs no mispredicted branch per element. What the blocks leave is finished by
// the plain scans, which the blocks' elements guard.
template <class T>
std::ptrdiff_t HoarePartition(T* a, std::ptrdiff_t first, std::ptrdiff_t last, const T x) {
    constexpr int B = 64;
    std::ptrdiff_t l = first, r = last;
    if (r - l >= 2 * B) {
        unsigned char left[B], right[B];
        int nl = 0, nr = 0, sl = 0, sr = 0;
        while (r - l >= 2 * B) {
            if (nl == 0) {
                sl = 0;
                for (int i = 0; i < B; ++i) {
                    left[nl] = static_cast<unsigned char>(i);
                    nl += !(a[l + i] < x);
                }
            }
            if (nr == 0) {
                sr = 0;
                for (int i = 0; i < B; ++i) {
                    right[nr] = static_cast<unsigned char>(i);
                    nr += !(x < a[r - 1 - i]);
                }
            }
            const int n = nl < nr ? nl : nr;
            for (int k = 0; k < n; ++k) std::swap(a[l + left[sl + k]], a[r - 1 - right[sr + k]]);
            nl -= n, nr -= n, sl += n, sr += n;
            if (nl == 0) l += B;
            if (nr == 0) r -= B;
        }
    }
    std::ptrdiff_t i = l - 1, j = r;
    for (;;) {
        do ++i;
        while (a[i] < x);
        do --j;
        while (x < a[j]);
        if (j < i) return j;
        std::swap(a[i], a[j]);
    }
}

// Quickselect: the pivot is the median of the range's first, middle and last elements, which
// are ordered so that it stands first, the smallest second and the largest last, where the two
// stop the scans. n >= 1, k < n.
template <class T>
T MedianSelect(T* a, std::size_t n, std::size_t k) {
    std::ptrdiff_t l = 0, r = std::ptrdiff_t(n) - 1;
    const std::ptrdiff_t kk = std::ptrdiff_t(k);
    for (;;) {
        if (r - l < 2) {
            if (r == l + 1 && a[r] < a[l]) std::swap(a[l], a[r]);
            return a[kk];
        }
        std::swap(a[l + (r - l) / 2], a[l + 1]);
        if (PivotLess(a[r], a[l + 1])) std::swap(a[l + 1], a[r]);
        if (PivotLess(a[r], a[l])) std::swap(a[l], a[r]);
        if (PivotLess(a[l], a[l + 1])) std::swap(a[l], a[l + 1]);
        const T x = a[l];
        const std::ptrdiff_t j = HoarePartition(a, l + 2, r, x);
        a[l] = a[j];
        a[j] = x;
        if (j == kk) return x;
        if (j > kk)
            r = j - 1;
        else
            l = j + 1;
    }
}

// Hoare's FIND: the range l..r narrows around k, partitioned each time about the element then at
// k. n >= 1, k < n.
template <class T>
T HoareFind(T* a, std::size_t n, std::size_t k) {
    std::ptrdiff_t l = 0, r = std::ptrdiff_t(n) - 1;
    const std::ptrdiff_t kk = std::ptrdiff_t(k);
    while (l < r) {
        const T x = a[kk];
        std::ptrdiff_t i = l, j = r;
        do {
            while (a[i] < x) ++i;
            while (x < a[j]) --j;
            if (i <= j) {
                std::swap(a[i], a[j]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (j < kk) l = i;
        if (kk < i) r = j;
    }
    return a[kk];
}

}  // namespace detail
