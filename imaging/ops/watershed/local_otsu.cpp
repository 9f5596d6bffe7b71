#include "imaging/ops/watershed/local_otsu.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "imaging/core/sweep.h"
#include "services/kernel/exception.h"
#include "services/platform/cpu.h"

namespace {

// The counts of a window's grey values, with the set of values present: the threshold search
// visits only those, since a candidate after an empty bin repeats the previous candidate's
// value, which cannot win a strictly-greater search. Sum holds the count and the sum of the
// values: 32 bits for windows small enough (their lists convert to double in vector lanes), else
// 64.
template <class Sum>
class WindowCounts {
public:
    void Clear() {
        std::memset(m_Counts, 0, sizeof m_Counts);
        std::memset(m_Present, 0, sizeof m_Present);
        m_N = m_S = 0;
    }
    KV_VECTOR_BODY void Add(unsigned v) {
        if (m_Counts[v]++ == 0) m_Present[v >> 6] |= std::uint64_t{1} << (v & 63);
        ++m_N, m_S += v;
    }
    KV_VECTOR_BODY void Remove(unsigned v) {
        if (--m_Counts[v] == 0) m_Present[v >> 6] &= ~(std::uint64_t{1} << (v & 63));
        --m_N, m_S -= v;
    }

    // The two-class Otsu threshold: the first value t of the upper class with the largest
    // (n - n0)·n0·(m1 - m0)², from 0.0; 0 when the window holds one value. The candidates'
    // class sums are listed first, so that their criterion values (two divisions each) are
    // computed in one loop the compiler runs in vector lanes.
    KV_VECTOR_BODY int Threshold() {
        int k = 0;
        Sum n0 = 0, s0 = 0;
        for (int w = 0; w < 4; ++w) {
            for (std::uint64_t bits = m_Present[w]; bits; bits &= bits - 1) {
                const int v = 64 * w + std::countr_zero(bits);
                n0 += m_Counts[v], s0 += Sum{v} * m_Counts[v];
                // Every later candidate has an empty upper class.
                if (n0 == m_N) goto listed;
                m_Value[k] = v + 1;
                m_N0[k] = n0, m_S0[k] = s0;
                ++k;
            }
        }
    listed:
        const double n = static_cast<double>(m_N), s = static_cast<double>(m_S);
        for (int i = 0; i < k; ++i) {
            const double a = static_cast<double>(m_N0[i]), b = n - a;
            const double s0 = static_cast<double>(m_S0[i]);
            const double m0 = s0 / a, m1 = (s - s0) / b;
            m_J[i] = b * a * ((m1 - m0) * (m1 - m0));
        }
        double best = 0.0;
        int threshold = 0;
        for (int i = 0; i < k; ++i)
            if (m_J[i] > best) best = m_J[i], threshold = m_Value[i];
        return threshold;
    }

private:
    std::int32_t m_Counts[256];
    std::uint64_t m_Present[4];
    Sum m_N, m_S;  // pixels and sum of their values
    // The candidates of one search: value, lower class count and sum, criterion.
    int m_Value[256];
    Sum m_N0[256], m_S0[256];
    double m_J[256];
};

// -v without overflow: the bounds of a box lie anywhere in the int range.
int Negated(int v) {
    return static_cast<int>(0u - static_cast<unsigned>(v));
}

// Slides the window's counts along each run of the part.
template <class Sum>
KV_VECTOR_BODY inline void LocalOtsuPart(const CTaskLocalOtsu& task) {
    WindowCounts<Sum> counts;
    const std::int64_t* all = task.window->GetStart();
    const std::int64_t* in = task.entering->GetStart();
    const std::int64_t* out = task.leaving->GetStart();
    const std::ptrdiff_t nAll = task.window->GetLength(), nIn = task.entering->GetLength(),
                         nOut = task.leaving->GetLength();
    for (QelGenericSweep2 s(task.GetPart(), task.result->GetRaster(), task.source->GetRaster());
         s.GetStart1(); s.Next()) {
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

}  // namespace

void CTaskLocalOtsu::Execute() {
    // The sum of a window's values in 32 bits while it cannot pass 2^31 - 1.
    const bool narrow = window->GetLength() <= INT32_MAX / 255;
    // The wider build computes four criterion values at a time.
    detail::RunVectorLoop([&]() KV_VECTOR_BODY {
        if (narrow)
            LocalOtsuPart<std::int32_t>(*this);
        else
            LocalOtsuPart<std::int64_t>(*this);
    });
}

QelImage<QelBool> QelLocalOtsu(const QelImage<QelByte>& image, const QelImage<QelBool>& element) {
    if (element.GetCSz() > 1)
        throw KvException("QelLocalOtsu: Multichannel structuring elements are not allowed");
    if (image.GetCSz() > 1) throw KvException("QelLocalOtsu: Multichannel images are not allowed");
    QelDisplacementArray window, entering, leaving;
    window.FromNonZeroPixels(image.GetRaster(), element);
    entering.FromNonZeroPixelsL2RIn(image.GetRaster(), element);
    leaving.FromNonZeroPixelsL2ROut(image.GetRaster(), element);
    // Where the whole window lies inside the image's box, and the pixel compared too: an
    // element whose box leaves out the origin would otherwise place result pixels outside the
    // image.
    const QelRoDRef& e = element.GetRoD();
    QelImage<QelBool> result(
        QelRoDIntersection(
            QelRoDDisplaceSides(image.GetRoD(), Negated(e.BeginX()), Negated(e.BeginY()),
                                Negated(e.BeginZ()), Negated(e.BeginT()), Negated(e.EndX()),
                                Negated(e.EndY()), Negated(e.EndZ()), Negated(e.EndT())),
            image.GetRoD()),
        image.GetCSz(), QelUndefinedPixels<QelBool>());
    QelRunTasks<CTaskLocalOtsu>(result.GetRoD(), [&](CTaskLocalOtsu& task) {
        task.result = &result;
        task.source = &image;
        task.window = &window, task.entering = &entering, task.leaving = &leaving;
    });
    return result;
}
