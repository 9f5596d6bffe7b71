// What the region measures share: the walks over the true pixels of a mask and over the labelled
// pixels of a label image, each pixel given with its x, y, z, t (its channel plays no part), the
// range of labels that per-label results are indexed over, and the projections of the Feret
// diameters.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/core/sweep.h"
#include "imaging/ops/drawing/paste.h"
#include "imaging/ops/regions/region_label.h"
#include "imaging/ops/regions/run_bits.h"
#include "services/kernel/memory.h"

namespace detail {

// f(x, y, z, t) for every true pixel of every channel, in sweep order.
template <class F>
void ForEachTrue(const QelImage<QelBool>& image, F&& f) {
    for (QelGenericSweepCoords1 s(image.GetRoD(), image.GetRaster()); s.GetStart1(); s.Next()) {
        const auto* b = static_cast<const unsigned char*>(s.GetStart1());
        const std::ptrdiff_t n = QelRunPixels<unsigned char>(b, s.GetEnd1());
        const int x0 = s.GetX(), y = s.GetY(), z = s.GetZ(), t = s.GetT();
        for (std::ptrdiff_t k = 0; k < n; ++k)
            if (b[k]) f(x0 + int(k), y, z, t);
    }
}

// f(label, x, y, z, t) for every pixel of every channel whose label is above 0, in sweep order.
template <class F>
void ForEachLabelled(const QelImage<QelLong>& labels, F&& f) {
    for (QelGenericSweepCoords1 s(labels.GetRoD(), labels.GetRaster()); s.GetStart1(); s.Next()) {
        const auto* l = static_cast<const QelLong*>(s.GetStart1());
        const std::ptrdiff_t n = QelRunPixels<QelLong>(l, s.GetEnd1());
        const int x0 = s.GetX(), y = s.GetY(), z = s.GetZ(), t = s.GetT();
        for (std::ptrdiff_t k = 0; k < n; ++k)
            if (l[k] > 0) f(l[k], x0 + int(k), y, z, t);
    }
}

// Refuses a connectivity image whose region lacks the origin or that has more than one channel:
// "<name>: Dimensions of the connectivity image are not allowed".
void CheckConnectivity(const QelImage<QelBool>& connectivity, const char* name);

// The frame that lets every displacement of the connectivity be taken from any pixel of a
// region: the reach of its region before and after the origin on each axis.
QelRect ConnectivityMargins(const QelImage<QelBool>& connectivity);

// A copy of the image over a region inside the image's own, in a raster widened by the element's
// reach (see ConnectivityMargins) whose frame holds `frame`: every displacement of the element
// taken from a pixel of the region lands in the raster, and beyond the region reads the frame.
// An empty region throws "QelRaster: It is not allowed create a framed raster with an empty RoD".
template <class T>
QelImage<T> FramedOver(const QelImage<T>& image, const QelRoDRef& region,
                       const QelImage<QelBool>& element, T frame) {
    const QelRect margins = ConnectivityMargins(element);
    QelImage<T> framed(region, margins, image.GetCSz(), QelUndefinedPixels<T>());
    region.RoD().DrawOutFrame(framed, margins, frame);
    QelDrawImage<T>(framed, image, 0);
    return framed;
}

// f(first, end) for every run [first, end) of equal values among the n >= 1 labels from l, in
// order. The runs' starts are found 64 pixels at a time (ChangeWords), so the walk has no branch
// per pixel; a row of one word is done inline.
template <class F>
void ForEachEqualRun(const QelLong* l, std::ptrdiff_t n, F&& f) {
    constexpr std::ptrdiff_t BlockWords = 64;
    std::uint64_t words[BlockWords];
    std::ptrdiff_t start = 0;
    for (std::ptrdiff_t b = 0; b < n; b += 64 * BlockWords) {
        const std::ptrdiff_t end = std::min(n, b + 64 * BlockWords);
        if (n <= 64)
            words[0] = ChangeBits(l, 0, n);
        else
            ChangeWords(l, b, end, words);
        for (std::ptrdiff_t w = b, j = 0; w < end; w += 64, ++j)
            for (std::uint64_t c = words[j]; c; c &= c - 1) {
                const std::ptrdiff_t k = w + std::countr_zero(c);
                if (k > start) f(start, k);
                start = k;
            }
    }
    f(start, n);
}

// f(value, first x, last x, y, z, t) for every run of pixels of one value along a row of a part
// of the label image's region, in sweep order, every channel.
template <class F>
void ForEachValueRun(const QelRoDRef& part, const QelImage<QelLong>& labels, F&& f) {
    for (QelGenericSweepCoords1 s(part, labels.GetRaster()); s.GetStart1(); s.Next()) {
        const auto* l = static_cast<const QelLong*>(s.GetStart1());
        const int x0 = s.GetX(), y = s.GetY(), z = s.GetZ(), t = s.GetT();
        ForEachEqualRun(l, QelRunPixels<QelLong>(l, s.GetEnd1()),
                        [&](std::ptrdiff_t first, std::ptrdiff_t end) {
                            f(l[first], x0 + int(first), x0 + int(end - 1), y, z, t);
                        });
    }
}

// The positive labels lo..hi of a label image (`QelLabelInterval`), and the results indexed by
// them: label L at x = L of a box x = lo..hi, y = z = t = 0, its entries contiguous per channel.
struct LabelRange {
    QelLong lo = 1, hi = 0;

    explicit LabelRange(const QelImage<QelLong>& labels) { QelLabelInterval(labels, lo, hi); }
    bool EmptyP() const { return hi < lo; }
    std::size_t Width() const { return std::size_t(std::int64_t(hi) - lo + 1); }
    std::size_t Index(QelLong label) const { return std::size_t(std::int64_t(label) - lo); }
    template <class T>
    QelImage<T> Result(int channels, T value) const {
        return QelImage<T>(QelRect{lo, 0, 0, 0, hi, 0, 0, 0}, channels, value);
    }
    // Entry lo of channel c of a result (or of any image whose rows run along x = lo..hi).
    template <class T>
    T* Entries(const QelImage<T>& result, int c) const {
        return &result(lo, 0, 0, 0, c);
    }
};

// The n directions of the Feret diameters, a = k (pi / n) for k = 0..n-1, on which a pixel at
// (x, y) projects to x cos a - y sin a.
class FeretDirections {
public:
    explicit FeretDirections(int n) {
        const double step = 3.141592653589793 / n;
        for (int k = 0; k < n; ++k) {
            const double a = k * step;
            m_Cos.push_back(std::cos(a));
            m_Sin.push_back(std::sin(a));
        }
    }
    // Lowers the minima and raises the maxima of the n directions, entry k at k * stride.
    void Extend(double* minima, double* maxima, std::ptrdiff_t stride, int x, int y) const {
        const double dx = x, dy = y;
        for (std::size_t k = 0; k < m_Cos.size(); ++k) {
            const double p = dx * m_Cos[k] - dy * m_Sin[k];
            double& lo = minima[std::ptrdiff_t(k) * stride];
            double& hi = maxima[std::ptrdiff_t(k) * stride];
            if (p < lo) lo = p;
            if (p > hi) hi = p;
        }
    }

private:
    std::vector<double> m_Cos, m_Sin;
};

// Extremes that start beyond every projection: the largest double, and its negative.
inline constexpr double FeretStart = 1.7976931348623157e308;

// A work array from the counted allocator, whose large blocks are kept for reuse: repeated
// calls on images of the same size take no fresh pages. Its elements start undefined.
template <class T>
class CountedArray {
public:
    explicit CountedArray(std::size_t n)
        : m_Data(static_cast<T*>(KvMAlloc(std::max<std::size_t>(n, 1) * sizeof(T)))) {}
    CountedArray(std::size_t n, const T& value) : CountedArray(n) {
        std::fill(m_Data, m_Data + n, value);
    }
    CountedArray(const CountedArray&) = delete;
    CountedArray& operator=(const CountedArray&) = delete;
    ~CountedArray() { KvFree(m_Data); }
    T* get() const { return m_Data; }
    T& operator[](std::size_t i) const { return m_Data[i]; }

private:
    T* m_Data;
};

// A 32-bit sum that wraps: the unsigned addition, read back as signed.
inline std::int32_t Wrapped(std::uint32_t v) {
    return static_cast<std::int32_t>(v);
}

}  // namespace detail
