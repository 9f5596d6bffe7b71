#include "imaging/ops/watershed/local_otsu.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "imaging/core/sweep.h"
#include "services/exception.h"

namespace {

// The counts of a window's grey values, with the set of values present: the threshold search
// visits only those, since a candidate after an empty bin repeats the previous candidate's
// value, which cannot win a strictly-greater search.
class WindowCounts {
public:
    void Clear() {
        std::memset(m_Counts, 0, sizeof m_Counts);
        std::memset(m_Present, 0, sizeof m_Present);
        m_N = m_S = 0;
    }
    void Add(unsigned v) {
        if (m_Counts[v]++ == 0) m_Present[v >> 6] |= std::uint64_t{1} << (v & 63);
        ++m_N, m_S += v;
    }
    void Remove(unsigned v) {
        if (--m_Counts[v] == 0) m_Present[v >> 6] &= ~(std::uint64_t{1} << (v & 63));
        --m_N, m_S -= v;
    }

    // The two-class Otsu threshold: the first value t of the upper class with the largest
    // (n - n0)·n0·(m1 - m0)², from 0.0; 0 when the window holds one value.
    int Threshold() const {
        double best = 0.0;
        int threshold = 0;
        std::int64_t n0 = 0, s0 = 0;
        for (int w = 0; w < 4; ++w) {
            for (std::uint64_t bits = m_Present[w]; bits; bits &= bits - 1) {
                const int v = 64 * w + std::countr_zero(bits);
                n0 += m_Counts[v], s0 += std::int64_t{v} * m_Counts[v];
                const std::int64_t n1 = m_N - n0;
                // Every later candidate has an empty upper class.
                if (n1 == 0) return threshold;
                const double m0 = static_cast<double>(s0) / static_cast<double>(n0);
                const double m1 = static_cast<double>(m_S - s0) / static_cast<double>(n1);
                const double j =
                    static_cast<double>(n1) * static_cast<double>(n0) * ((m1 - m0) * (m1 - m0));
                if (j > best) best = j, threshold = v + 1;
            }
        }
        return threshold;
    }

private:
    std::int32_t m_Counts[256];
    std::uint64_t m_Present[4];
    std::int64_t m_N, m_S;  // pixels and sum of their values
};

// -v without overflow: the bounds of a box lie anywhere in the int range.
int Negated(int v) {
    return static_cast<int>(0u - static_cast<unsigned>(v));
}

}  // namespace

void CTaskLocalOtsu::Execute() {
    WindowCounts counts;
    const std::int64_t* all = window->GetStart();
    const std::int64_t* in = entering->GetStart();
    const std::int64_t* out = leaving->GetStart();
    const std::ptrdiff_t nAll = window->GetLength(), nIn = entering->GetLength(),
                         nOut = leaving->GetLength();
    for (QelGenericSweep2 s(GetPart(), result->GetRaster(), source->GetRaster()); s.GetStart1();
         s.Next()) {
        auto* o = static_cast<unsigned char*>(s.GetStart1());
        const QelByte* p = static_cast<const QelByte*>(s.GetStart2());
        const std::ptrdiff_t w = QelRunPixels<unsigned char>(o, s.GetEnd1());
        counts.Clear();
        for (std::ptrdiff_t k = 0; k < nAll; ++k) counts.Add(p[all[k]]);
        o[0] = p[0] >= counts.Threshold();
        for (std::ptrdiff_t x = 1; x < w; ++x) {
            const QelByte* previous = p + x - 1;
            const QelByte* current = p + x;
            for (std::ptrdiff_t k = 0; k < nOut; ++k) counts.Remove(previous[out[k]]);
            for (std::ptrdiff_t k = 0; k < nIn; ++k) counts.Add(current[in[k]]);
            o[x] = p[x] >= counts.Threshold();
        }
    }
}

QelImage<QelBool> QelLocalOtsu(const QelImage<QelByte>& image, const QelImage<QelBool>& element) {
    if (element.GetCSz() > 1)
        throw KvException("QelLocalOtsu: Multichannel structuring elements are not allowed");
    if (image.GetCSz() > 1) throw KvException("QelLocalOtsu: Multichannel images are not allowed");
    QelDisplacementArray window, entering, leaving;
    window.FromNonZeroPixels(image.GetRaster(), element);
    entering.FromNonZeroPixelsL2RIn(image.GetRaster(), element);
    leaving.FromNonZeroPixelsL2ROut(image.GetRaster(), element);
    // Where the whole window lies inside the image's box.
    const QelRoDRef& e = element.GetRoD();
    QelImage<QelBool> result(
        QelRoDDisplaceSides(image.GetRoD(), Negated(e.BeginX()), Negated(e.BeginY()),
                            Negated(e.BeginZ()), Negated(e.BeginT()), Negated(e.EndX()),
                            Negated(e.EndY()), Negated(e.EndZ()), Negated(e.EndT())),
        image.GetCSz(), QelUndefinedPixels<QelBool>());
    QelRunTasks<CTaskLocalOtsu>(result.GetRoD(), [&](CTaskLocalOtsu& task) {
        task.result = &result;
        task.source = &image;
        task.window = &window, task.entering = &entering, task.leaving = &leaving;
    });
    return result;
}
