// The local histogram comparisons: offset lists built once per call against each image's raster.
// Weighted histograms are rebuilt at every pixel and folded (the fold clears them); bool windows'
// counts slide along the rows.
#include "imaging/ops/stats/local_histogram.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <vector>

#include "imaging/core/displacement.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/arith/additive.h"
#include "imaging/ops/arith/divide.h"
#include "imaging/ops/convolution/conv.h"
#include "imaging/ops/stats/sums.h"
#include "imaging/ops/stats/window_region.h"
#include "services/kernel/exception.h"

namespace {

enum class Fold { Min, Product, Area, Probability };

constexpr const char* FoldName(Fold f) {
    switch (f) {
        case Fold::Min:
            return "QelHistoLocalMin";
        case Fold::Product:
            return "QelHistoLocalProduct";
        case Fold::Area:
            return "QelDistributionAreaCmp";
        default:
            return "QelHistoLocalProbability";
    }
}

// The result region: the overlap moved in by the window's region.
QelRoDRef WindowRegion(const QelGenericImage& a, const QelGenericImage& b,
                       const QelGenericImage& window) {
    return detail::ReflectedWindowRegion(QelRoDIntersection(a.GetRoD(), b.GetRoD()),
                                         window.GetRoD());
}

// The counting window: offsets for a bool window, offsets with normalised weights otherwise.
using BoolList = QelDisplacementArray;
using WeightList = QelDisplacementValueArray<QelReal>;

// The weighted histogram of one window: bins[v] += weight for each entry.
inline void AddWindow(const QelByte* p, const QelDisplacementValue<QelReal>* list, std::ptrdiff_t n,
                      double* bins) {
    for (std::ptrdiff_t k = 0; k < n; ++k) bins[p[list[k].offset]] += list[k].value;
}

// The area between two cumulative counts, in wrapping 32-bit integers.
inline std::int32_t AreaOfCounts(const std::int32_t* ha, const std::int32_t* hb) {
    std::uint32_t s = 0, ca = 0, cb = 0;
    for (int v = 0; v < 256; ++v) {
        ca += static_cast<std::uint32_t>(ha[v]), cb += static_cast<std::uint32_t>(hb[v]);
        const std::int32_t d = static_cast<std::int32_t>(ca - cb);
        s += d < 0 ? 0u - static_cast<std::uint32_t>(d) : static_cast<std::uint32_t>(d);
    }
    return static_cast<std::int32_t>(s);
}

// The folds of a and b's weighted histograms, in double from bin 0, clearing them.
template <Fold F>
inline double FoldWeights(double* ha, double* hb) {
    double s = 0.0, ca = 0.0, cb = 0.0;
    for (int v = 0; v < 256; ++v) {
        if constexpr (F == Fold::Min) {
            s += ha[v] < hb[v] ? ha[v] : hb[v];
        } else if constexpr (F == Fold::Product) {
            s += ha[v] * hb[v];
        } else {
            ca += ha[v], cb += hb[v];
            s += std::fabs(ca - cb);
        }
        ha[v] = hb[v] = 0.0;
    }
    return s;
}

// A bool window's offsets as runs of consecutive offsets [lo, hi] (a line of true pixels; an
// offset met twice starts a second run). Moving the window one pixel along x drops the pixel at
// lo and takes in the one at hi + 1, for every run.
struct OffsetRun {
    std::int64_t lo, hi;
};
std::vector<OffsetRun> OffsetRuns(const BoolList& list) {
    std::vector<std::int64_t> offsets(list.GetStart(), list.GetStart() + list.GetLength());
    std::sort(offsets.begin(), offsets.end());
    std::vector<OffsetRun> runs;
    for (const std::int64_t o : offsets) {
        if (!runs.empty() && runs.back().hi + 1 == o)
            runs.back().hi = o;
        else
            runs.push_back({o, o});
    }
    return runs;
}

// The counts of a and b's windows, slid along a run of result pixels. The intersection and the
// product are kept up to date at every step (the change one count makes is known, and wrapping
// sums come out the same whatever the order), so they equal the fold of the bins; the area is
// folded from the bins, which stay.
template <Fold F>
struct SlidingCounts {
    std::int32_t ha[256] = {}, hb[256] = {};
    std::uint32_t s = 0;

    void Add(std::int32_t* h, const std::int32_t* other, int v) {
        if constexpr (F == Fold::Min)
            s += h[v] < other[v];
        else if constexpr (F == Fold::Product)
            s += static_cast<std::uint32_t>(other[v]);
        ++h[v];
    }
    void Remove(std::int32_t* h, const std::int32_t* other, int v) {
        --h[v];
        if constexpr (F == Fold::Min)
            s -= h[v] < other[v];
        else if constexpr (F == Fold::Product)
            s -= static_cast<std::uint32_t>(other[v]);
    }
    // The window at p (x == 0: built from the runs; else slid on from the one at p - 1).
    void Window(std::int32_t* h, const std::int32_t* other, const QelByte* p,
                const std::vector<OffsetRun>& runs, std::ptrdiff_t x) {
        if (x == 0) {
            for (const OffsetRun& r : runs)
                for (std::int64_t o = r.lo; o <= r.hi; ++o) Add(h, other, p[o]);
        } else {
            for (const OffsetRun& r : runs) {
                Remove(h, other, p[x - 1 + r.lo]);
                Add(h, other, p[x + r.hi]);
            }
        }
    }
    std::int32_t Value() {
        if constexpr (F == Fold::Area)
            return AreaOfCounts(ha, hb);
        else
            return static_cast<std::int32_t>(s);
    }
    void Clear() {
        std::fill(std::begin(ha), std::end(ha), 0);
        std::fill(std::begin(hb), std::end(hb), 0);
        s = 0;
    }
};

// The task body shared by the eight classes. List is BoolList or WeightList.
template <Fold F, class List>
class CTaskLocalHistogram : public QelTask {
    static constexpr bool Weighted = std::is_same_v<List, WeightList>;

public:
    QelImage<QelReal>* result = nullptr;
    const QelImage<QelByte>* a = nullptr;
    const QelImage<QelByte>* b = nullptr;
    const List* listA = nullptr;  // unused by the probability
    const List* listB = nullptr;
    double divisor = 1.0;  // N, N·N or N·C_b for bool windows
    // Bool windows: the lists as runs of offsets.
    const std::vector<OffsetRun>* runsA = nullptr;  // unused by the probability
    const std::vector<OffsetRun>* runsB = nullptr;

    // Weight windows rebuild their histograms at every pixel; bool windows' counts slide along
    // each run of the result, the same counts as rebuilt.
    void Execute() override {
        double ha[256] = {}, hb[256] = {};  // weight windows
        SlidingCounts<F> counts;            // bool windows
        const auto* lb = listB->GetStart();
        const std::ptrdiff_t n = listB->GetLength();
        // b's channels are pooled by the probability; a plane apart in b's storage.
        const int channels = F == Fold::Probability ? b->GetCSz() : 1;
        const std::ptrdiff_t plane = static_cast<std::ptrdiff_t>(b->GetRaster().GetChannelSz());
        const double reciprocal = 1.0 / divisor;
        const QelRaster b0(b->GetRaster(), 0, 1);
        for (QelGenericSweep3 s(GetPart(), result->GetRaster(), a->GetRaster(), b0); s.GetStart1();
             s.Next()) {
            double* o = static_cast<double*>(s.GetStart1());
            const QelByte* pa = static_cast<const QelByte*>(s.GetStart2());
            const QelByte* pb = static_cast<const QelByte*>(s.GetStart3());
            const std::ptrdiff_t w = QelRunPixels<double>(o, s.GetEnd1());
            for (std::ptrdiff_t x = 0; x < w; ++x) {
                if constexpr (!Weighted) {
                    if constexpr (F == Fold::Probability) {
                        for (int c = 0; c < channels; ++c)
                            counts.Window(counts.hb, counts.ha, pb + c * plane, *runsB, x);
                        o[x] = counts.hb[pa[x]] * reciprocal;
                    } else {
                        counts.Window(counts.ha, counts.hb, pa, *runsA, x);
                        counts.Window(counts.hb, counts.ha, pb, *runsB, x);
                        o[x] = static_cast<double>(counts.Value()) / divisor;
                    }
                } else if constexpr (F == Fold::Probability) {
                    for (double& h : hb) h = 0;
                    for (int c = 0; c < channels; ++c) AddWindow(pb + x + c * plane, lb, n, hb);
                    o[x] = hb[pa[x]];
                } else {
                    AddWindow(pa + x, listA->GetStart(), n, ha);
                    AddWindow(pb + x, lb, n, hb);
                    o[x] = FoldWeights<F>(ha, hb);
                }
            }
            if constexpr (!Weighted) counts.Clear();
        }
    }
};

}  // namespace

class CTaskHistoLocalMin : public CTaskLocalHistogram<Fold::Min, BoolList> {};
class CTaskHistoLocalProduct : public CTaskLocalHistogram<Fold::Product, BoolList> {};
class CTaskDistributionAreaCmp : public CTaskLocalHistogram<Fold::Area, BoolList> {};
class CTaskHistoLocalProbability : public CTaskLocalHistogram<Fold::Probability, BoolList> {};
class CTaskHistoLocalMinW : public CTaskLocalHistogram<Fold::Min, WeightList> {};
class CTaskHistoLocalProductW : public CTaskLocalHistogram<Fold::Product, WeightList> {};
class CTaskDistributionAreaCmpW : public CTaskLocalHistogram<Fold::Area, WeightList> {};
class CTaskHistoLocalProbabilityW : public CTaskLocalHistogram<Fold::Probability, WeightList> {};

namespace {

template <Fold F>
void CheckChannels(const QelImage<QelByte>& a, const QelImage<QelByte>& b,
                   const QelGenericImage& window) {
    if (F == Fold::Probability) {
        if (a.GetCSz() > 1)
            throw KvException("QelHistoHistoLocalProbability: Multichannel images are not allowed");
    } else if (a.GetCSz() > 1 || b.GetCSz() > 1) {
        throw KvException("%s: Multichannel images are not allowed", FoldName(F));
    }
    if (window.GetCSz() > 1)
        throw KvException("%s: Multichannel structuring elements are not allowed", FoldName(F));
}

template <class Task, Fold F, class List, class Window>
QelImage<QelReal> RunLocalHistogram(const QelImage<QelByte>& a, const QelImage<QelByte>& b,
                                    const Window& window, double divisor) {
    List listA, listB;
    if (F != Fold::Probability) listA.SymmetricFromNonZeroPixels(a.GetRaster(), window);
    listB.SymmetricFromNonZeroPixels(b.GetRaster(), window);
    std::vector<OffsetRun> runsA, runsB;
    if constexpr (std::is_same_v<List, BoolList>) {
        if (F != Fold::Probability) runsA = OffsetRuns(listA);
        runsB = OffsetRuns(listB);
    }
    QelImage<QelReal> result(WindowRegion(a, b, window), a.GetCSz(), QelUndefinedPixels<QelReal>());
    QelRunTasks<Task>(result.GetRoD(), [&](Task& task) {
        task.result = &result;
        task.a = &a;
        task.b = &b;
        task.listA = &listA;
        task.listB = &listB;
        task.divisor = divisor;
        task.runsA = &runsA;
        task.runsB = &runsB;
    });
    return result;
}

// A bool window: N true pixels; the divisor N, N·N or N·C_b in 32-bit unsigned arithmetic.
template <class Task, Fold F>
QelImage<QelReal> WithMask(const QelImage<QelByte>& a, const QelImage<QelByte>& b,
                           const QelImage<QelBool>& window) {
    CheckChannels<F>(a, b, window);
    const auto n = static_cast<std::uint32_t>(QelSum<QelLong, QelBool>(window));
    std::uint32_t divisor = n;
    if (F == Fold::Product) divisor = n * n;
    if (F == Fold::Probability) divisor = n * static_cast<std::uint32_t>(b.GetCSz());
    return RunLocalHistogram<Task, F, BoolList>(a, b, window, divisor);
}

// A weight window, normalised by the sum of its weights (times b's channels for the
// probability).
template <class Task, Fold F>
QelImage<QelReal> WithWeights(const QelImage<QelByte>& a, const QelImage<QelByte>& b,
                              const QelImage<QelReal>& weights) {
    CheckChannels<F>(a, b, weights);
    double total = QelSum<QelReal, QelReal>(weights);
    if (F == Fold::Probability) total = static_cast<double>(b.GetCSz()) * total;
    return RunLocalHistogram<Task, F, WeightList>(a, b, weights / total, 1.0);
}

}  // namespace

QelImage<QelReal> QelHistoLocalMin(const QelImage<QelByte>& a, const QelImage<QelByte>& b,
                                   const QelImage<QelBool>& window) {
    return WithMask<CTaskHistoLocalMin, Fold::Min>(a, b, window);
}

QelImage<QelReal> QelHistoLocalMin(const QelImage<QelByte>& a, const QelImage<QelByte>& b,
                                   const QelImage<QelReal>& weights) {
    return WithWeights<CTaskHistoLocalMinW, Fold::Min>(a, b, weights);
}

QelImage<QelReal> QelHistoLocalProduct(const QelImage<QelByte>& a, const QelImage<QelByte>& b,
                                       const QelImage<QelBool>& window) {
    return WithMask<CTaskHistoLocalProduct, Fold::Product>(a, b, window);
}

QelImage<QelReal> QelHistoLocalProduct(const QelImage<QelByte>& a, const QelImage<QelByte>& b,
                                       const QelImage<QelReal>& weights) {
    return WithWeights<CTaskHistoLocalProductW, Fold::Product>(a, b, weights);
}

QelImage<QelReal> QelDistributionAreaCmp(const QelImage<QelByte>& a, const QelImage<QelByte>& b,
                                         const QelImage<QelBool>& window) {
    return WithMask<CTaskDistributionAreaCmp, Fold::Area>(a, b, window);
}

QelImage<QelReal> QelDistributionAreaCmp(const QelImage<QelByte>& a, const QelImage<QelByte>& b,
                                         const QelImage<QelReal>& weights) {
    return WithWeights<CTaskDistributionAreaCmpW, Fold::Area>(a, b, weights);
}

QelImage<QelReal> QelHistoLocalProbability(const QelImage<QelByte>& a, const QelImage<QelByte>& b,
                                           const QelImage<QelBool>& window) {
    return WithMask<CTaskHistoLocalProbability, Fold::Probability>(a, b, window);
}

QelImage<QelReal> QelHistoLocalProbability(const QelImage<QelByte>& a, const QelImage<QelByte>& b,
                                           const QelImage<QelReal>& weights) {
    return WithWeights<CTaskHistoLocalProbabilityW, Fold::Probability>(a, b, weights);
}

QelImage<QelReal> QelNormLocalSymDiff(const QelImage<QelReal>& a, const QelImage<QelReal>& b,
                                      const QelImage<QelReal>& weights) {
    if (a.GetCSz() != b.GetCSz())
        throw KvException(
            "QelNormLocalDiff: images with different number of channeles are not allowed");
    if (weights.GetCSz() != 1)
        throw KvException("QelNormLocalDiff: multichannel structuring element is not allowed");
    const QelImage<QelReal> normalised = weights / QelSum<QelReal, QelReal>(weights);
    // The weighted local mean of a - b.
    const QelImage<QelReal> m = [&] {
        const QelImage<QelReal> mb = QelConv<QelReal, QelReal>(b, normalised);
        const QelImage<QelReal> ma = QelConv<QelReal, QelReal>(a, normalised);
        return ma - mb;
    }();
    QelImage<QelReal> result(WindowRegion(a, b, normalised), a.GetCSz(),
                             QelUndefinedPixels<QelReal>());
    WeightList listA, listB;
    listA.SymmetricFromNonZeroPixels(a.GetRaster(), normalised);
    listB.SymmetricFromNonZeroPixels(b.GetRaster(), normalised);
    const QelDisplacementValue<QelReal>* la = listA.GetStart();
    const QelDisplacementValue<QelReal>* lb = listB.GetStart();
    const std::ptrdiff_t n = listA.GetLength();
    for (QelGenericSweep4 s(result.GetRoD(), result.GetRaster(), a.GetRaster(), b.GetRaster(),
                            m.GetRaster());
         s.GetStart1(); s.Next()) {
        double* o = static_cast<double*>(s.GetStart1());
        const double* pa = static_cast<const double*>(s.GetStart2());
        const double* pb = static_cast<const double*>(s.GetStart3());
        const double* pm = static_cast<const double*>(s.GetStart4());
        const std::ptrdiff_t w = QelRunPixels<double>(o, s.GetEnd1());
        for (std::ptrdiff_t x = 0; x < w; ++x) {
            const auto term = [&](std::ptrdiff_t k) {
                return la[k].value *
                       std::fabs((pa[x + la[k].offset] - pb[x + lb[k].offset]) - pm[x]);
            };
            double sum = term(0);
            for (std::ptrdiff_t k = 1; k < n; ++k) sum += term(k);
            o[x] = sum;
        }
    }
    return result;
}
