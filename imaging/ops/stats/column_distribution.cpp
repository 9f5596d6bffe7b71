// The column-position distributions: window lists of reflected offsets with their column (row)
// offsets, read once per window for the sum and once for the marks.
#include "imaging/ops/stats/column_distribution.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imaging/core/displacement.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/stats/window_region.h"
#include "services/kernel/exception.h"

namespace {

// The window list against a raster: for each true element pixel s in sweep order, the offset
// of p - s and the offsets dx = -sx, dy = -sy.
void ReflectedWindow(QelDisplacementVectorArray& list, const QelRaster& target,
                     const QelImage<QelBool>& element) {
    // One entry per true element pixel; negating each entry reflects the window through its
    // origin.
    list.FromNonZeroPixels(target, element);
    for (QelDisplacementVector* e = list.GetStart(); e != list.GetEnd(); ++e) {
        e->offset = -e->offset;
        e->x = -e->x;
        e->y = -e->y;
    }
}

// The spread of the marked offsets of one window; Rows picks the row offsets and the integer
// mean.
template <bool Rows>
double Spread(const QelByte* p, const QelDisplacementVector* list, std::ptrdiff_t n) {
    // The window sum is held in 32 bits.
    std::int32_t sum = 0;
    for (std::ptrdiff_t k = 0; k < n; ++k) sum += p[list[k].offset];
    std::int32_t cnt = 0, sx = 0, sxx = 0;
    const auto mark = [&](std::int32_t d) { ++cnt, sx += d, sxx += d * d; };
    if constexpr (Rows) {
        // The truncated mean changes which pixels are marked. For example, sum 10 over n = 4 gives
        // m = 2, so a pixel of 2 is not marked; the double mean of 2.5 in the other branch would
        // mark it.
        const std::int32_t m = sum / static_cast<std::int32_t>(n);
        for (std::ptrdiff_t k = 0; k < n; ++k)
            if (p[list[k].offset] < m) mark(list[k].y);
    } else {
        const double m = static_cast<double>(sum) / static_cast<double>(n);
        for (std::ptrdiff_t k = 0; k < n; ++k)
            if (static_cast<double>(p[list[k].offset]) < m) mark(list[k].x);
    }
    if (cnt == 0) return 0.0;
    const double c = cnt, s = sx, ss = sxx;
    // The population deviation is sqrt(n Σd² − (Σd)²) / n. For example, offsets −1 and 1 give
    // sqrt(2·2 − 0) / 2 = 1.
    return std::sqrt(ss * c - s * s) * (1.0 / c);
}

template <bool Rows>
QelImage<QelReal> StdDevOffsets(const char* name, const QelImage<QelByte>& image,
                                const QelImage<QelBool>& element) {
    // Only the element's channels are checked; the result keeps every channel of the image.
    if (element.GetCSz() != 1)
        throw KvException("%s: multichannel structuring element is not allowed", name);
    // The result region is the image region shrunk by the element's extent. Its pixels stay
    // undefined until the sweep writes them.
    QelImage<QelReal> result(detail::ReflectedWindowRegion(image.GetRoD(), element.GetRoD()),
                             image.GetCSz(), QelUndefinedPixels<QelReal>());
    QelDisplacementVectorArray list;
    ReflectedWindow(list, image.GetRaster(), element);
    const QelDisplacementVector* entries = list.GetStart();
    const std::ptrdiff_t n = list.GetLength();
    // Result and image are swept together, so p is the image pixel under the first result pixel of
    // each run.
    for (QelGenericSweep2 s(result.GetRoD(), result.GetRaster(), image.GetRaster()); s.GetStart1();
         s.Next()) {
        double* o = static_cast<double*>(s.GetStart1());
        const QelByte* p = static_cast<const QelByte*>(s.GetStart2());
        const std::ptrdiff_t w = QelRunPixels<double>(o, s.GetEnd1());
        for (std::ptrdiff_t x = 0; x < w; ++x) o[x] = Spread<Rows>(p + x, entries, n);
    }
    return result;
}

// The marks of one window of grey pixels (below the window's mean, sum in double) or of bool
// pixels (true), counted into their column bins.
inline void MarkColumns(const QelByte* p, const QelDisplacementVector* list, std::ptrdiff_t n,
                        std::uint32_t* bins) {
    double sum = 0.0;
    for (std::ptrdiff_t k = 0; k < n; ++k) sum += p[list[k].offset];
    const double m = sum / static_cast<double>(n);
    for (std::ptrdiff_t k = 0; k < n; ++k)
        if (static_cast<double>(p[list[k].offset]) < m) ++bins[list[k].x];
}
inline void MarkColumns(const QelBool* p, const QelDisplacementVector* list, std::ptrdiff_t n,
                        std::uint32_t* bins) {
    // Bool pixels are read as their stored bytes, and any nonzero byte is marked.
    const auto* bytes = reinterpret_cast<const unsigned char*>(p);
    for (std::ptrdiff_t k = 0; k < n; ++k)
        if (bytes[list[k].offset]) ++bins[list[k].x];
}

// The L1 distance of the cumulative histograms, clearing them on the way.
inline std::int32_t CumulativeDistance(std::uint32_t* ha, std::uint32_t* hb, std::uint32_t w) {
    // ca and cb are the running cumulative counts. The signed difference is taken by converting
    // the unsigned difference. For example, ha = [1,0,1] and hb = [0,1,1] give ca 1,1,2 and cb
    // 0,1,2, so d = 1.
    std::uint32_t ca = 0, cb = 0, d = 0;
    for (std::uint32_t j = 0; j < w; ++j) {
        ca += ha[j], cb += hb[j];
        const std::int32_t diff = static_cast<std::int32_t>(ca - cb);
        d += static_cast<std::uint32_t>(diff < 0 ? 0u - static_cast<std::uint32_t>(diff) : diff);
        // Clearing the bins here leaves them zeroed for the next window, with no separate reset.
        ha[j] = hb[j] = 0;
    }
    return static_cast<std::int32_t>(d);
}

template <class T>
class CTaskColumnsCmp : public QelTask {
public:
    QelImage<QelReal>* result = nullptr;
    const QelImage<T>* a = nullptr;
    const QelImage<T>* b = nullptr;
    const QelDisplacementVectorArray* listA = nullptr;
    const QelDisplacementVectorArray* listB = nullptr;
    std::uint32_t bins = 0;

    void Execute() override {
        // Each task has its own bins, so tasks share only read-only lists and images.
        std::vector<std::uint32_t> ha(bins, 0), hb(bins, 0);
        const QelDisplacementVector* la = listA->GetStart();
        const QelDisplacementVector* lb = listB->GetStart();
        // Both lists come from the same element, so they have the same length.
        const std::ptrdiff_t n = listA->GetLength();
        // Each task sweeps only its own part of the result region, with a and b aligned to it.
        for (QelGenericSweep3 s(GetPart(), result->GetRaster(), a->GetRaster(), b->GetRaster());
             s.GetStart1(); s.Next()) {
            double* o = static_cast<double*>(s.GetStart1());
            const T* pa = static_cast<const T*>(s.GetStart2());
            const T* pb = static_cast<const T*>(s.GetStart3());
            const std::ptrdiff_t w = QelRunPixels<double>(o, s.GetEnd1());
            for (std::ptrdiff_t x = 0; x < w; ++x) {
                MarkColumns(pa + x, la, n, ha.data());
                MarkColumns(pb + x, lb, n, hb.data());
                o[x] = CumulativeDistance(ha.data(), hb.data(), bins);
            }
        }
    }
};

}  // namespace

class CTaskDistributionXsCmp : public CTaskColumnsCmp<QelByte> {};
class CTaskMaskDistributionXsCmp : public CTaskColumnsCmp<QelBool> {};

namespace {

template <class Task, class T>
QelImage<QelReal> ColumnsCmp(const char* name, const QelImage<T>& a, const QelImage<T>& b,
                             const QelImage<QelBool>& element) {
    if (a.GetCSz() > 1 || b.GetCSz() > 1)
        throw KvException("%s: Multichannel images are not allowed", name);
    if (element.GetCSz() > 1)
        throw KvException("%s: Multichannel structuring elements are not allowed", name);
    QelDisplacementVectorArray listA, listB;
    ReflectedWindow(listA, a.GetRaster(), element);
    ReflectedWindow(listB, b.GetRaster(), element);
    // Each entry's x becomes its column bin, from the window's leftmost column.
    const int endX = element.GetRoD().EndX();
    QelDisplacementVector* ea = listA.GetStart();
    QelDisplacementVector* eb = listB.GetStart();
    // The same shift is applied to both lists, so entry k of each falls in the same bin.
    for (unsigned k = 0; k < listA.GetLength(); ++k) {
        ea[k].x += endX;
        eb[k].x += endX;
    }
    QelImage<QelReal> result(
        detail::ReflectedWindowRegion(QelRoDIntersection(a.GetRoD(), b.GetRoD()), element.GetRoD()),
        a.GetCSz(), QelUndefinedPixels<QelReal>());
    const auto bins = static_cast<std::uint32_t>(element.GetRaster().GetXSz());
    // Every task gets the same pointers; the lists and images outlive QelRunTasks because they are
    // locals of this function.
    QelRunTasks<Task>(result.GetRoD(), [&](Task& task) {
        task.result = &result;
        task.a = &a;
        task.b = &b;
        task.listA = &listA;
        task.listB = &listB;
        task.bins = bins;
    });
    return result;
}

}  // namespace

QelImage<QelReal> QelStdDevXs(const QelImage<QelByte>& image, const QelImage<QelBool>& element) {
    return StdDevOffsets<false>("QelStdDevXs", image, element);
}

QelImage<QelReal> QelStdDevYs(const QelImage<QelByte>& image, const QelImage<QelBool>& element) {
    return StdDevOffsets<true>("QelStdDevYs", image, element);
}

QelImage<QelReal> QelDistributionXsCmp(const QelImage<QelByte>& a, const QelImage<QelByte>& b,
                                       const QelImage<QelBool>& element) {
    return ColumnsCmp<CTaskDistributionXsCmp>("QelDistributionXsCmp", a, b, element);
}

QelImage<QelReal> QelMaskDistributionXsCmp(const QelImage<QelBool>& a, const QelImage<QelBool>& b,
                                           const QelImage<QelBool>& element) {
    return ColumnsCmp<CTaskMaskDistributionXsCmp>("QelMaskDistributionXsCmp", a, b, element);
}
